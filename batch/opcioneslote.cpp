// The command line of znmriret-batch.
#include "batch/opcioneslote.h"

#include "listing/DNmRiret.h"

#include <QFileInfo>
#include <QRegularExpression>

namespace {

// A text of the command line as a message shows it, on one line: line breaks, tabs and other
// control or format characters (a direction mark) written as their codes, and cut after 80
// characters.
QString visible(const QString& texto)
{
    // Counted in characters of the source text, not of the result: a line break uses one of the 80
    // though it is written as two.
    constexpr int kMostrados = 80;
    QString out;
    int mostrados = 0;
    // Walks whole code points, so a character outside the basic plane counts once and the cut
    // cannot split its surrogate pair.
    for (const char32_t c : texto.toUcs4()) {
        // The old value is compared, so characters 1 to 80 pass and the 81st becomes the ellipsis;
        // a text of exactly 80 gets none.
        if (mostrados++ == kMostrados) {
            out += QStringLiteral("…");
            break;
        }
        const QChar::Category k = QChar::category(c);
        if (c == '\n')
            out += QStringLiteral("\\n");
        else if (c == '\r')
            out += QStringLiteral("\\r");
        else if (c == '\t')
            out += QStringLiteral("\\t");
        else if (k == QChar::Other_Control || k == QChar::Other_Format ||
                 k == QChar::Separator_Line || k == QChar::Separator_Paragraph)
            out += QStringLiteral("\\u{%1}").arg(
                QString::number(quint32(c), 16).toUpper().rightJustified(4, QLatin1Char('0')));
        else
            out += QString::fromUcs4(&c, 1);
    }
    return out;
}

// A date of the form DD/MM/AAAA, strictly.
bool leerFecha(const QString& texto, QDate* fecha)
{
    // Static, so the pattern is compiled once. It checks the shape only; the calendar is checked
    // below.
    static const QRegularExpression forma(QStringLiteral("^(\\d{2})/(\\d{2})/(\\d{4})$"));
    const QRegularExpressionMatch m = forma.match(texto);
    if (!m.hasMatch())
        return false;
    // The groups are day, month and year, and QDate takes them the other way round. 31/02/2024 has
    // the right shape but is no valid date. On either refusal *fecha is left as it was.
    const QDate d(m.captured(3).toInt(), m.captured(2).toInt(), m.captured(1).toInt());
    if (!d.isValid())
        return false;
    *fecha = d;
    return true;
}

// Returns the name in the form the rest of the program compares, trimmed and in lower case, or an
// empty text when it is not a field of the list. The trim lets "--orden" take spaces after its
// commas.
QString campoConocido(const QString& nombre)
{
    const QString n = nombre.trimmed().toLower();
    return CamposSeleccionLote().contains(n) ? n : QString();
}

} // namespace

// The single source for the checks of --donde and --orden and for the help text, so the three
// agree. It reads a static table and needs no session, which is why the command line can be
// checked before the login.
QStringList CamposSeleccionLote()
{
    // The selection dialog offers every field with a source column but the contract date.
    QStringList campos;
    for (const auto& [campo, columna] : TDtmNmRiret::OrigenesSeleccion())
        if (campo.compare(QLatin1String("fec_cont"), Qt::CaseInsensitive) != 0)
            campos << campo.toLower();
    return campos;
}

