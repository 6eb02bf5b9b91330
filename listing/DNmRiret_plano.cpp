// The flat file of the selection: the field-formatting operations, the two layouts (fixed
// 102-character records with a header and a closing record; comma-separated fixed-width
// fields), the contract variables behind the marks of the comma-separated layout, and the run
// that writes one line per contract under the progress window and logs the rows that fail.
//
// Lines are built as Unicode text, then written in Windows-1252, one byte per character, so
// that the fixed widths hold byte for byte, each line ending in CR LF. A character that code
// page cannot hold (or a control character, which would break the record) makes its row fail
// with an error naming it, wherever it stands in the name, also past the part a field keeps;
// nothing is replaced or dropped silently. Texts are composed (NFC) first, so a
// letter written as a base letter and a combining accent is written as its one accented byte.
//
// The run reads the selection by position (its cursor stays where it is): each row's fields once,
// the employee's names, birth date and sex from the employees' lookup as the derived names take
// them, so no derived field of the selection is computed for the file.
//
// The file is an OutputFile (platform/os/outputfile.h): it takes the chosen name only when the
// run ends, normally or by the user's stop, with every byte on the disk; after any other failure
// a former file of the chosen name stays as it was.
#include "library/UGnLibre.h"
#include "listing/DNmRiret.h"
#include "platform/core/ansicodepage.h"
#include "platform/core/exceptions.h"
#include "platform/core/numberformat.h"
#include "platform/core/utf8text.h"
#include "platform/os/outputfile.h"
#include "platform/remote/sclientdataset.h"
#include "progress/UINFOP50.h"
#include "report_form/sesionmodulo.h"

#include <QHash>

#include <cmath>
#include <optional>

