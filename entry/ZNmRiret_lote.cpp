// The batch run of the listing (see ZNmRiret_lote.h).
#include "entry/ZNmRiret_lote.h"

#include "batch/dialogoslote.h"
#include "batch/opcioneslote.h"
#include "entry/ZNmRiret_modulo.h"
#include "host/handoff.h"
#include "host/sessionprofile.h"
#include "library/UGnLibre.h"
#include "listing/DNmRiret.h"
#include "listing/UNmRiret.h"
#include "platform/core/dateformat.h"
#include "platform/core/tdatetime.h"
#include "platform/data/dataset.h"
#include "platform/os/library.h"
#include "platform/remote/sclientdataset.h"
#include "platform/ui/zsdbqbe.h"
#include "progress/UINFOP50.h"
#include "report_form/aplicacion.h"
#include "report_form/sesionmodulo.h"
#include "suite/zoperror.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QTimer>

#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <memory>

namespace {

// These values leave the process as its exit code, so the numbers are fixed for calling scripts.
// Inside the run, a step returns kBien to let the next step start; any other value ends the run.
enum Salida
{
    kBien = 0,
    kConErrores = 1,
    kUso = 2,
    kSesion = 3,
    kFalla = 4
};

// Written in the signal handler and polled by the timer in escribirPlano; volatile sig_atomic_t is
// a type the language lets a handler write while normal code reads it.
volatile std::sig_atomic_t gDetener = 0;

// Sets the flag and nothing else, because allocating, printing or calling Qt is not allowed inside
// a signal handler.
extern "C" void alInterrumpir(int)
{
    gDetener = 1;
}

// Messages go to standard error so that standard output holds only the JSON result, the help or
// the version.
void decir(const QString& texto)
{
    std::fprintf(stderr, "znmriret-batch: %s\n", qUtf8Printable(texto));
}

// The errors the module's error display received during the run, with their codes ("C" a
// value that could not be converted, "D" the database, ...).
QStringList gErroresMostrados;
// Grows in step with gErroresMostrados, one entry per shown error, so one index or size mark
// serves both lists.
QStringList gCodigosMostrados;

// Null pointers become empty texts, which still add an entry and so still count as an error by
// list size. Line breaks collapse to single spaces: "a\r\nb" is stored as "a b", keeping each
// report on one line.
void observarError(const char16_t* codigo, const char16_t* mensaje, void*)
{
    gCodigosMostrados << QString::fromUtf16(codigo ? codigo : u"");
    gErroresMostrados
        << QString::fromUtf16(mensaje ? mensaje : u"").replace('\r', ' ').simplified();
}

// Progress of a long run on standard error: in place on a terminal, a line every 10 % otherwise.
class Avance
{
public:
    explicit Avance(bool activo) : activo_(activo), terminal_(::isatty(2) == 1) { reloj_.start(); }
    void mostrar(int hechos, int total)
    {
        if (!activo_ || total <= 0)
            return;
        // The product is taken in 64 bits because an int would overflow once hechos passes about
        // 21 million.
        const int porcentaje = int(qint64(hechos) * 100 / total);
        // Without a terminal a line appears only when the tens digit changes: with 1000 rows, 100
        // gives 10 % and prints, 199 gives 19 % and is skipped, 200 prints again. The start value
        // -1 lets the first call print even at 0 %.
        if (!terminal_ && porcentaje / 10 == ultimoDecil_)
            return;
        ultimoDecil_ = porcentaje / 10;
        const double segundos = double(reloj_.elapsed()) / 1000.0;
        // The first call can come before a full millisecond has passed, so the rate falls back to
        // 0 instead of dividing by zero.
        const double ritmo = segundos > 0 ? hechos / segundos : 0;
        std::fprintf(stderr,
                     terminal_ ? "\r%3d %% %d de %d contratos, %.0f por segundo  "
                               : "%3d %% %d de %d contratos, %.0f por segundo\n",
                     porcentaje, hechos, total, ritmo);
        // On a terminal the text stays on its line through the carriage return; terminar has to
        // add the line feed before any other message is printed.
        pendienteFinDeLinea_ = terminal_;
    }
    void terminar()
    {
        if (pendienteFinDeLinea_)
            std::fputc('\n', stderr);
        pendienteFinDeLinea_ = false;
    }

private:
    bool activo_;
    bool terminal_;
    int ultimoDecil_ = -1;
    bool pendienteFinDeLinea_ = false;
    QElapsedTimer reloj_;
};

QString textoTipo(int tipo)
{
    return tipo == 1 ? QStringLiteral("division") : QStringLiteral("estandar");
}

// One run from the options to the exit code: it opens the session, fills the form and opens its
// query, then drives the form's own handlers to write the output. Since those handlers return
// nothing here, success is judged by marks: the sizes of the error and notice lists are noted
// before a step, and anything beyond them afterwards belongs to that step. Options and dialogs are
// held by reference and must outlive the object.
class EjecucionLote
{
public:
    EjecucionLote(const OpcionesLote& o, DialogosLote& d) : o_(o), dialogos_(d) {}