// Reads the arguments one by one, then checks what depends on several of them, since they may come
// in any order. On false, *error has the message and *o may be half filled, so the caller must not
// use it.
bool LeerOpcionesLote(const QStringList& argumentos, QDate hoy, OpcionesLote* o, QString* error)
{
    *o = OpcionesLote{};
    // The default range is the whole month of hoy: for 10/02/2024 it runs from 01/02/2024 to
    // 29/02/2024. An option that is given replaces only its own end.
    o->desde = QDate(hoy.year(), hoy.month(), 1);
    o->hasta = QDate(hoy.year(), hoy.month(), hoy.daysInMonth());
    // Counts the output options given. o->salida holds only the last one, so without this count an
    // earlier output would be dropped in silence.
    int salidas = 0;
    // Stores the message and returns false, so that each refusal is a single return statement.
    auto falla = [error](const QString& m) {
        *error = m;
        return false;
    };

    for (int i = 0; i < argumentos.size(); ++i) {
        const QString& a = argumentos[i];
        // Options with a value take it from the next argument or after "=".
        QString nombre = a, valor;
        bool conValor = false;
        // Split at the first equals sign, so "--donde=campo=5" gives the name "--donde" and the
        // value "campo=5". Without the leading dashes an argument is left whole.
        if (a.startsWith(QLatin1String("--")) && a.contains('=')) {
            nombre = a.left(a.indexOf('='));
            valor = a.mid(a.indexOf('=') + 1);
            conValor = true;
        }
        // A new option with a value needs its name here as well as its own branch below; otherwise
        // its value would be read as the next option.
        static const QStringList conArgumento = {
            "--perfil", "--empresa", "--desde", "--hasta", "--tipo",    "--titulo", "--donde",
            "--orden",  "--reporte", "--plano", "--texto", "--errores", "--meses"};
        if (conArgumento.contains(nombre) && !conValor) {
            if (i + 1 >= argumentos.size())
                return falla(QStringLiteral("falta el valor de %1").arg(visible(nombre)));
            // Moves the loop index, so the value is not read again as an option. It is taken as it
            // stands, even when it begins with dashes: "--titulo --json" sets the title to
            // "--json".
            valor = argumentos[++i];
        } else if (!conArgumento.contains(nombre) && conValor) {
            return falla(QStringLiteral("la opción %1 no lleva valor").arg(visible(nombre)));
        }

        if (nombre == "--perfil") {
            o->perfil = valor;
        } else if (nombre == "--empresa") {
            bool ok = false;
            const int n = valor.toInt(&ok);
            // The upper limit is the largest signed 16-bit number. Negative values are refused
            // because a negative o->empresa stands for "not given" in the check after the loop.
            if (!ok || n < 0 || n > 32767)
                return falla(QStringLiteral("código de empresa no válido: %1").arg(visible(valor)));
            o->empresa = n;
        } else if (nombre == "--desde") {
            if (!leerFecha(valor, &o->desde))
                return falla(QStringLiteral("fecha desde no válida: %1 (use DD/MM/AAAA)")
                                 .arg(visible(valor)));
        } else if (nombre == "--hasta") {
            if (!leerFecha(valor, &o->hasta))
                return falla(QStringLiteral("fecha hasta no válida: %1 (use DD/MM/AAAA)")
                                 .arg(visible(valor)));
        } else if (nombre == "--tipo") {
            if (valor == "estandar")
                o->tipo = 0;
            else if (valor == "division")
                o->tipo = 1;
            else if (valor == "movimiento")
                o->tipo = 2;
            else
                return falla(QStringLiteral("tipo de reporte desconocido: %1 (estandar, division "
                                            "o movimiento)")
                                 .arg(visible(valor)));
        } else if (nombre == "--meses") {
            // Compared as text, so "012" is refused, and the conversion below cannot fail.
            if (valor != "12" && valor != "24")
                return falla(QStringLiteral("meses no válidos: %1 (12 o 24)").arg(visible(valor)));
            o->meses = valor.toInt();
        } else if (nombre == "--titulo") {
            o->titulo = valor;
        } else if (nombre == "--donde") {
            const int igual = valor.indexOf('=');
            // Covers both a missing equals sign (-1) and an empty field name (0).
            if (igual <= 0)
                return falla(QStringLiteral("condición no válida: %1 (use CAMPO=VALOR)")
                                 .arg(visible(valor)));
            const QString campo = campoConocido(valor.left(igual));
            if (campo.isEmpty())
                return falla(QStringLiteral("campo desconocido en --donde: %1")
                                 .arg(visible(valor.left(igual))));
            // The value is all that follows the first equals sign, untrimmed: it may be empty or
            // hold more equals signs. Repeated options add up in the order given.
            o->donde.push_back({campo, valor.mid(igual + 1)});
        } else if (nombre == "--orden") {
            // An empty piece, as in "a,,b" or after a final comma, is not a known field and is
            // refused below.
            const QStringList campos = valor.split(',');
            for (const QString& c : campos) {
                const QString campo = campoConocido(c);
                if (campo.isEmpty())
                    return falla(
                        QStringLiteral("campo desconocido en --orden: %1").arg(visible(c)));
                o->orden << campo;
            }
        } else if (nombre == "--reporte" || nombre == "--plano" || nombre == "--texto") {
            ++salidas;
            o->archivo = valor;
            if (valor.isEmpty())
                return falla(
                    QStringLiteral("falta el nombre del archivo de %1").arg(visible(nombre)));
            if (nombre == "--reporte") {
                o->salida = OpcionesLote::Salida::Reporte;
                // The part after the last dot, in lower case: "lista.v2.PDF" gives "pdf". A name
                // without a dot gives an empty text, which the list refuses.
                o->formatoReporte = QFileInfo(valor).suffix().toLower();
                static const QStringList formatos = {"pdf", "rtf", "xlsx", "bmp"};
                if (!formatos.contains(o->formatoReporte))
                    return falla(QStringLiteral("extensión de reporte desconocida: %1 (.pdf, "
                                                ".rtf, .xlsx o .bmp)")
                                     .arg(visible(valor)));
            } else {
                o->salida =
                    nombre == "--plano" ? OpcionesLote::Salida::Plano : OpcionesLote::Salida::Texto;
            }
        } else if (nombre == "--cabeza-cierre") {
            o->cabezaCierre = true;
        } else if (nombre == "--errores") {
            o->errores = valor;
            // Refused here, before any session is opened, and not after the whole flat file has
            // been written.
            if (QFileInfo(valor).suffix().toLower() != "pdf")
                return falla(QStringLiteral("el reporte de errores se escribe en PDF: %1")
                                 .arg(visible(valor)));
        } else if (nombre == "--json") {
            o->json = true;
        } else if (nombre == "--silencioso") {
            o->silencioso = true;
        } else if (nombre == "--help" || nombre == "-h") {
            o->ayuda = true;
        } else if (nombre == "--version") {
            o->version = true;
        } else {
            return falla(QStringLiteral("opción desconocida: %1").arg(visible(a)));
        }
    }
    // Help and version need no company and no output, so they return ahead of those checks. The
    // loop has read every argument by now, so an unknown option next to --help is still an error.
    if (o->ayuda || o->version)
        return true;
    if (o->empresa < 0)
        return falla(QStringLiteral("falta --empresa"));
    // The staff movement reads only the month of --hasta.
    if (o->tipo != 2 && o->desde > o->hasta)
        return falla(QStringLiteral("la fecha desde (%1) es posterior a la fecha hasta (%2)")
                         .arg(o->desde.toString("dd/MM/yyyy"), o->hasta.toString("dd/MM/yyyy")));
    // The movement has rules of its own for outputs and returns from this block, so the checks
    // further down concern only the two listings.
    if (o->tipo == 2) {
        // The staff movement: its report, or its figures alone in the JSON summary.
        if (o->salida == OpcionesLote::Salida::Plano || o->salida == OpcionesLote::Salida::Texto)
            return falla(QStringLiteral("el movimiento se escribe solo con --reporte"));
        if (!o->donde.isEmpty() || !o->orden.isEmpty())
            return falla(QStringLiteral("--donde y --orden no van con --tipo movimiento"));
        // The JSON summary carries the movement's figures, so --json alone is output enough here,
        // unlike for the listings.
        if (salidas == 0 && !o->json)
            return falla(QStringLiteral("falta la salida del movimiento: --reporte o --json"));
        // Reached with "--plano a --reporte b.pdf": the last output is the report, so only the
        // count shows that there were two.
        if (salidas > 1)
            return falla(QStringLiteral("se pidió más de una salida; use solo --reporte"));
        return true;
    }
    if (salidas == 0)
        return falla(QStringLiteral("falta la salida: --reporte, --plano o --texto"));
    if (salidas > 1)
        return falla(QStringLiteral("se pidió más de una salida; use solo una de --reporte, "
                                    "--plano o --texto"));
    // Exactly one output has been given by now, so o->salida is the one the user asked for. The
    // check waits until here because --cabeza-cierre may come before --plano.
    if (o->cabezaCierre && o->salida != OpcionesLote::Salida::Plano)
        return falla(QStringLiteral("--cabeza-cierre solo va con --plano"));
    if (!o->errores.isEmpty() && o->salida != OpcionesLote::Salida::Plano)
        return falla(QStringLiteral("--errores solo va con --plano"));
    return true;
}

