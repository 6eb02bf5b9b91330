// The listing's operations (see DNmRiret_operaciones.h): each one checks its request, runs the
// data module's work and folds what it raised into its result.
#include "listing/DNmRiret_operaciones.h"

#include "library/UGnLibre.h"
#include "platform/core/dateformat.h"
#include "platform/core/exceptions.h"
#include "platform/core/formatsettings.h"
#include "platform/remote/sclientdataset.h"
#include "platform/report/report.h"
#include "platform/report/reportexportfiles.h"
#include "report_form/exportaciontexto.h"
#include "report_form/sesionmodulo.h"

#include <QFileInfo>

#include <functional>
#include <memory>
#include <new>

namespace OperacionesNmRiret {

namespace {

// Worded exactly as the refusal the data module's own GenerarPlano raises, so the clerk reads the
// same text whichever check stops the run.
const QString kSinRegistros = QStringLiteral("No existen registros seleccionados para procesar");

// Must be called from inside a catch handler: std::current_exception() is null anywhere else, and
// Relanzar would then have nothing to raise. The stored pointer keeps the exception's own type,
// which the message text alone would lose.
void fallar(Resultado& r, Falla falla, const QString& motivo)
{
    r.falla = falla;
    r.motivo = motivo;
    r.error = std::current_exception();
}

// Runs work; what it raises becomes the result's failure.
void capturar(Resultado& r, const std::function<void()>& work)
{
    // The handlers run from the specific to the general. With the Exception handler first, an
    // unreadable date would come back as Otra instead of Entrada, and a file that cannot be
    // written as Otra instead of Archivo.
    try {
        work();
    } catch (const EConvertError& e) {
        fallar(r, Falla::Entrada, e.Message());
    } catch (const EInOutError& e) {
        fallar(r, Falla::Archivo, e.Message());
    } catch (const Exception& e) {
        fallar(r, Falla::Otra, e.Message());
    } catch (const std::bad_alloc&) {
        // The temporary EOutOfMemory only lends its wording; the error kept in the result is still
        // the std::bad_alloc being handled.
        fallar(r, Falla::Otra, EOutOfMemory().Message());
    } catch (const std::exception& e) {
        fallar(r, Falla::Otra, QString::fromLocal8Bit(e.what()));
    } catch (...) {
        fallar(r, Falla::Otra, QStringLiteral("Error desconocido"));
    }
}

// Records the failure without raising, so a caller inside capturar has to return right after it or
// the work would go on. The null error marks a refusal rather than an exception.
void sinRegistros(Resultado& r, const QString& motivo)
{
    r.falla = Falla::SinRegistros;
    r.motivo = motivo;
    r.error = nullptr;
}

// Active comes first, so a closed data set is not asked whether it is empty.
bool haySeleccion(const TDtmNmRiret& dm)
{
    const SClientDataSet& q = *dm.QryNmRiret;
    return q.Active() && !q.IsEmpty();
}

// A relative name is resolved against the process's current folder at the time of the call.
QString absoluta(const QString& archivo)
{
    return QFileInfo(archivo).absoluteFilePath();
}

} // namespace

// Returning from here does not prove success: a SinRegistros result has no error to raise, so
// callers still need Ok().
void Resultado::Relanzar() const
{
    if (error)
        std::rethrow_exception(error);
}

// ---------------------------------------------------------------- selection

QList<TQbeCampo> CamposSeleccion(const TDtmNmRiret& dm)
{
    QHash<QString, QString> origenes;
    for (const auto& [campo, columna] : TDtmNmRiret::OrigenesSeleccion())
        origenes.insert(campo, columna);
    return CamposSeleccionables(*dm.QryNmRiret, origenes, TDtmNmRiret::CamposExcluidosSeleccion(),
                                dm.Sesion().gBoAccesoTotal);
}

ResultadoSeleccion Seleccionar(TDtmNmRiret& dm, const SolicitudSeleccion& solicitud)
{
    ResultadoSeleccion r;
    r.desde = solicitud.desde;
    r.hasta = solicitud.hasta;
    // Taken before any work, so that the comparison after capturar can tell a request refused
    // early from one that had already replaced the contents.
    const std::uint64_t antes = dm.QryNmRiret->ContentVersion();
    capturar(r, [&] {
        // A ready-made text wins, and condiciones and ordenes are then ignored. Building the text
        // inside capturar turns an error raised for a bad condition into a failure of the result.
        const TQbeTexto texto = solicitud.texto
                                    ? *solicitud.texto
                                    : ConstruirSeleccion(CamposSeleccion(dm), solicitud.condiciones,
                                                         solicitud.ordenes, QString());
        // The set-up builds the whole statement every time: no former text to give back.
        QString base;
        AbrirConSeleccion(*dm.QryNmRiret, texto, base, [&] {
            // The result's copies of the dates are passed, not the request's, because the set-up
            // may rewrite them and the caller reads them back from the result.
            dm.DBQbe1SetupParametros(r.desde, r.hasta, solicitud.tipoReporte, solicitud.empresa);
        });
    });
    // A selection that failed once it had opened (the server lost while its lookups were read,
    // say) is closed: rows without their derived fields would look like a selection made. One
    // refused before it opened leaves the former selection as it was.
    if (!r.Ok() && dm.QryNmRiret->ContentVersion() != antes)
        dm.QryNmRiret->Close();
    // Counts whatever is open now. After a request refused before opening, that can be the former
    // selection, so the count has to be read together with Ok().
    r.registros = dm.QryNmRiret->Active() ? dm.QryNmRiret->RecordCount() : 0;
    return r;
}

// ---------------------------------------------------------------- reports

ResultadoReporte PrepararReporte(TDtmNmRiret& dm, const SolicitudReporte& solicitud)
{
    ResultadoReporte r;
    capturar(r, [&] {
        TDateTime f;
        if (!TryStrToDate(solicitud.desde, f, FormatSettings()))
            throw EConvertError(QStringLiteral("Fecha Desde no se encuentra en formato válido"));
        dm.gDtFecDesde = f;
        if (!TryStrToDate(solicitud.hasta, f, FormatSettings()))
            throw EConvertError(QStringLiteral("Fecha Hasta no se encuentra en formato válido"));
        dm.gDtFecHasta = f;
        // A closed selection (a date or the flat-file option changed since) has nothing to
        // print.
        if (!dm.QryNmRiret->Active() || (solicitud.exigirRegistros && !haySeleccion(dm))) {
            sinRegistros(r, kSinRegistros);
            return;
        }
        // Set only once the selection has been accepted, so a SinRegistros result leaves the
        // previous title and date texts in the module.
        dm.gStTextoTitulo = solicitud.titulo;
        dm.gStTextoDesde = solicitud.desde;
        dm.gStTextoHasta = solicitud.hasta;
        // The country is tested before the report type: a company of country 6 gets the period
        // report even with tipoReporte 1, and the division and cost centre figures are not
        // computed for it.
        if (dm.PaisEmpresa() == 6) {
            dm.ContarMovimientoPeriodo();
            // The data module keeps ownership; the result only borrows the pointer and must not be
            // used after the module is gone.
            r.reporte = dm.frxRptNmRiretPer.get();
        } else if (solicitud.tipoReporte == 1) {
            dm.ProcesarDptoyCcostos();
            dm.ProcesarCcostos();
            r.reporte = dm.frxRptNmReretDivCc.get();
        } else {
            // Any type other than 1 ends here, so 0 and an unexpected 2 both give the standard
            // report.
            r.reporte = dm.frxRptNmRiret.get();
        }
    });
    return r;
}

ResultadoReporte ExportarReporte(TDtmNmRiret& dm, const SolicitudReporte& solicitud)
{
    ResultadoReporte r = PrepararReporte(dm, solicitud);
    // Past this point reporte is set, since each path of PrepararReporte that leaves it null also
    // records a failure.
    if (!r.Ok())
        return r;
    capturar(r, [&] {
        r.archivos = r.reporte->exportTo(solicitud.formato, solicitud.archivo, {}, &r.paginas);
    });
    return r;
}

// ---------------------------------------------------------------- flat file

ResultadoArchivoPlano GenerarPlano(TDtmNmRiret& dm, const SolicitudPlano& solicitud)
{
    ResultadoArchivoPlano r;
    capturar(r, [&] {
        // The module refuses an empty selection too, but with a plain Exception, which capturar
        // would class as Otra. Testing here gives SinRegistros instead.
        if (!haySeleccion(dm)) {
            sinRegistros(r, kSinRegistros);
            return;
        }
        // The layout and file name travel through module members, so both must be set before the
        // run, which copies them as it starts.
        dm.gBoCabezaCierre = solicitud.cabezaCierre;
        dm.gStArchivoPlano = solicitud.archivo;
        // Without an observer the module looks for its own progress window and raises if there is
        // none, so a caller without windows has to supply one.
        if (solicitud.observador)
            dm.GenerarPlano(*solicitud.observador);
        else
            dm.GenerarPlano();
        // Reached also when the user stops the run, because a stopped run still puts its file in
        // place and returns normally.
        r.archivos = {absoluta(solicitud.archivo)};
    });
    // Read outside capturar, so a run that raised part way still reports how many contracts it had
    // selected and how many rows failed.
    r.plano = dm.UltimoPlano();
    // A run that failed left no file: none of its lines reached the chosen name.
    if (!r.Ok())
        r.plano.escritos = 0;
    r.conErrores = dm.DtmGnLibre && dm.DtmGnLibre->gBoIndErro;
    return r;
}

QString MensajeFinPlano(const ResultadoArchivoPlano& r, bool cabezaCierre)
{
    // A run stopped after 40 of 100 contracts, one of which failed, has 39 written: the text says
    // 39 of 100 and then mentions 1 error.
    if (!r.plano.detenido)
        return r.conErrores ? QStringLiteral("Proceso Terminado con Errores. Por Favor Verifique")
                            : QStringLiteral("Proceso Terminado Exitosamente");
    // A file stopped part way must not read as complete: it says how much of the selection
    // it holds.
    QString m = QStringLiteral("Proceso Detenido por el Usuario. El archivo tiene %1 de %2 "
                               "contratos.")
                    .arg(r.plano.escritos)
                    .arg(r.plano.seleccionados);
    // The closing record holds the selection's count plus 2, for the header and the closing
    // itself: with 100 contracts selected it says 102 even if only 39 were written.
    if (cabezaCierre)
        m += QStringLiteral(" El registro de cierre cuenta toda la selección.");
    if (r.conErrores)
        m += r.plano.errores == 1 ? QStringLiteral(" Se registró 1 error. Por Favor Verifique")
                                  : QStringLiteral(" Se registraron %1 errores. Por Favor "
                                                   "Verifique")
                                        .arg(r.plano.errores);
    return m;
}

// ---------------------------------------------------------------- text export

ResultadoTexto ExportarTexto(TDtmNmRiret& dm, const SolicitudTexto& solicitud)
{
    ResultadoTexto r;
    capturar(r, [&] {
        if (!haySeleccion(dm)) {
            sinRegistros(r, QStringLiteral("No hay registros seleccionados para exportar.\rHaga "
                                           "primero una selección con el botón \"Selección\"."));
            return;
        }
        ExportacionTexto::Escribir(*dm.QryNmRiret, solicitud.archivo, dm.Sesion().gBoAccesoTotal,
                                   solicitud.mayusculas);
        // Set after the writing has returned, so a failed export reports 0.
        r.escritos = dm.QryNmRiret->RecordCount();
        r.archivos = {absoluta(solicitud.archivo)};
    });
    return r;
}

// ---------------------------------------------------------------- error report

ResultadoErrores ReporteErrores(TDtmNmRiret& dm, const SolicitudErrores& solicitud)
{
    ResultadoErrores r;
    capturar(r, [&] {
        TDtmGnLibre* lib = dm.DtmGnLibre;
        if (!lib)
            throw Exception(QStringLiteral("El módulo de datos de la librería no ha sido creado"));
        // The error report of the last run: its log's rows, under the letterhead of the company
        // it ran for, which need not be the current one (the form may have changed company
        // since); the current company's record stays as it is.
        const std::int16_t empresa = lib->gSmCodigoEmpresa;
        SClientDataSet* membrete = dm.QryGnEmpre.get();
        std::unique_ptr<SClientDataSet> otra;
        // The record is read only when there is one. If the log belongs to company 3 and the form
        // now shows company 5, the codes differ and company 3 is opened apart; otherwise the
        // module's own record serves.
        if (!membrete->Active() || membrete->IsEmpty() ||
            membrete->FieldByName(QStringLiteral("cod_empr"))->AsInteger() != empresa) {
            otra = dm.AbrirEmpresa(empresa);
            membrete = otra.get();
        }
        if (solicitud.formato.isEmpty())
            lib->GenerarRptError(lib->gInRmtLogP, membrete, false);
        else
            r.archivos = lib->ExportarRptError(lib->gInRmtLogP, membrete, solicitud.formato,
                                               solicitud.archivo);
    });
    return r;
}

// ---------------------------------------------------------------- staff movement

ResultadoMovimiento Movimiento(TDtmNmRiret& dm, const SolicitudMovimiento& solicitud)
{
    ResultadoMovimiento r;
    capturar(r, [&] {
        TDateTime f;
        if (!TryStrToDate(solicitud.hasta, f, FormatSettings()))
            throw EConvertError(QStringLiteral("Fecha Hasta no se encuentra en formato válido"));
        // CalcularMovimiento refuses other counts as well, but as a general Exception; raising
        // EConvertError first makes the failure an Entrada.
        if (solicitud.meses != 12 && solicitud.meses != 24)
            throw EConvertError(QStringLiteral("El movimiento de personal se calcula por 12 o "
                                               "por 24 meses, no por %1")
                                    .arg(solicitud.meses));
        // Only the month of the date matters: any day of March 2025 with 12 months covers April
        // 2024 to March 2025.
        r.figuras = CalcularMovimiento(dm, solicitud.empresa, DateTimeToQDate(f), solicitud.meses,
                                       solicitud.desgloses);
        if (r.figuras.antesDelPrimero) {
            // This refusal comes back as a flag, not as an exception, so no handler is active and
            // fallar would store a null error. The exception is made by hand to give Relanzar
            // something to raise.
            r.falla = Falla::Entrada;
            r.motivo = r.figuras.mensaje;
            r.error = std::make_exception_ptr(Exception(r.motivo));
        }
    });
    return r;
}

ResultadoMovimiento PrepararMovimiento(TDtmNmRiret& dm, const SolicitudMovimiento& solicitud)
{
    ResultadoMovimiento r = Movimiento(dm, solicitud);
    if (!r.Ok())
        return r;
    // Movimiento treats a company without contracts as a success with zero figures; it becomes a
    // failure only here, when the request asks for it.
    if (solicitud.exigirContratos && r.figuras.sinContratos) {
        sinRegistros(r, r.figuras.mensaje);
        return r;
    }
    // A second capturar keeps the figures already in the result even if building the report fails.
    capturar(r, [&] { r.reporte = dm.ReporteMovimiento(r.figuras, solicitud.titulo); });
    return r;
}

ResultadoMovimiento ExportarMovimiento(TDtmNmRiret& dm, const SolicitudMovimiento& solicitud)
{
    ResultadoMovimiento r = PrepararMovimiento(dm, solicitud);
    if (!r.Ok())
        return r;
    capturar(r, [&] {
        // Prepared once, so the page count and the exported files come from the same pages.
        const PreparedReport paginas = r.reporte->prepare();
        r.paginas = paginas.pageCount();
        r.archivos = exportReportFiles(paginas, solicitud.formato, solicitud.archivo);
    });
    return r;
}

} // namespace OperacionesNmRiret