    int ejecutar();
    QJsonObject resultado() const;

private:
    int abrirSesion();
    int seleccionar();
    int escribir();
    int escribirPlano();
    // The first error shown since the mark, or empty.
    QString errorDesde(int marcaMostrados, int marcaDialogos) const;
    int fallaConError(int codigo, int marcaMostrados, int marcaDialogos, const QString& contexto);

    const OpcionesLote& o_;
    DialogosLote& dialogos_;
    int seleccionados_ = 0;
    int escritos_ = 0;
    int errores_ = 0;
    QElapsedTimer reloj_;
};

// The marks are earlier list sizes, so they are also the index of the first new entry: with mark 2
// and three errors now, entry 2 is returned. An error from the error display wins over one from
// the dialogs, whichever came first.
QString EjecucionLote::errorDesde(int marcaMostrados, int marcaDialogos) const
{
    if (gErroresMostrados.size() > marcaMostrados)
        return gErroresMostrados[marcaMostrados];
    if (dialogos_.Errores().size() > marcaDialogos)
        return dialogos_.Errores()[marcaDialogos];
    return {};
}

// Prints the context, followed by the step's first error if there is one, and hands the code back
// so that callers can report and return in one statement.
int EjecucionLote::fallaConError(int codigo, int marcaMostrados, int marcaDialogos,
                                 const QString& contexto)
{
    const QString e = errorDesde(marcaMostrados, marcaDialogos);
    decir(e.isEmpty() ? contexto : contexto + QStringLiteral(": ") + e);
    return codigo;
}

// The order is fixed: seleccionar uses the form and data module that abrirSesion had created, and
// escribir uses the query and row count that seleccionar left.
int EjecucionLote::ejecutar()
{
    reloj_.start();
    if (const int r = abrirSesion(); r != kBien)
        return r;
    if (const int r = seleccionar(); r != kBien)
        return r;
    return escribir();
}

int EjecucionLote::abrirSesion()
{
    const QString archivoPerfil = o_.perfil.isEmpty() ? SessionProfile::defaultFile() : o_.perfil;
    SessionProfile perfil;
    QString error;
    if (!perfil.load(archivoPerfil, &error)) {
        decir(error);
        return kFalla;
    }
    // The profile's user type letter stays; the company is the one asked for.
    QString tipoUsuario = perfil.empresaTipo;
    // Drops the company digits at the front and keeps the rest: a profile value "12A" with company
    // 3 asked for gives "3A". A value of digits alone ends up empty, and the result is then just
    // the company number.
    while (!tipoUsuario.isEmpty() && tipoUsuario.front().isDigit())
        tipoUsuario.remove(0, 1);
    const QString empresaTipo = QString::number(o_.empresa) + tipoUsuario;
    // Has to succeed before the load; a failure here is a local one and returns kFalla, not the
    // kSesion of a refused login.
    if (!LeaveHandOff(&error)) {
        decir(error);
        return kFalla;
    }
    const int mostrados = int(gErroresMostrados.size());
    const int dialogos = int(dialogos_.Errores().size());
    const int avisos = int(dialogos_.Avisos().size());
    // Version and date-time are joined by a semicolon, the form that DividirVersionFecha splits.
    const QString version = QStringLiteral(ZENTAR_VERSION ";") +
                            QDateTime::currentDateTime().toString("dd/MM/yyyy hh:mm:ss");
    const bool cargado = EjecutarProtegido([&] {
        ModuloNmRiret::Cargar(perfil.protocolo, QString(), perfil.servidor, perfil.usuario,
                              perfil.credencial, empresaTipo, QString(), version);
    });
    SesionModulo* sesion = ModuloNmRiret::Sesion();
    TFrmNmRiret* forma = ModuloNmRiret::FrmNmRiret();
    // A load can fail without an error text, so missing objects and a terminated application count
    // as refusal too. Past this point forma and sesion are known to be non-null.
    if (!cargado || !forma || !sesion || Application().Terminated() ||
        !errorDesde(mostrados, dialogos).isEmpty()) {
        // The start-up tells a refusal as an error, or as a plain message before it ends.
        QString motivo = errorDesde(mostrados, dialogos);
        // Notices are looked at only when no error was found, and only those after the mark, so an
        // older notice is not given as the reason.
        if (motivo.isEmpty() && dialogos_.Avisos().size() > avisos)
            motivo = dialogos_.Avisos()[avisos];
        decir(motivo.isEmpty() ? QStringLiteral("el servidor rechazó la sesión")
                               : QStringLiteral("el servidor rechazó la sesión: ") + motivo);
        return kSesion;
    }
    // The session can come up with a company other than the one asked for; going on would list the
    // wrong company's contracts, so the run ends as refused.
    if (sesion->gSmEmpresaActual != o_.empresa) {
        decir(QStringLiteral("la empresa %1 no está autorizada para el usuario %2 en este "
                             "programa")
                  .arg(o_.empresa)
                  .arg(perfil.usuario));
        return kSesion;
    }
    return kBien;
}

int EjecucionLote::seleccionar()
{
    TFrmNmRiret* forma = ModuloNmRiret::FrmNmRiret();
    TDtmNmRiret* dm = ModuloNmRiret::DtmNmRiret();
    // The period goes in as text, as if typed, and is formatted with DateToStr.
    forma->EdtFecDesde->setText(
        DateToStr(EncodeDate(o_.desde.year(), o_.desde.month(), o_.desde.day())));
    forma->EdtFecHasta->setText(
        DateToStr(EncodeDate(o_.hasta.year(), o_.hasta.month(), o_.hasta.day())));
    forma->SetTipoReporte(o_.tipo);
    forma->EdtTitulo->setText(o_.titulo);

    // Conditions and order through the selection component, as the dialog would hand them.
    QList<TQbeCondicion> condiciones;
    QList<TQbeOrden> ordenes;
    QStringList ofrecidos;
    // Offered names are lowered here and the comparison is case-sensitive, so field names in the
    // options match only when they arrive in lower case.
    for (const TQbeCampo& c : forma->DBQbe1->Campos())
        ofrecidos << c.Nombre.toLower();
    for (const auto& [campo, valor] : o_.donde) {
        // Checked before the query is opened, so an unknown field ends as a usage error without
        // running the selection.
        if (!ofrecidos.contains(campo)) {
            decir(QStringLiteral("campo desconocido en --donde: %1").arg(campo));
            return kUso;
        }
        TQbeCondicion c;
        c.Campo = campo;
        c.Operador = TQbeOperador::Igual;
        c.Valor = valor;
        condiciones << c;
    }
    for (const QString& campo : o_.orden) {
        if (!ofrecidos.contains(campo)) {
            decir(QStringLiteral("campo desconocido en --orden: %1").arg(campo));
            return kUso;
        }
        TQbeOrden orden;
        orden.Campo = campo;
        ordenes << orden;
    }
    const int mostrados = int(gErroresMostrados.size());
    const int dialogos = int(dialogos_.Errores().size());
    const bool ok = EjecutarProtegido([&] { forma->DBQbe1->Aceptar(condiciones, ordenes); });
    // An inactive query counts as failure even when no error was shown, since the row count and
    // every output depend on it being open.
    if (!ok || !errorDesde(mostrados, dialogos).isEmpty() || !dm->QryNmRiret->Active()) {
        // A value that does not fit its field is bad input, like an unknown field.
        const bool valorInvalido = gCodigosMostrados.size() > mostrados &&
                                   gCodigosMostrados[mostrados] == QLatin1String("C");
        // The code of the first new error decides: "C" gives kUso, anything else kFalla. The size
        // test covers a failure that came through the dialogs or without text, where no new code
        // exists to read.
        return fallaConError(valorInvalido ? kUso : kFalla, mostrados, dialogos,
                             QStringLiteral("no fue posible abrir la selección"));
    }
    seleccionados_ = dm->QryNmRiret->RecordCount();
    return kBien;
}

int EjecucionLote::escribir()
{
    TFrmNmRiret* forma = ModuloNmRiret::FrmNmRiret();
    const QString archivo = QFileInfo(o_.archivo).absoluteFilePath();
    const int mostrados = int(gErroresMostrados.size());
    const int dialogos = int(dialogos_.Errores().size());
    // Set before any handler runs, because the click handlers are called without arguments and
    // cannot be given the path directly.
    dialogos_.SetArchivo(archivo);
    switch (o_.salida) {
    case OpcionesLote::Salida::Plano:
        return escribirPlano();
    case OpcionesLote::Salida::Texto: {
        // With no rows the handler is not called at all, so a file already at that path stays as
        // it was.
        if (seleccionados_ == 0) {
            decir(
                QStringLiteral("la selección no tiene contratos; no se escribió %1").arg(archivo));
            return kFalla;
        }
        const bool ok = EjecutarProtegido([&] { forma->Texto1Click(); });
        if (!ok || !errorDesde(mostrados, dialogos).isEmpty() || !QFileInfo::exists(archivo))
            return fallaConError(kFalla, mostrados, dialogos,
                                 QStringLiteral("no fue posible escribir %1").arg(archivo));
        // This handler reports no row count, so after success the whole selection counts as
        // written; the flat file has real counts instead.
        escritos_ = seleccionados_;
        break;
    }
    case OpcionesLote::Salida::Reporte: {
        dialogos_.SetExportacion(o_.formatoReporte, archivo);
        const bool ok = EjecutarProtegido([&] { forma->BtnReporteClick(); });
        if (!ok || !errorDesde(mostrados, dialogos).isEmpty() || !dialogos_.Exportado())
            return fallaConError(
                kFalla, mostrados, dialogos,
                QStringLiteral("no fue posible escribir el reporte %1").arg(archivo));
        escritos_ = seleccionados_;
        break;
    }
    case OpcionesLote::Salida::Ninguna:
        break;
    }
    // A question raised during the output makes the run fail even if the file was produced,
    // because nobody was there to answer it.
    if (!dialogos_.Pregunta().isEmpty()) {
        decir(QStringLiteral("la ejecución necesitó una respuesta: %1").arg(dialogos_.Pregunta()));
        return kFalla;
    }
    return kBien;
}

int EjecucionLote::escribirPlano()
{
    TFrmNmRiret* forma = ModuloNmRiret::FrmNmRiret();
    TDtmNmRiret* dm = ModuloNmRiret::DtmNmRiret();
    TFrmInfoP50* progreso = ModuloNmRiret::FrmInfoP50();
    const QString archivo = QFileInfo(o_.archivo).absoluteFilePath();
    const int mostrados = int(gErroresMostrados.size());
    const int dialogos = int(dialogos_.Errores().size());
    const int avisos = int(dialogos_.Avisos().size());

    // setChecked emits no clicked signal, so the click handler is called by hand on the next line.
    forma->ChkGenerarPlano->setChecked(true);
    forma->ChkGenerarPlanoClick();
    forma->ChkCabCierre->setChecked(o_.cabezaCierre);

    // Between two rows the run lets pending events through: the timer shows the progress and
    // passes a Ctrl-C on as "Detener Proceso".
    Avance avance(!o_.silencioso);
    QTimer vigia;
    vigia.setInterval(200);
    // The lambda captures locals by reference; that holds because the timer is stopped, and
    // destroyed, before they go. The stop is passed on only while the process is still set to
    // continue, so repeated ticks do not repeat it.
    QObject::connect(&vigia, &QTimer::timeout, [&] {
        avance.mostrar(progreso->ItemActual(), progreso->ItemsAProcesar());
        if (gDetener && progreso->ContinuarProceso())
            progreso->setContinuarProceso(false);
    });
    vigia.start();
    const bool ok = EjecutarProtegido([&] { forma->BitBtnAceptaClick(); });
    vigia.stop();
    // The last rows may finish between two ticks, so the final figures are shown once more.
    avance.mostrar(progreso->ItemActual(), progreso->ItemsAProcesar());
    avance.terminar();

    // The counts are stored before the outcome is judged, so the JSON result carries them for
    // stopped and failed runs too.
    const TDtmNmRiret::ResultadoPlano& plano = dm->UltimoPlano();
    errores_ = plano.errores;
    escritos_ = plano.escritos;
    const QStringList nuevosAvisos = dialogos_.Avisos().mid(avisos);
    // The outcome is read from the form's closing notice, compared as whole text; changing that
    // wording in the form without changing it here would turn good runs into failures. None of the
    // three notices present also means failure.
    const bool conErrores =
        nuevosAvisos.contains(QStringLiteral("Proceso Terminado con Errores. Por Favor Verifique"));
    const bool exitoso = nuevosAvisos.contains(QStringLiteral("Proceso Terminado Exitosamente"));
    // The form's end message of a run that the stop cut short.
    const bool cortado =
        std::any_of(nuevosAvisos.cbegin(), nuevosAvisos.cend(), [](const QString& a) {
            return a.startsWith(QStringLiteral("Proceso Detenido por el Usuario."));
        });
    if (!ok || !errorDesde(mostrados, dialogos).isEmpty() || (!conErrores && !exitoso && !cortado))
        return fallaConError(
            kFalla, mostrados, dialogos,
            QStringLiteral("no fue posible escribir el archivo plano %1").arg(archivo));
    // A stop counts only when it left rows out; one that came after the last row changed
    // nothing.
    if (cortado || plano.detenido) {
        decir(QStringLiteral("proceso detenido después de %1 contratos; %2 tiene los contratos "
                             "escritos hasta allí")
                  .arg(progreso->ItemActual())
                  .arg(archivo));
        return kFalla;
    }
    if (!conErrores)
        return kBien;
    decir(QStringLiteral("%1 contratos no se pudieron escribir; están en el registro de errores")
              .arg(errores_));
    // The error report is optional. It needs its own export target and fresh marks, and if it
    // cannot be written the result becomes kFalla instead of kConErrores.
    if (!o_.errores.isEmpty()) {
        const QString pdf = QFileInfo(o_.errores).absoluteFilePath();
        dialogos_.SetExportacion(QStringLiteral("pdf"), pdf);
        const int m2 = int(gErroresMostrados.size());
        const int d2 = int(dialogos_.Errores().size());
        const bool hecho = EjecutarProtegido([&] { forma->BbtErroresClick(); });
        if (!hecho || !errorDesde(m2, d2).isEmpty() || !dialogos_.Exportado())
            return fallaConError(kFalla, m2, d2,
                                 QStringLiteral("no fue posible escribir el reporte de errores "
                                                "%1")
                                     .arg(pdf));
    }
    return kConErrores;
}

// Counts of steps that were not reached are still 0. The seconds run from the start of ejecutar up
// to this call.
QJsonObject EjecucionLote::resultado() const
{
    return QJsonObject{
        {QStringLiteral("empresa"), o_.empresa},
        {QStringLiteral("desde"), o_.desde.toString(Qt::ISODate)},
        {QStringLiteral("hasta"), o_.hasta.toString(Qt::ISODate)},
        {QStringLiteral("tipo"), textoTipo(o_.tipo)},
        {QStringLiteral("seleccionados"), seleccionados_},
        {QStringLiteral("escritos"), escritos_},
        {QStringLiteral("errores"), errores_},
        {QStringLiteral("archivo"), QFileInfo(o_.archivo).absoluteFilePath()},
        {QStringLiteral("segundos"), double(reloj_.elapsed()) / 1000.0},
    };
}

} // namespace

