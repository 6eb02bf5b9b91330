// The batch run of the listing (see ejecucionlote.h).
#include "batch/ejecucionlote.h"

#include "batch/dialogoslote.h"
#include "batch/opcioneslote.h"
#include "batch/resultadolote.h"
#include "entry/ZNmRiret_modulo.h"
#include "listing/DNmRiret_operaciones.h"
#include "platform/core/dateformat.h"
#include "platform/core/tdatetime.h"
#include "platform/os/library.h"
#include "platform/remote/programlogin.h"
#include "progress/observadorproceso.h"
#include "report_form/aplicacion.h"
#include "report_form/sesionmodulo.h"
#include "session/handoff.h"
#include "session/sessionprofile.h"
#include "suite/zoperror.h"

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <memory>
#include <optional>

namespace {

namespace Op = OperacionesNmRiret;

// The handler may run between two instructions of the run, and sig_atomic_t is the type the
// standard lets it write whole; volatile makes the run read it again at each check. Nothing sets
// it back to 0, so a stop asked during the login still holds when the flat file starts.
volatile std::sig_atomic_t gDetener = 0;

// Only raises the flag: allocation, stdio and Qt calls are not allowed inside a signal handler.
// The run ends later, when the flat file operation asks ContinuarProceso.
extern "C" void alInterrumpir(int)
{
    gDetener = 1;
}

// Messages go to standard error, which leaves standard output to the JSON summary, the help and
// the version. The text is an argument of the format, so a percent sign in it prints as it stands.
void decir(const QString& texto)
{
    std::fprintf(stderr, "znmriret-batch: %s\n", qUtf8Printable(texto));
}

// A reason as one line: the module's messages break lines with a carriage return.
QString enUnaLinea(const QString& texto)
{
    // simplified() also trims the ends and joins runs of white space, so "A\r\r  B" gives "A B". A
    // text of white space alone comes out empty, which fallar and abrirSesion take as "no reason
    // given".
    return QString(texto).replace('\r', ' ').simplified();
}

// While an error display is observed it shows no dialog: a run waits for nobody.
void observarError(const char16_t*, const char16_t*, void*) {}

// The progress of a flat file on standard error: in place on a terminal, a line every 10 %
// otherwise. Ctrl-C (or SIGTERM) asks the run to stop between two rows.
class AvanceLote final : public ObservadorProceso
{
public:
    // Descriptor 2 is standard error. The test is made once, and the answer picks both the layout
    // of the progress and how often it is written.
    explicit AvanceLote(bool activo) : activo_(activo), terminal_(::isatty(2) == 1) {}

    // Restarts the count and the clock but not ultimo_ or ultimoDecil_; escribirPlano builds a new
    // object for its file, so those two begin at their initial values.
    void Inicializar(int total, bool) override
    {
        total_ = total;
        hechos_ = 0;
        reloj_.start();
    }
    void MensajeDelProceso(const QString&) override {}
    void EmpleadoActual(long double, const QString&) override {}
    void EmpleadoActualTerminado() override
    {
        ++hechos_;
        // On a terminal the line is repainted at most every 200 ms, so fast rows do not spend
        // their time on output. Elsewhere each row reaches mostrar, which drops the ones that
        // complete no new 10 %.
        if (!terminal_ || reloj_.elapsed() - ultimo_ >= 200)
            mostrar();
    }
    void UltimoError(const QString&) override {}
    // Paints once more because the 200 ms limit may have skipped the last rows, and then closes
    // the in-place line so that the next message starts on a line of its own.
    void Finalizar() override
    {
        // A run that ended before its first row has no progress to tell.
        if (hechos_ > 0)
            mostrar();
        if (pendienteFinDeLinea_)
            std::fputc('\n', stderr);
        pendienteFinDeLinea_ = false;
    }
    // False asks the operation to stop. The flag belongs to the process and not to this object, so
    // a signal that came before the file was begun counts too.
    bool ContinuarProceso() const override { return gDetener == 0; }
    int Hechos() const { return hechos_; }

private:
    void mostrar()
    {
        // The test on total_ also guards the division below against zero.
        if (!activo_ || total_ <= 0)
            return;
        ultimo_ = reloj_.elapsed();
        // Widened to 64 bits because hechos_ * 100 would overflow a 32-bit int above 21 474 836
        // rows. The division truncates: 1234 of 5000 gives 24, which is decile 2.
        const int porcentaje = int(qint64(hechos_) * 100 / total_);
        // Off a terminal a line appears only when the decile changes. With 200 rows, row 1 gives 0
        // % and prints, rows 2 to 19 stay in decile 0 and are silent, and row 20 gives 10 % and
        // prints.
        if (!terminal_ && porcentaje / 10 == ultimoDecil_)
            return;
        ultimoDecil_ = porcentaje / 10;
        const double segundos = double(reloj_.elapsed()) / 1000.0;
        // The clock may still read 0 ms at the first row; the rate is then shown as 0 instead of
        // dividing by zero.
        const double ritmo = segundos > 0 ? hechos_ / segundos : 0;
        // The carriage return takes the cursor back to the start of the line, and the two trailing
        // spaces cover what a slightly longer earlier text left behind.
        std::fprintf(stderr,
                     terminal_ ? "\r%3d %% %d de %d contratos, %.0f por segundo  "
                               : "%3d %% %d de %d contratos, %.0f por segundo\n",
                     porcentaje, hechos_, total_, ritmo);
        pendienteFinDeLinea_ = terminal_;
    }

