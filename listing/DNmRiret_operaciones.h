// The listing's work as operations over its data module: a request value in, a result value
// out. The selection (company, dates, report type, conditions and order), the report of the
// selection (ready for the preview, or exported to a file), the flat file in either layout, the
// text export of the selection and the error report of the last flat file.
//
// An operation needs no widget and shows no dialog. The form calls them and builds its messages
// from their results; the batch command calls the same ones and builds its exit code and its
// summary from the same results. A failure never leaves an operation as a raised error: it comes
// back in the result as its kind, its reason in the clerk's words (the error's own message) and
// the error itself, which the form hands to the error display as it always showed it. Progress
// goes to an observer (ObservadorProceso): the progress window, or the batch's standard error.
//
// To add a piece of work (a new flat-file layout, a new export): a request and a result here,
// the work in the data module, and one call from the form and one from the batch.
#pragma once

#include "listing/DNmRiret.h"
#include "listing/DNmRiret_movimiento.h"
#include "platform/ui/zsdbqbeseleccion.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <exception>
#include <optional>

class ObservadorProceso;
class Report;

namespace OperacionesNmRiret {

enum class Falla
{
    Ninguna,
    // There is no open selection with contracts to print or to write.
    SinRegistros,
    // A value of the request cannot be read, or names a field the selection does not offer.
    Entrada,
    // A file could not be written (its reason names it); a former file of its name is intact.
    Archivo,
    // Anything else: the server, the database, the template.
    Otra
};

struct Resultado
{
    Falla falla = Falla::Ninguna;
    // The reason of a failure in the clerk's words (empty when none).
    QString motivo;
    // The failure itself, for the error display.
    std::exception_ptr error;

    bool Ok() const { return falla == Falla::Ninguna; }
    // Raises the failure again (nothing when there is none or it carries no error).
    void Relanzar() const;
};

// --- Selection

struct SolicitudSeleccion
{
    std::int16_t empresa = 0;
    // The dates as the boxes hold them, in the session's short date format.
    QString desde;
    QString hasta;
    // 0 standard, 1 division and cost centre.
    int tipoReporte = 0;
    // The conditions and order over the fields the selection offers (CamposSeleccion); or, when
    // texto is set, the text the selection component built already (its extra condition in it).
    QList<TQbeCondicion> condiciones;
    QList<TQbeOrden> ordenes;
    std::optional<TQbeTexto> texto;
};

struct ResultadoSeleccion : Resultado
{
    // The contracts selected (0 when the selection did not open).
    int registros = 0;
    // The date texts as the selection left them ("0" for an empty one).
    QString desde;
    QString hasta;
};

// The fields a condition or an order may name, by the session's access.
QList<TQbeCampo> CamposSeleccion(const TDtmNmRiret& dm);
ResultadoSeleccion Seleccionar(TDtmNmRiret& dm, const SolicitudSeleccion& solicitud);

// --- Reports

struct SolicitudReporte
{
    // The texts the report prints: the title and the dates as the boxes hold them.
    QString titulo;
    QString desde;
    QString hasta;
    int tipoReporte = 0;
    // For an export: "pdf", "rtf", "xlsx" or "bmp", and the file.
    QString formato;
    QString archivo;
    // An open selection without contracts is SinRegistros and nothing is prepared (the batch
    // writes nothing for it); otherwise it prints its headers and zero totals, as the form
    // shows it.
    bool exigirRegistros = false;
};

struct ResultadoReporte : Resultado
{
    // The report of the selection: the period movement for a company of country 6, the summary
    // by division and cost centre, or the standard one; its figures computed.
    Report* reporte = nullptr;
    int paginas = 0;
    // The files an export wrote.
    QStringList archivos;
};

// The report chosen for the selection with its figures computed, ready for the preview.
ResultadoReporte PrepararReporte(TDtmNmRiret& dm, const SolicitudReporte& solicitud);
// The same report prepared and exported to the request's file.
ResultadoReporte ExportarReporte(TDtmNmRiret& dm, const SolicitudReporte& solicitud);

// --- Flat file

struct SolicitudPlano
{
    // Fixed records with header and closing; otherwise comma-separated fields.
    bool cabezaCierre = false;
    QString archivo;
    // Who watches the run; nullptr: the module's progress window.
    ObservadorProceso* observador = nullptr;
};

struct ResultadoArchivoPlano : Resultado
{
    TDtmNmRiret::ResultadoPlano plano;
    // Rows failed and were logged (their error report can be made).
    bool conErrores = false;
    QStringList archivos;
};

ResultadoArchivoPlano GenerarPlano(TDtmNmRiret& dm, const SolicitudPlano& solicitud);
// The form's message at the end of a run that wrote its file.
QString MensajeFinPlano(const ResultadoArchivoPlano& resultado, bool cabezaCierre);

// --- Text export

struct SolicitudTexto
{
    QString archivo;
    // Field names in upper case (the selection component's setting).
    bool mayusculas = false;
};

struct ResultadoTexto : Resultado
{
    int escritos = 0;
    QStringList archivos;
};

ResultadoTexto ExportarTexto(TDtmNmRiret& dm, const SolicitudTexto& solicitud);

// --- Error report of the last flat file

struct SolicitudErrores
{
    // Empty: ready for the preview. Otherwise exported in that format to the file.
    QString formato;
    QString archivo;
};

struct ResultadoErrores : Resultado
{
    QStringList archivos;
};

ResultadoErrores ReporteErrores(TDtmNmRiret& dm, const SolicitudErrores& solicitud);

// --- Staff movement

struct SolicitudMovimiento
{
    std::int16_t empresa = 0;
    // Fecha Hasta as the box holds it: the span ends with its month.
    QString hasta;
    // 12 or 24 months.
    int meses = 12;
    // By cost centre and by department of residence.
    bool desgloses = true;
    // For the report: the title it prints, and for an export "pdf", "rtf", "xlsx" or "bmp" and
    // the file.
    QString titulo;
    QString formato;
    QString archivo;
    // A company without contracts is SinRegistros for the report and nothing is written (the
    // batch); otherwise its report shows the empty chart and the message, as the form does.
    bool exigirContratos = false;
};

struct ResultadoMovimiento : Resultado
{
    // The figures (a company without contracts: zero months and its message in mensaje). A span
    // that ends before the company's first contract is an Entrada failure naming that contract.
    MovimientoPersonal figuras;
    // The report "Movimiento de Personal" with the figures, ready for the preview; the pages
    // and files of an export.
    Report* reporte = nullptr;
    int paginas = 0;
    QStringList archivos;
};

// The figures of the span.
ResultadoMovimiento Movimiento(TDtmNmRiret& dm, const SolicitudMovimiento& solicitud);
// The figures and their report, ready for the preview.
ResultadoMovimiento PrepararMovimiento(TDtmNmRiret& dm, const SolicitudMovimiento& solicitud);
// The same report prepared and exported to the request's file.
ResultadoMovimiento ExportarMovimiento(TDtmNmRiret& dm, const SolicitudMovimiento& solicitud);

} // namespace OperacionesNmRiret