// Qt's own notices (a missing runtime folder, what the offscreen platform cannot do) are not
// the command's messages; they show only with ZENTAR_DEPURAR set.
static void avisosDeQt(QtMsgType tipo, const QMessageLogContext&, const QString& texto)
{
    // Critical and fatal messages pass whatever the variable says; it governs only the debug,
    // information and warning levels.
    if (tipo == QtFatalMsg || tipo == QtCriticalMsg || qEnvironmentVariableIsSet("ZENTAR_DEPURAR"))
        std::fprintf(stderr, "%s\n", qUtf8Printable(texto));
}

// Reads the options, prepares Qt, dialogs and error observer, runs the listing and unloads the
// module. Exceptions end here as kFalla, because none may cross the C interface.
extern "C" int ZNmRiretLote(int argc, char** argv)
{
    try {
        QStringList argumentos;
        for (int i = 1; i < argc; ++i)
            argumentos << QString::fromLocal8Bit(argv[i]);
        OpcionesLote o;
        QString error;
        if (!LeerOpcionesLote(argumentos, QDate::currentDate(), &o, &error)) {
            decir(error + QStringLiteral("; vea znmriret-batch --help"));
            return kUso;
        }
        // Help and version return before the application object exists, so they work without
        // starting Qt's platform or the module.
        if (o.ayuda) {
            std::fputs(qUtf8Printable(AyudaLote()), stdout);
            return kBien;
        }
        if (o.version) {
            std::printf("znmriret-batch %s\n", ZENTAR_VERSION);
            return kBien;
        }

        // No display is needed, and none is used even when there is one.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        qInstallMessageHandler(avisosDeQt);
        // Qt picks its platform plugin while this object is built, so the environment variable has
        // to be set earlier.
        QApplication app(argc, argv);
        QApplication::setApplicationName(QStringLiteral("znmriret-batch"));
        QApplication::setApplicationVersion(QStringLiteral(ZENTAR_VERSION));
        auto dialogos = std::make_unique<DialogosLote>();
        // Ownership moves to the dialog service on the next line; the object itself stays in
        // place, so this reference remains usable while the service keeps it.
        DialogosLote& d = *dialogos;
        DialogService::setInstance(std::move(dialogos));
        TLibrary errores;
        if (errores.Load(QStringLiteral("ZOpError.dll")))
            if (auto set = reinterpret_cast<ZOpErrorSetObserverProc>(
                    errores.Resolve("ZOpErrorSetObserver")))
                set(&observarError, nullptr);
        std::signal(SIGINT, alInterrumpir);
        std::signal(SIGTERM, alInterrumpir);

        EjecucionLote lote(o, d);
        const int codigo = lote.ejecutar();
        // Bad input produces no JSON, including a field or value rejected only in seleccionar;
        // refused sessions and other failures do print it.
        if (o.json && codigo != kUso) {
            const QByteArray json = QJsonDocument(lote.resultado()).toJson(QJsonDocument::Compact);
            std::printf("%s\n", json.constData());
        }
        // The form is a widget and must go while the application object still lives. The observer
        // is detached only afterwards, so errors during unloading still reach it.
        ModuloNmRiret::Descargar();
        if (auto set =
                reinterpret_cast<ZOpErrorSetObserverProc>(errores.Resolve("ZOpErrorSetObserver")))
            set(nullptr, nullptr);
        return codigo;
    } catch (const std::exception& e) {
        decir(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        decir(QStringLiteral("falla inesperada"));
    }
    return kFalla;
}