namespace {

const QString kMuerte = QStringLiteral("VAR_MUER");
const QString kSboe = QStringLiteral("REC_SBOE");

// The variables of one contract that the marks read.
struct Variables
{
    std::optional<QString> muerte; // VAR_MUER, with its value
    std::optional<QString> sboe;   // REC_SBOE, with its value
};

struct ClaveContrato
{
    double empleado;
    QString contrato;
    friend bool operator==(const ClaveContrato&, const ClaveContrato&) = default;
};

size_t qHash(const ClaveContrato& c, size_t semilla = 0)
{
    return qHashMulti(semilla, c.empleado, c.contrato);
}

QString nombreCaracter(const QString& texto, qsizetype i)
{
    const char32_t cp = QChar::isHighSurrogate(texto[i].unicode()) && i + 1 < texto.size()
                            ? QChar::surrogateToUcs4(texto[i], texto[i + 1])
                            : texto[i].unicode();
    const QString codigo = QStringLiteral("U+%1").arg(uint(cp), 4, 16, QLatin1Char('0')).toUpper();
    // A control or an invisible character (U+FEFF) is named by its code alone.
    if (!QChar::isPrint(cp))
        return codigo;
    return QStringLiteral("\"") + QString::fromUcs4(&cp, 1) + QStringLiteral("\" (") + codigo +
           QStringLiteral(")");
}

[[noreturn]] void caracterNoValido(const QString& texto, qsizetype i)
{
    throw EConvertError(QStringLiteral("El carácter %1 no se puede escribir en el "
                                       "archivo plano (página de códigos Windows-1252)")
                            .arg(nombreCaracter(texto, i)));
}

// Appends the line in Windows-1252 with its CR LF; raises, appending nothing, when a character
// has no byte there or is a control character.
void codificar(const QString& linea, QByteArray& destino)
{
    const qsizetype malo = AppendAnsiStrict(destino, linea, AnsiControls::Refuse);
    if (malo >= 0)
        caracterNoValido(linea, malo);
    destino.append("\r\n", 2);
}

// A name checked whole, before its field keeps only the first characters: a character the file
// cannot hold fails the row wherever it stands in the name.
void comprobarNombre(const QString& nombre, QByteArray& prueba)
{
    prueba.clear();
    const qsizetype malo = AppendAnsiStrict(prueba, nombre, AnsiControls::Refuse);
    if (malo >= 0)
        caracterNoValido(nombre, malo);
}

// A text of the database as the file writes it: composed, so that an accent given apart from
// its letter counts as one character.
QString compuesto(const QString& texto)
{
    for (QChar c : texto)
        if (c.unicode() >= 0x0300)
            return texto.normalized(QString::NormalizationForm_C);
    return texto;
}

QString textoDe(const Variant& v)
{
    if (v.isEmpty() || v.isNull())
        return QString();
    // A whole number held as a double (the employee's code) is its digits, as its general
    // text writes it below 10^15, without the general text's long way.
    if (v.type() == VarType::Double) {
        const double d = v.toDouble();
        if (std::fabs(d) < 1e15 && d == std::trunc(d))
            return QString::number(qint64(d));
    }
    return v.toString();
}

// "YYYYMMDD".
QString aaaammdd(TDateTime fecha)
{
    int a = 0, m = 0, d = 0;
    DecodeDate(fecha, a, m, d);
    QString t(8, QLatin1Char('0'));
    QChar* p = t.data();
    int n = a;
    for (int i = 3; i >= 0; --i, n /= 10)
        p[i] = QLatin1Char(char('0' + n % 10));
    p[4] = QLatin1Char(char('0' + m / 10));
    p[5] = QLatin1Char(char('0' + m % 10));
    p[6] = QLatin1Char(char('0' + d / 10));
    p[7] = QLatin1Char(char('0' + d % 10));
    return t;
}

// A whole number held as a double, in plain decimal without a decimal part.
QString entero(double valor)
{
    return QString::number(valor, 'f', 0);
}

// A failure of the output file itself, which ends the run (no row can be written after it).
class EArchivoPlano final : public EInOutError
{
public:
    using EInOutError::EInOutError;
};

// The output file: written under a temporary name in its folder, it replaces the chosen file
// only through Confirmar; any failure before leaves a former file as it was.
class ArchivoPlano
{
public:
    explicit ArchivoPlano(const QString& nombre) : archivo_(nombre)
    {
        if (!archivo_.open())
            fallar();
        linea_.reserve(512);
    }
    // Raises, writing nothing, when a character cannot be written.
    void Escribir(const QString& linea)
    {
        linea_.clear();
        codificar(linea, linea_);
        if (!archivo_.write(linea_))
            fallar();
    }
    void Confirmar()
    {
        if (!archivo_.commit())
            fallar();
    }

private:
    [[noreturn]] void fallar()
    {
        throw EArchivoPlano(archivo_.errorString(), archivo_.errorCode());
    }

    OutputFile archivo_;
    QByteArray linea_;
};

} // namespace

// What a run reads: the fields, found once when it starts, and the values of the row being
// written, read by position (the selection's cursor does not move, so none of its derived fields
// is computed: the employee's names come from the employees' lookup, as they do there).
struct TDtmNmRiret::Plano
{
    bool fijo = false;
    int empr, empl, nro, acti, ingr, deja, sueldo, minimo;
    int apellidos, nombres; // of the derived names, for their width
    TField *emApe, *emNom, *naci, *sexo;
    QHash<ClaveContrato, Variables> variables;

    struct Fila
    {
        bool emprNulo, emplNulo, ingrNula, dejaNula, sueldoNulo, minimoNulo;
        std::int16_t empr;
        double empl, ingr, deja, sueldo, minimo;
        QString nro, acti, apellidos, nombres, sexo;
        TDateTime nacimiento; // the zero date when missing
        bool empleado;        // found in the employees' lookup
        QString emprTexto() const { return emprNulo ? QString() : QString::number(empr); }
    } f;
};

// ---------------------------------------------------------------- field formatting

QString TDtmNmRiret::CadChrIgual(QChar pChCaracter, std::int16_t pSmLongitud)
{
    if (pSmLongitud <= 0)
        return QString();
    return QString(pSmLongitud, pChCaracter == QLatin1Char('1') ? QLatin1Char(' ') : pChCaracter);
}