    bool activo_;
    bool terminal_;
    int total_ = 0;
    int hechos_ = 0;
    // No real decile is -1, so the first row off a terminal always prints.
    int ultimoDecil_ = -1;
    // Milliseconds on reloj_ at the last call of mostrar that got past its first test; the 200 ms
    // limit counts from here.
    qint64 ultimo_ = 0;
    // True while the cursor rests at the end of an in-place line, which Finalizar must close.
    bool pendienteFinDeLinea_ = false;
    QElapsedTimer reloj_;
};

// Gives back the words that --tipo accepts, so the summary can be read against the command line.
// Any value other than 1 and 2 reads as estandar.
QString textoTipo(int tipo)
{
    return tipo == 2   ? QStringLiteral("movimiento")
           : tipo == 1 ? QStringLiteral("division")
                       : QStringLiteral("estandar");
}

// The operations take their dates as text; going through EncodeDate and DateToStr gives them the
// platform layer's form and not one of Qt's.
QString textoFecha(QDate d)
{
    return DateToStr(EncodeDate(d.year(), d.month(), d.day()));
}

// One run: ejecutar is called once, and resultado after it, since the summary reads the clock and
// the figures that ejecutar leaves. It keeps references to the options and the dialogs, so both
// must outlive it.
class EjecucionLote
{
public:
    EjecucionLote(const OpcionesLote& o, DialogosLote& d) : o_(o), dialogos_(d) {}

    int ejecutar();
    QJsonObject resultado() const;

private:
    // This step and the ones below return kBien to let the run go on, or the exit code it must end
    // with; the reason has been given through avisar by then.
    int abrirSesion();
    int seleccionar();
    int escribir();
    int escribirPlano(TDtmNmRiret& dm);
    int movimiento();
    int fallar(int codigo, const QString& contexto, const Op::Resultado& r);
    // An empty selection: nothing written, whatever the output.
    int vacia(const QString& archivo);
    // Says why the run ends short of a plain success; the first reason goes to the summary.
    void avisar(const QString& texto)
    {
        if (motivo_.isEmpty())
            motivo_ = texto;
        decir(texto);
    }