// The list of fields takes the place of %1, so the text must hold no other percent sign followed
// by a digit, or arg() could fill that one. The defaults, accepted values and exit codes written
// here are plain text and must be changed together with the code.
QString AyudaLote()
{
    return QStringLiteral(
               "Uso: znmriret-batch --empresa N [opciones] (--reporte ARCHIVO | --plano ARCHIVO | "
               "--texto ARCHIVO)\n"
               "Nómina - Listado de Ingresos y Retiros, sin pantalla.\n\n"
               "Opciones:\n"
               "  --perfil ARCHIVO        perfil de sesión (por omisión el de demostración)\n"
               "  --empresa N             código de la empresa (obligatoria)\n"
               "  --desde DD/MM/AAAA      inicio del rango (por omisión el primer día del mes)\n"
               "  --hasta DD/MM/AAAA      fin del rango (por omisión el último día del mes)\n"
               "  --tipo estandar|division|movimiento  tipo de reporte (por omisión estandar);\n"
               "                          movimiento: los 12 meses hasta el mes de --hasta, con\n"
               "                          --reporte o solo --json\n"
               "  --meses 12|24           meses del movimiento (por omisión 12)\n"
               "  --titulo TEXTO          subtítulo del reporte\n"
               "  --donde CAMPO=VALOR     condición de igualdad sobre un campo (se puede repetir)\n"
               "  --orden CAMPO[,CAMPO]   orden de la selección\n"
               "  --reporte ARCHIVO       el reporte; formato por la extensión: .pdf .rtf .xlsx "
               ".bmp\n"
               "                          (BMP: ARCHIVO_001.bmp, ARCHIVO_002.bmp, ... una por "
               "página)\n"
               "  --plano ARCHIVO         el archivo plano separado por comas\n"
               "  --cabeza-cierre         con --plano, el formato con cabeza y cierre\n"
               "  --texto ARCHIVO         la exportación de texto de la grilla\n"
               "  --errores ARCHIVO.pdf   tras un archivo plano con errores, el reporte de "
               "errores\n"
               "  --json                  al final, un objeto JSON con el resultado\n"
               "  --silencioso            sin avance en la salida de errores\n"
               "  --help, --version\n\n"
               "Campos: %1\n\n"
               "Salida: 0 sin errores; 1 con contratos en error; 2 opciones no válidas; 3 sesión "
               "rechazada; 4 otra falla; 5 selección sin contratos (no se escribió nada).\n")
        .arg(CamposSeleccionLote().join(QStringLiteral(", ")));
}