QString TDtmNmRiret::VerificarLongitud(std::int16_t pSmLong, const QString& pStCad,
                                       const QString& pStTrunc, QChar pChRelleno, QChar pChJust)
{
    Q_UNUSED(pStTrunc);
    const qsizetype largo = pStCad.size();
    if (largo == pSmLong)
        return pStCad;
    if (largo > pSmLong)
        return pStCad.left(std::max<qsizetype>(pSmLong, 0));
    const QString relleno = CadChrIgual(pChRelleno, std::int16_t(pSmLong - largo));
    if (pChJust == QLatin1Char('D'))
        return relleno + pStCad;
    if (pChJust == QLatin1Char('I'))
        return pStCad + relleno;
    return QString();
}

QString TDtmNmRiret::AjustarCampo(std::int16_t pSmAncho, const Variant& pVaValor)
{
    const QString texto = textoDe(pVaValor);
    const qsizetype ancho = std::max<qsizetype>(pSmAncho, 0);
    if (texto.size() >= ancho)
        return texto.left(ancho);
    return texto + QString(ancho - texto.size(), QLatin1Char(' '));
}

void TDtmNmRiret::AgregarCampo(QString& pStLinea, const Variant& pVaValor, bool pBoSinSeparador)
{
    pStLinea += textoDe(pVaValor);
    if (!pBoSinSeparador)
        pStLinea += QLatin1Char(',');
}

// ---------------------------------------------------------------- the lines

namespace {

QString ceros(std::int16_t n)
{
    return TDtmNmRiret::VerificarLongitud(n, QString(), QStringLiteral("D"), QLatin1Char('0'),
                                          QLatin1Char('D'));
}

QString numero(std::int16_t n, const QString& texto)
{
    return TDtmNmRiret::VerificarLongitud(n, texto, QStringLiteral("D"), QLatin1Char('0'),
                                          QLatin1Char('D'));
}

QString nombre(std::int16_t n, const QString& texto)
{
    return TDtmNmRiret::VerificarLongitud(n, texto, QStringLiteral("I"), QLatin1Char('1'),
                                          QLatin1Char('I'));
}

QString blancos(std::int16_t n)
{
    return TDtmGnLibre::CorregirLongitud(n, QStringLiteral(" "), QLatin1Char('D'), QLatin1Char(' '),
                                         QLatin1Char('D'));
}

QString cabecera(TDateTime hoy)
{
    return QStringLiteral("0") + aaaammdd(hoy) + ceros(93);
}

QString cierre(int registros)
{
    return QStringLiteral("9") + numero(9, QString::number(registros)) + ceros(92);
}

// A whole number the way the salary test reads it: to the nearest, a half to the even one.
std::int64_t redondo(double valor)
{
    return std::int64_t(std::nearbyint(valor));
}

} // namespace

QString TDtmNmRiret::lineaFija(Plano& p)
{
    const Plano::Fila& f = p.f;
    QString linea;
    linea.reserve(104);
    linea += f.acti.trimmed() == QLatin1String("I") ? QLatin1Char('3') : QLatin1Char('1');
    const QString id = entero(f.empl);
    linea += numero(11, id);
    linea += numero(16, id);
    linea += nombre(17, compuesto(f.apellidos));
    linea += nombre(13, compuesto(f.nombres));
    if (!f.empleado)
        throw Exception(
            QStringLiteral("No existe el empleado %1 en la empresa %2").arg(id, f.emprTexto()));
    linea += aaaammdd(f.nacimiento);
    linea += f.sexo == QLatin1String("M") ? QLatin1Char('1') : QLatin1Char('2');
    static const QString cola = ceros(3) + ceros(7) + ceros(8) + ceros(1) + ceros(16);
    linea += cola;
    return linea;
}