    const OpcionesLote& o_;
    DialogosLote& dialogos_;
    ResumenLote resumen_;
    // The reason of the failure that ended the run (empty when none).
    QString motivo_;
    QElapsedTimer reloj_;
    // The staff movement's figures, for the summary.
    std::optional<QJsonObject> movimiento_;
    // The first month of its span (the range it covers starts there).
    QDate desdeMovimiento_;
};

// Hands codigo back unchanged so that a caller can return the call itself. With the context "no
// fue posible X" and the reason "Y" the message is "no fue posible X: Y"; a file failure shows "Y"
// alone, and an empty reason leaves the context alone.
int EjecucionLote::fallar(int codigo, const QString& contexto, const Op::Resultado& r)
{
    const QString motivo = enUnaLinea(r.motivo);
    // A file's own failure names the file already.
    if (r.falla == Op::Falla::Archivo || motivo.isEmpty())
        avisar(motivo.isEmpty() ? contexto : motivo);
    else
        avisar(contexto + QStringLiteral(": ") + motivo);
    return codigo;
}

// Marks the summary as well as the exit code, so a reader of the JSON can tell an empty selection
// from a failure without reading the message.
int EjecucionLote::vacia(const QString& archivo)
{
    resumen_.vacia = true;
    avisar(QStringLiteral("la selección no tiene contratos; no se escribió %1").arg(archivo));
    return kVacia;
}

// The session comes first because the later steps take the data module and the current company
// from it. The movement branches off before seleccionar, as it sends its own request and uses no
// selection.
int EjecucionLote::ejecutar()
{
    reloj_.start();
    if (const int r = abrirSesion(); r != kBien)
        return r;
    if (o_.tipo == 2)
        return movimiento();
    if (const int r = seleccionar(); r != kBien)
        return r;
    const int r = escribir();
    // A question asked during the run turns even a finished output into kFalla, because nobody was
    // there to answer it. Other codes are left as they are: they already tell a failure or an
    // empty selection.
    if ((r == kBien || r == kConErrores) && !dialogos_.Pregunta().isEmpty()) {
        avisar(QStringLiteral("la ejecución necesitó una respuesta: %1").arg(dialogos_.Pregunta()));
        return kFalla;
    }
    return r;
}

int EjecucionLote::abrirSesion()
{
    const QString archivoPerfil = o_.perfil.isEmpty() ? SessionProfile::defaultFile() : o_.perfil;
    SessionProfile perfil;
    QString error;
    if (!perfil.load(archivoPerfil, &error)) {
        avisar(error);
        return kFalla;
    }
    // The profile's user type letter stays; the company is the one asked for.
    QString tipoUsuario = perfil.empresaTipo;
    // Drops the leading digits, the profile's own company, and keeps the rest: "12A" with
    // --empresa 5 becomes "A" and then "5A". The empty test must come first, since front() needs
    // at least one character.
    while (!tipoUsuario.isEmpty() && tipoUsuario.front().isDigit())
        tipoUsuario.remove(0, 1);
    const QString empresaTipo = QString::number(o_.empresa) + tipoUsuario;
    // Done before the module is loaded, and a failure here ends the run without loading it.
    if (!LeaveHandOff(&error)) {
        avisar(error);
        return kFalla;
    }
    // The literals join at compile time, so ZENTAR_VERSION must be a string literal. The text sent
    // is the version, a semicolon and the local time.
    const QString version = QStringLiteral(ZENTAR_VERSION ";") +
                            QDateTime::currentDateTime().toString("dd/MM/yyyy hh:mm:ss");
    const bool cargado = EjecutarProtegido([&] {
        ModuloNmRiret::Cargar(perfil.protocolo, QString(), perfil.servidor, perfil.usuario,
                              perfil.credencial, empresaTipo, QString(), version);
    });
    // The refusal is said as the form's status bar says it.
    QString motivo;
    SesionModulo* sesion = ModuloNmRiret::Sesion();
    // The order matters: the session is asked only when the load succeeded and a session exists.
    // Otherwise motivo stays empty and the general message below is used.
    if (!cargado || !sesion || !ModuloNmRiret::SesionIniciada(&motivo)) {
        motivo = enUnaLinea(motivo);
        avisar(motivo.isEmpty() ? QStringLiteral("No se inició la sesión en el servidor") : motivo);
        // An unreachable server gives 4 and a refusal gives 3, so a scheduler can tell an outage
        // from a login or permission to correct.
        return ModuloNmRiret::ServidorInalcanzable() ? kFalla : kSesion;
    }
    // The session may stand on a company other than the one asked for. Ending here keeps the later
    // steps, which read gSmEmpresaActual, from listing the wrong company.
    if (sesion->gSmEmpresaActual != o_.empresa) {
        avisar(LoginProgramRefusal(perfil.usuario, sesion->gStPrograma, o_.empresa));
        return kSesion;
    }
    return kBien;
}

int EjecucionLote::seleccionar()
{
    TDtmNmRiret& dm = *ModuloNmRiret::DtmNmRiret();
    // Lowered to match the names in the options, which campoConocido has already lowered. This
    // second check is against what the open data module offers; the command line was checked
    // without a session.
    QStringList ofrecidos;
    for (const TQbeCampo& c : Op::CamposSeleccion(dm))
        ofrecidos << c.Nombre.toLower();
    Op::SolicitudSeleccion solicitud;
    solicitud.empresa = ModuloNmRiret::Sesion()->gSmEmpresaActual;
    solicitud.desde = textoFecha(o_.desde);
    solicitud.hasta = textoFecha(o_.hasta);
    solicitud.tipoReporte = o_.tipo;
    for (const auto& [campo, valor] : o_.donde) {
        if (!ofrecidos.contains(campo)) {
            avisar(QStringLiteral("campo desconocido en --donde: %1").arg(campo));
            // Ending with kUso also means that no JSON is printed, as with an error found while
            // reading the command line.
            return kUso;
        }
        TQbeCondicion c;
        c.Campo = campo;
        c.Operador = TQbeOperador::Igual;
        c.Valor = valor;
        solicitud.condiciones << c;
    }
    // The fields are added in the order they were given, so that order must be kept for the sort
    // to mean what the user wrote.
    for (const QString& campo : o_.orden) {
        if (!ofrecidos.contains(campo)) {
            avisar(QStringLiteral("campo desconocido en --orden: %1").arg(campo));
            return kUso;
        }
        TQbeOrden orden;
        orden.Campo = campo;
        solicitud.ordenes << orden;
    }
    const Op::ResultadoSeleccion r = Op::Seleccionar(dm, solicitud);
    // Recorded before the result is judged, so the summary reflects a selection that failed too.
    resumen_.Seleccion(r);
    if (const int codigo = SalidaSeleccion(r); codigo != kBien)
        return fallar(codigo, QStringLiteral("no fue posible abrir la selección"), r);
    return kBien;
}

int EjecucionLote::escribir()
{
    TDtmNmRiret& dm = *ModuloNmRiret::DtmNmRiret();
    // Resolved against the current directory, so messages and summary name the file in full even
    // when a relative name was given.
    const QString archivo = QFileInfo(o_.archivo).absoluteFilePath();
    switch (o_.salida) {
    case OpcionesLote::Salida::Plano:
        return escribirPlano(dm);
    case OpcionesLote::Salida::Texto: {
        const Op::ResultadoTexto r = Op::ExportarTexto(dm, {archivo, false});
        resumen_.Texto(r);
        const int codigo = SalidaArchivo(r);
        // The empty case is taken out first: kVacia is not kBien either, and the next test would
        // report it as a failure to write.
        if (codigo == kVacia)
            return vacia(archivo);
        if (codigo != kBien)
            return fallar(codigo, QStringLiteral("no fue posible escribir %1").arg(archivo), r);
        return kBien;
    }
    case OpcionesLote::Salida::Reporte: {
        Op::SolicitudReporte solicitud;
        solicitud.titulo = o_.titulo;
        solicitud.desde = textoFecha(o_.desde);
        solicitud.hasta = textoFecha(o_.hasta);
        solicitud.tipoReporte = o_.tipo;
        solicitud.formato = o_.formatoReporte;
        solicitud.archivo = archivo;
        solicitud.exigirRegistros = true;
        const Op::ResultadoReporte r = Op::ExportarReporte(dm, solicitud);
        resumen_.Reporte(r);
        const int codigo = SalidaArchivo(r);
        if (codigo == kVacia)
            return vacia(archivo);
        if (codigo != kBien)
            return fallar(codigo,
                          QStringLiteral("no fue posible escribir el reporte %1").arg(archivo), r);
        return kBien;
    }
    // The option reader refuses a listing without an output, and a movement with JSON alone leaves
    // through movimiento(), so there is nothing to write here.
    case OpcionesLote::Salida::Ninguna:
        break;
    }
    return kBien;
}

int EjecucionLote::movimiento()
{
    TDtmNmRiret& dm = *ModuloNmRiret::DtmNmRiret();
    Op::SolicitudMovimiento solicitud;
    solicitud.empresa = ModuloNmRiret::Sesion()->gSmEmpresaActual;
    solicitud.hasta = textoFecha(o_.hasta);
    solicitud.meses = o_.meses;
    solicitud.titulo = o_.titulo;
    const bool conReporte = o_.salida == OpcionesLote::Salida::Reporte;
    // Without a report the operation only computes the figures, which reach the user through the
    // JSON summary; the path then stays empty.
    const QString archivo = conReporte ? QFileInfo(o_.archivo).absoluteFilePath() : QString();
    solicitud.formato = o_.formatoReporte;
    solicitud.archivo = archivo;
    // A company without contracts has no movement to write: nothing stands for it.
    solicitud.exigirContratos = true;
    const Op::ResultadoMovimiento r =
        conReporte ? Op::ExportarMovimiento(dm, solicitud) : Op::Movimiento(dm, solicitud);
    // Figures are kept for a company without contracts as well. After any other failure
    // movimiento_ stays unset and resultado leaves that key out.
    if (r.Ok() || r.falla == Op::Falla::SinRegistros) {
        movimiento_ = MovimientoJson(r.figuras);
        // first() needs a list with at least one element; with no months the date stays null.
        if (!r.figuras.meses.isEmpty())
            desdeMovimiento_ = r.figuras.meses.first().mes;
    }
    resumen_.archivos << r.archivos;
    const int codigo = SalidaMovimiento(r);
    if (codigo == kVacia) {
        resumen_.vacia = true;
        avisar(conReporte ? QStringLiteral("%1; no se escribió %2")
                                .arg(enUnaLinea(r.figuras.mensaje), archivo)
                          : enUnaLinea(r.figuras.mensaje));
        return kVacia;
    }
    if (codigo != kBien)
        return fallar(codigo,
                      conReporte
                          ? QStringLiteral("no fue posible escribir el reporte %1").arg(archivo)
                          : QStringLiteral("no fue posible calcular el movimiento"),
                      r);
    return kBien;
}

// Writes the flat file and then judges the result in a fixed order: empty, failed, stopped, rows
// with errors. Each case returns, so a stopped run does not go on to the error report even if rows
// had failed.
int EjecucionLote::escribirPlano(TDtmNmRiret& dm)
{
    const QString archivo = QFileInfo(o_.archivo).absoluteFilePath();
    // Lives on this stack frame because the request holds only its address, and GenerarPlano calls
    // it for as long as it runs.
    AvanceLote avance(!o_.silencioso);
    Op::SolicitudPlano solicitud;
    solicitud.cabezaCierre = o_.cabezaCierre;
    solicitud.archivo = archivo;
    solicitud.observador = &avance;
    const Op::ResultadoArchivoPlano r = Op::GenerarPlano(dm, solicitud);
    resumen_.Plano(r);
    const int codigo = SalidaPlano(r);
    if (codigo == kVacia)
        return vacia(archivo);
    // Ok() is asked here and not codigo, because a stop or failed rows can give a code other than
    // kBien while the file itself was written; the branches below tell those cases.
    if (!r.Ok())
        return fallar(
            codigo, QStringLiteral("no fue posible escribir el archivo plano %1").arg(archivo), r);
    // A stop counts only when it left rows out; one that came after the last row changed
    // nothing.
    if (r.plano.detenido) {
        avisar(QStringLiteral("proceso detenido después de %1 contratos; %2 tiene los contratos "
                              "escritos hasta allí")
                   .arg(avance.Hechos())
                   .arg(archivo));
        return codigo;
    }
    if (codigo != kConErrores)
        return codigo;
    avisar(QStringLiteral("%1 contratos no se pudieron escribir; están en el registro de errores")
               .arg(r.plano.errores));
    // If the PDF cannot be written the code rises from kConErrores to kFalla, though the flat file
    // stays. The summary keeps the message about the rows, which came first; the one about the PDF
    // goes to standard error only.
    if (!o_.errores.isEmpty()) {
        const QString pdf = QFileInfo(o_.errores).absoluteFilePath();
        const Op::ResultadoErrores e = Op::ReporteErrores(dm, {QStringLiteral("pdf"), pdf});
        if (!e.Ok())
            return fallar(
                kFalla, QStringLiteral("no fue posible escribir el reporte de errores %1").arg(pdf),
                e);
        resumen_.archivos << e.archivos;
    }
    return codigo;
}

QJsonObject EjecucionLote::resultado() const
{
    QJsonObject json = resumen_.Json();
    json.insert(QStringLiteral("empresa"), o_.empresa);
    json.insert(QStringLiteral("desde"), o_.desde.toString(Qt::ISODate));
    json.insert(QStringLiteral("hasta"), o_.hasta.toString(Qt::ISODate));
    json.insert(QStringLiteral("tipo"), textoTipo(o_.tipo));
    json.insert(QStringLiteral("archivo"), QFileInfo(o_.archivo).absoluteFilePath());
    json.insert(QStringLiteral("segundos"), double(reloj_.elapsed()) / 1000.0);
    if (o_.tipo == 2) {
        // insert replaces a key that is already there, so the movement's first month takes the
        // place of the --desde date put in above.
        json.insert(QStringLiteral("desde"), desdeMovimiento_.toString(Qt::ISODate));
        json.insert(QStringLiteral("meses"), o_.meses);
        if (movimiento_)
            json.insert(QStringLiteral("movimiento"), *movimiento_);
    }
    if (!motivo_.isEmpty())
        json.insert(QStringLiteral("motivo"), motivo_);
    return json;
}

// Qt's own notices (a missing runtime folder, what the offscreen platform cannot do) are not
// the command's messages; they show only with ZENTAR_DEPURAR set.
void avisosDeQt(QtMsgType tipo, const QMessageLogContext&, const QString& texto)
{
    // Critical and fatal notices always show. Qt ends the process after a fatal one, so this is
    // the last chance to print it.
    if (tipo == QtFatalMsg || tipo == QtCriticalMsg || qEnvironmentVariableIsSet("ZENTAR_DEPURAR"))
        std::fprintf(stderr, "%s\n", qUtf8Printable(texto));
}

int ejecutar(int argc, char** argv)
{
    QStringList argumentos;
    for (int i = 1; i < argc; ++i)
        argumentos << QString::fromLocal8Bit(argv[i]);
    OpcionesLote o;
    QString error;
    // Read before QApplication exists, so the help, the version and usage errors need no Qt
    // platform.
    if (!LeerOpcionesLote(argumentos, QDate::currentDate(), &o, &error)) {
        decir(error + QStringLiteral("; vea znmriret-batch --help"));
        return kUso;
    }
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
    // Installed before QApplication is built, so that the notices of its start-up pass through the
    // filter too.
    qInstallMessageHandler(avisosDeQt);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("znmriret-batch"));
    QApplication::setApplicationVersion(QStringLiteral(ZENTAR_VERSION));
    auto dialogos = std::make_unique<DialogosLote>();
    // The reference is taken before the move: dialogos is null afterwards, while the object lives
    // on in DialogService. It holds only while that instance is not replaced.
    DialogosLote& d = *dialogos;
    DialogService::setInstance(std::move(dialogos));
    // Declared at this level so the library is still at hand at the end, when the observer is
    // taken off.
    TLibrary errores;
    // A library that does not load, or lacks the function, does not end the run; only the observer
    // is left out.
    if (errores.Load(QStringLiteral("ZOpError.dll")))
        if (auto set =
                reinterpret_cast<ZOpErrorSetObserverProc>(errores.Resolve("ZOpErrorSetObserver")))
            set(&observarError, nullptr);
    // From here on a signal only raises the flag; before this point Ctrl-C still ends the process
    // in the default way.
    std::signal(SIGINT, alInterrumpir);
    std::signal(SIGTERM, alInterrumpir);

    EjecucionLote lote(o, d);
    const int codigo = lote.ejecutar();
    if (o.json && codigo != kUso) {
        const QByteArray json = QJsonDocument(lote.resultado()).toJson(QJsonDocument::Compact);
        std::printf("%s\n", json.constData());
    }
    // The module is unloaded while the observer is still in place, so an error raised on the way
    // out opens no dialog either.
    ModuloNmRiret::Descargar();
    if (auto set =
            reinterpret_cast<ZOpErrorSetObserverProc>(errores.Resolve("ZOpErrorSetObserver")))
        set(nullptr, nullptr);
    return codigo;
}

} // namespace

// The outer limit for exceptions: one that left main would end the process through std::terminate,
// with no message of ours and no exit code from the list.
int EjecutarLote(int argc, char** argv)
{
    try {
        return ejecutar(argc, argv);
    } catch (const std::exception& e) {
        decir(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        decir(QStringLiteral("falla inesperada"));
    }
    return kFalla;
}