QString TDtmNmRiret::lineaSeparada(Plano& p, const QString& nombreCompleto)
{
    // Every field gets its separator.
    constexpr bool kSinSeparador = !kCamposSeparados;
    const Plano::Fila& f = p.f;
    const QString acti = f.acti.trimmed();
    const QString& contrato = f.nro;
    const Variables* v = nullptr;
    if (auto it = p.variables.constFind(ClaveContrato{f.empl, contrato});
        it != p.variables.constEnd())
        v = &*it;

    QString linea;
    linea.reserve(176);
    AgregarCampo(linea,
                 AjustarCampo(11, f.emplNulo ? Variant::Null() : Variant::fromDouble(f.empl)),
                 kSinSeparador);
    AgregarCampo(linea, QStringLiteral("1"), kSinSeparador);
    AgregarCampo(linea, QStringLiteral(" "), kSinSeparador);
    AgregarCampo(linea,
                 AjustarCampo(13, f.emprNulo ? Variant::Null() : Variant::fromSmallInt(f.empr)),
                 kSinSeparador);
    AgregarCampo(linea, QStringLiteral("00"), kSinSeparador);
    static const QString blancos5 = blancos(5), blancos50 = blancos(50), blancos33 = blancos(33);
    AgregarCampo(linea, blancos5, kSinSeparador);
    AgregarCampo(linea, AjustarCampo(35, nombreCompleto), kSinSeparador);
    AgregarCampo(linea, blancos50, kSinSeparador);

    const bool retiro = acti == QLatin1String("I");
    if (retiro ? f.dejaNula : f.ingrNula)
        throw EConvertError((retiro ? QStringLiteral("El contrato %1 no tiene fecha de retiro")
                                    : QStringLiteral("El contrato %1 no tiene fecha de ingreso"))
                                .arg(contrato.trimmed()));
    AgregarCampo(linea, AjustarCampo(8, aaaammdd(TDateTime(retiro ? f.deja : f.ingr))),
                 kSinSeparador);

    if (retiro) {
        if (v && v->muerte)
            AgregarCampo(linea,
                         v->muerte->trimmed() == QLatin1String("S") ? QStringLiteral("2")
                                                                    : QStringLiteral("1"),
                         kSinSeparador);
    } else if (acti == QLatin1String("P") || acti == QLatin1String("B") ||
               acti == QLatin1String("J")) {
        AgregarCampo(linea, QStringLiteral("3"), kSinSeparador);
    } else if (acti == QLatin1String("A")) {
        // The variable found: VAR_MUER before REC_SBOE.
        const bool sboe = v && !v->muerte && v->sboe;
        if (sboe) {
            if (v->sboe->trimmed() == QLatin1String("S"))
                AgregarCampo(linea, QStringLiteral("4"), kSinSeparador);
        } else if (!f.sueldoNulo) {
            // A missing salary is above no amount: the line goes without the mark. A salary
            // without the company's minimum wage cannot be compared, and a mark guessed either
            // way would be wrong: the row fails naming what is missing.
            if (f.minimoNulo)
                throw EConvertError(QStringLiteral("La empresa %1 no tiene salario mínimo legal")
                                        .arg(f.emprTexto()));
            if (redondo(f.sueldo) > 4 * redondo(f.minimo))
                AgregarCampo(linea, QStringLiteral("5"), kSinSeparador);
        }
    }
    AgregarCampo(linea, blancos33, kSinSeparador);
    return linea;
}

// ---------------------------------------------------------------- the run

void TDtmNmRiret::leerFila(Plano& p, int fila)
{
    SClientDataSet& q = *QryNmRiret;
    Plano::Fila& f = p.f;
    auto texto = [&q, fila](int campo) {
        const std::string_view t = q.TextAt(fila, campo);
        return TextFromUtf8(t.data(), qsizetype(t.size()));
    };
    f.emprNulo = q.IsNullAt(fila, p.empr);
    f.empr = std::int16_t(q.IntegerAt(fila, p.empr));
    f.emplNulo = q.IsNullAt(fila, p.empl);
    f.empl = q.NumberAt(fila, p.empl);
    f.nro = texto(p.nro);
    f.acti = texto(p.acti);
    f.ingrNula = q.IsNullAt(fila, p.ingr);
    f.ingr = q.NumberAt(fila, p.ingr);
    f.dejaNula = q.IsNullAt(fila, p.deja);
    f.deja = q.NumberAt(fila, p.deja);
    f.sueldoNulo = q.IsNullAt(fila, p.sueldo);
    f.sueldo = q.NumberAt(fila, p.sueldo);
    f.minimoNulo = q.IsNullAt(fila, p.minimo);
    f.minimo = q.NumberAt(fila, p.minimo);
    // The employee, as the derived names find it: the surnames and the names cut to the width
    // of their derived fields, both empty when the employee is not in the lookup.
    f.empleado = QryBiEmple->Active() && QryBiEmple->FindNumericKey({double(f.empr), f.empl});
    if (f.empleado) {
        f.apellidos = p.emApe->AsString();
        f.nombres = p.emNom->AsString();
        const int anchoApe = q.Fields()[p.apellidos]->Size();
        const int anchoNom = q.Fields()[p.nombres]->Size();
        if (anchoApe > 0 && f.apellidos.size() > anchoApe)
            f.apellidos.truncate(anchoApe);
        if (anchoNom > 0 && f.nombres.size() > anchoNom)
            f.nombres.truncate(anchoNom);
        f.nacimiento = p.naci->IsNull() ? TDateTime(0.0) : p.naci->AsDateTime();
        f.sexo = p.sexo->AsString();
    } else {
        f.apellidos.clear();
        f.nombres.clear();
    }
}

void TDtmNmRiret::leerVariables(Plano& p)
{
    // One read of both variables for every contract of the company, instead of one or two
    // requests per row.
    SClientDataSet d;
    d.SetName(QStringLiteral("QryNmDeconPlano"));
    d.SetProviderName(QryNmDecon->ProviderName());
    d.SetRemoteServer(QryNmDecon->RemoteServer());
    d.SetCompany(0);
    d.SetSAuditFields(false);
    d.SetCommandText(QStringLiteral(
        "SELECT DE.COD_EMPL, DE.NRO_CONT, DE.COD_VARI, DE.VAL_VARI\n  FROM NM_DECON DE\n WHERE "
        "DE.COD_EMPR = :PSMCOD_MPR AND DE.COD_VARI IN ('VAR_MUER', 'REC_SBOE')"));
    d.Params()
        .CreateParam(TFieldType::ftSmallint, QStringLiteral("PSMCOD_MPR"), TParamType::ptInput)
        ->SetAsSmallInt(sesion_.gSmEmpresaActual);
    d.AddField(QStringLiteral("COD_EMPL"), TFieldType::ftFloat);
    d.AddField(QStringLiteral("NRO_CONT"), TFieldType::ftString, 12);
    d.AddField(QStringLiteral("COD_VARI"), TFieldType::ftString, 8);
    d.AddField(QStringLiteral("VAL_VARI"), TFieldType::ftString, 20);
    d.Open();
    TField* empl = d.FieldByName(QStringLiteral("COD_EMPL"));
    TField* nro = d.FieldByName(QStringLiteral("NRO_CONT"));
    TField* vari = d.FieldByName(QStringLiteral("COD_VARI"));
    TField* val = d.FieldByName(QStringLiteral("VAL_VARI"));
    p.variables.reserve(d.RecordCount());
    for (d.First(); !d.Eof(); d.Next()) {
        Variables& v = p.variables[ClaveContrato{empl->AsFloat(), nro->AsString()}];
        const QString codigo = vari->AsString();
        const QString valor = val->IsNull() ? QString() : val->AsString();
        if (codigo == kMuerte)
            v.muerte = valor;
        else if (codigo == kSboe)
            v.sboe = valor;
    }
}

void TDtmNmRiret::GenerarPlano()
{
    TFrmInfoP50* info = FrmInfoP50.data();
    if (!info)
        throw Exception(QStringLiteral("La ventana de información del proceso no ha sido creada"));
    GenerarPlano(*info);
}

void TDtmNmRiret::GenerarPlano(ObservadorProceso& observador)
{
    if (planoEnCurso_)
        throw Exception(QStringLiteral("Ya hay un archivo plano en proceso"));
    ObservadorProceso* info = &observador;
    if (!DtmGnLibre)
        throw Exception(QStringLiteral("El módulo de datos de la librería no ha sido creado"));
    SClientDataSet& q = *QryNmRiret;
    if (!q.Active() || q.IsEmpty())
        throw Exception(QStringLiteral("No existen registros seleccionados para procesar"));
    TDtmGnLibre& lib = *DtmGnLibre;
    planoEnCurso_ = true;
    ultimoPlano_ = ResultadoPlano{};
    ultimoPlano_.seleccionados = q.RecordCount();
    struct EnCurso
    {
        bool& b;
        ~EnCurso() { b = false; }
    } enCurso{planoEnCurso_};

    // The layout and the file are taken once: what changes on the form during the run does
    // not reach it.
    Plano p;
    p.fijo = gBoCabezaCierre;
    const QString archivo = gStArchivoPlano;
    auto campo = [&q](const char* n) { return q.FieldByName(QString::fromLatin1(n))->Index(); };
    p.empr = campo("cod_empr");
    p.empl = campo("cod_empl");
    p.nro = campo("nro_cont");
    p.acti = campo("ind_acti");
    p.ingr = campo("fec_ingr");
    p.deja = campo("fec_deja");
    p.sueldo = campo("sue_basi");
    p.minimo = campo("sal_minl");
    p.apellidos = campo("DtfNomEmple");
    p.nombres = campo("DTfApeEmpl");
    p.emApe = QryBiEmple->FieldByName(QStringLiteral("ape_empl"));
    p.emNom = QryBiEmple->FieldByName(QStringLiteral("nom_empl"));
    p.naci = QryBiEmple->FieldByName(QStringLiteral("fec_naci"));
    p.sexo = QryBiEmple->FieldByName(QStringLiteral("sex_empl"));

    const TDateTime hoy = DateOf(RelojPlano ? RelojPlano() : Date());
    // The run's own error log: a new process number, today, thread 1, on the library's
    // connection (through the session on a network client); rows that fail are recorded there
    // and the run goes on.
    const std::int16_t empresa = sesion_.gSmEmpresaActual;
    const std::int32_t proceso =
        lib.GenerarRMT(Variant(VariantArray{Variant(empresa), Variant(QStringLiteral("GN_LOGPR")),
                                            Variant(QStringLiteral("RMT_LOGP"))}));
    lib.InicLog(sesion_.gStPrograma, empresa, proceso, lib.DBGnLibre, sesion_.gStUsuario, hoy,
                QString(), 1);

    struct Fin
    {
        ObservadorProceso* info;
        int intervalo;
        ~Fin()
        {
            info->Finalizar();
            info->SetIntervaloRefresco(intervalo);
        }
    } fin{info, info->IntervaloRefresco()};
    info->SetIntervaloRefresco(gInRefrescoPlano);
    info->Inicializar(q.RecordCount(), true);
    info->MensajeDelProceso(QStringLiteral("Iniciando Proceso..."));

    if (!p.fijo)
        leerVariables(p);
    ArchivoPlano salida(archivo);

    // A record being edited is posted first, as moving to the first row would; the controls on
    // the selection wait for the end of the run.
    q.CheckBrowseMode();
    q.DisableControls();
    struct Controles
    {
        SClientDataSet& q;
        ~Controles() { q.EnableControls(); }
    } controles{q};
    abrirBusquedas();
    if (p.fijo)
        salida.Escribir(cabecera(hoy));
    QByteArray prueba;
    const int filas = q.RecordCount();
    int fila = 0;
    for (; fila < filas && info->ContinuarProceso(); ++fila) {
        leerFila(p, fila);
        const double id = p.f.empl;
        try {
            const QString nombreCompleto =
                compuesto(p.f.apellidos) + QLatin1Char(' ') + compuesto(p.f.nombres);
            info->EmpleadoActual(id, nombreCompleto);
            comprobarNombre(nombreCompleto, prueba);
            salida.Escribir(p.fijo ? lineaFija(p) : lineaSeparada(p, nombreCompleto));
            ++ultimoPlano_.escritos;
        } catch (const EArchivoPlano&) {
            throw;
        } catch (const Exception& e) {
            ++ultimoPlano_.errores;
            lib.GrabarLog(Variant(id), e.Message());
            info->UltimoError(e.Message());
        }
        info->EmpleadoActualTerminado();
    }
    ultimoPlano_.detenido = fila < filas;
    if (p.fijo)
        salida.Escribir(cierre(q.RecordCount() + 2));
    salida.Confirmar();
}
