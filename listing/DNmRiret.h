// TDtmNmRiret: the data module of the hires and terminations listing. It owns the listing's
// remote datasets: the selection of employment contracts (QryNmRiret) with its derived name,
// cost-centre, termination-reason and residence fields; the lookups they are derived from
// (employees, cost centres and termination reasons of the current company, municipalities and
// departments), fetched once per company and searched in memory through their indexes; the
// company records; the contract variables of the flat file. It builds the selection statement
// for the report type and the company's country, counts the period movement, tells the form the
// selection's record count and stamps the audit fields. It also holds the printer of the
// reports, and writes the flat file of the selection (DNmRiret_plano.cpp) under the
// module's progress window. It owns no widget and shows no dialog: the form does both.
//
// One instance lives from the module's load to its unload (Instancia()). None of its datasets
// sends rows back to the server.
#pragma once

#include "platform/core/tdatetime.h"
#include "platform/core/variant.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class MemoryReportSource;
class QPrinter;
class Report;
struct MovimientoPersonal;
class ReportDataSource;
class TClientDataSet;
class Variant;
class SClientDataSet;
class SesionModulo;
class SDCOMConnection;
class TDataSet;
class TDtmGnLibre;
class TParams;
class TFrmInfoP50;
class ObservadorProceso;
class TZSDBQbe;

class TDtmNmRiret : public QObject
{
    Q_OBJECT

public:
    // Reads the session's current company and user; the session outlives the data module.
    explicit TDtmNmRiret(const SesionModulo& sesion, QObject* owner = nullptr);
    ~TDtmNmRiret() override;

    // The module's one data module, or nullptr outside a load.
    static TDtmNmRiret* Instancia();

    // --- Datasets
    std::unique_ptr<SClientDataSet> QryNmRiret;
    std::unique_ptr<SClientDataSet> QryBiEmple;
    std::unique_ptr<SClientDataSet> QryGnCcost;
    std::unique_ptr<SClientDataSet> QryNmMdeja;
    std::unique_ptr<SClientDataSet> QryGnMpio;
    std::unique_ptr<SClientDataSet> QryGnDpto;
    std::unique_ptr<SClientDataSet> QryGnEmpre;
    std::unique_ptr<SClientDataSet> QrGnEmpre;
    std::unique_ptr<SClientDataSet> QryNmDecon;

    // Every dataset names this connection (the form's).
    void SetConexion(SDCOMConnection* conexion);
    // The record of a company, with the fields of QryGnEmpre and on its connection, open: the
    // letterhead of a report of a company other than the current one.
    std::unique_ptr<SClientDataSet> AbrirEmpresa(std::int16_t empresa) const;
    // The general library data module (session user for the audit stamps).
    TDtmGnLibre* DtmGnLibre = nullptr;

    // --- State
    TDateTime gDtFecDesde;
    TDateTime gDtFecHasta;
    TDateTime gDtFecInic;
    TDateTime gDtFecFina;
    // The designed statements of QryBiEmple, QryGnCcost and QryNmMdeja, in this order.
    QStringList gLsSentencias;
    // Period movement counts (32 bits: a company may hold more than 32,767 contracts).
    std::int32_t gInTotEmplPer = 0;
    std::int32_t gInRetirosPer = 0;
    std::int32_t gInIngresosPer = 0;

    // --- Operations
    void GuardarSentencias();
    // Leaves each lookup open for the company (0: every company's rows), each matched by
    // position with the kept statements.
    void AbrirBusquedasEmpresa(const QList<SClientDataSet*>& busquedas, std::int16_t empresa);
    static QString QuitarCondicionEmpresa(const QString& sentencia);
    // The employees' statement (designed) narrowed to the employees of the selection of that
    // country and report type: its own condition, so the lookup reads the rows the selection
    // needs instead of every employee of the company.
    static QString SentenciaEmpleadosSeleccion(const QString& disenada, bool pais6,
                                               int tipoReporte);
    // The employees' statement (designed) narrowed to the codes of :codigos: :cantidad codes
    // of :ancho characters each, right-aligned (SQLite).
    static QString SentenciaEmpleadosCodigos(const QString& disenada);
    // The distinct employee codes of a field of the selection, ascending, as that text (ancho:
    // the characters of each); empty when there is none or one is not a whole number of up to
    // 15 digits.
    static QByteArray CodigosEmpleados(TDataSet& seleccion, int campo, int& ancho);
    // The selection statement for the country of the company and the report type (0 standard,
    // 1 division and cost centre).
    static QString SentenciaSeleccion(bool pais6, int tipoReporte);
    // Country code of the current company's record (0 when none is open).
    std::int16_t PaisEmpresa() const;
    // Builds, parametrises and opens the selection. Empty date texts become "0" (the zero
    // date) in both boxes. Raises "Fecha Desde debe ser menor o igual que Fecha Hasta" and
    // leaves the selection as it was when the range is out of order.
    void DBQbe1SetupParametros(QString& fecDesde, QString& fecHasta, int tipoReporte,
                               std::int16_t empresa);
    // The derived fields of the row being computed.
    void QryNmRiretCalcFields(TDataSet& dataset);
    void ContarMovimientoPeriodo();
    static QString TextoCantidadRegistros(int registros);

    // --- Flat file of the selection
    // What the next run writes: the layout ("Cabeza y Cierre": fixed records with header and
    // closing; otherwise comma-separated fields) and the file; the form sets both before each
    // run, and a run takes them once, when it starts.
    bool gBoCabezaCierre = false;
    QString gStArchivoPlano;
    // The progress window the run drives (the module's one instance).
    QPointer<TFrmInfoP50> FrmInfoP50;
    // Where the run reads today's date (the system's unless a test sets its own).
    std::function<TDateTime()> RelojPlano;
    // How often the progress window is refreshed during a run, in milliseconds: enough for
    // the eye, far less often than rows are written.
    int gInRefrescoPlano = 40;
    // True while a run is under way (runs are not re-entrant).
    bool PlanoEnCurso() const { return planoEnCurso_; }
    // What the last run did: the selection's contracts, the lines written for them (header and
    // closing record apart), the rows that failed, and whether the user's stop left rows out (a
    // stop seen after the last row is a normal end).
    struct ResultadoPlano
    {
        int seleccionados = 0;
        int escritos = 0;
        int errores = 0;
        bool detenido = false;
    };
    const ResultadoPlano& UltimoPlano() const { return ultimoPlano_; }
    // Writes the open selection to gStArchivoPlano under the progress window. Opens the error
    // log first; a failing row is logged and left out, and the run goes on. The file appears
    // under its name only when the run ends, normally or by the user's stop; after any other
    // failure the error passes out and a former file of that name is left as it was.
    void GenerarPlano();
    // The same run watched by another observer (the batch command's progress).
    void GenerarPlano(ObservadorProceso& observador);
    // A fixed-layout field of exactly pSmLong characters: a longer text keeps its first
    // characters; a shorter one is filled with pChRelleno ("1" for a blank) on the left
    // (pChJust "D") or on the right ("I"); any other justification gives an empty text.
    static QString VerificarLongitud(std::int16_t pSmLong, const QString& pStCad,
                                     const QString& pStTrunc, QChar pChRelleno, QChar pChJust);
    // pSmLongitud copies of the character ("1" stands for a blank); empty for 0 or less.
    static QString CadChrIgual(QChar pChCaracter, std::int16_t pSmLongitud);
    // A comma-separated field: the value as text (Empty and Null give an empty text),
    // left-aligned, blanks on the right, cut to the width keeping its first characters.
    static QString AjustarCampo(std::int16_t pSmAncho, const Variant& pVaValor);
    // Appends the value as text, then the separator "," unless pBoSinSeparador.
    static void AgregarCampo(QString& pStLinea, const Variant& pVaValor, bool pBoSinSeparador);

    // --- Summary by residence division and cost centre (DNmRiret_resumen.cpp)
    // CdsNmRiret in the order of COD_DPTO;COD_MPIO;COD_CCOS; CdsCCostos in the order in which
    // its cost centres first appear in the selection. Both open and empty from creation.
    std::unique_ptr<TClientDataSet> CdsNmRiret;
    std::unique_ptr<TClientDataSet> CdsCCostos;
    void ProcesarDptoyCcostos();
    void InsertarDptoyCcostos();
    void ProcesarCcostos();

    // --- Reports (DNmRiret_reportes.cpp)
    // The texts of the form's boxes that the reports print, handed over before each showing.
    QString gStTextoTitulo;
    QString gStTextoDesde;
    QString gStTextoHasta;
    std::unique_ptr<Report> frxRptNmRiret;
    std::unique_ptr<Report> frxRptNmRiretPer;
    std::unique_ptr<Report> frxRptNmReretDivCc;
    bool frxRptNmRiretGetValue(const QString& nombre, Variant& valor) const;
    bool frxRptNmRiretPerGetValue(const QString& nombre, Variant& valor) const;
    bool frxRptNmReretDivCcGetValue(const QString& nombre, Variant& valor) const;
    // The staff movement ("Movimiento de Personal"): its chart and tables over the figures
    // given, which it keeps until the next call.
    std::unique_ptr<Report> frxRptNmMovimiento;
    Report* ReporteMovimiento(const MovimientoPersonal& figuras, const QString& titulo);
    bool frxRptNmMovimientoGetValue(const QString& nombre, Variant& valor) const;
    // The four reports, each with its value handler and script handlers, as the form shows them.
    QList<Report*> Reportes() const;

    // The printer of the listing's reports, which the page set-up changes; made when first
    // asked for (making one loads the printing support).
    QPrinter* Impresora() const;

    // Reads a date text of the boxes as a date-time ("0" is the zero date).
    static TDateTime LeerFecha(const QString& texto);
    // The source column of each data field of QryNmRiret, for the selection component.
    static QList<QPair<QString, QString>> OrigenesSeleccion();
    // The data fields of QryNmRiret kept out of the selection.
    static QStringList CamposExcluidosSeleccion();
    // The session the data module reads (current company, user, access).
    const SesionModulo& Sesion() const { return sesion_; }

signals:
    // The selection opened or closed: its number of rows (0 when closed).
    void CantidadRegistrosCambiada(int registros);

private:
    // The employees' lookup of the current selection: its statement and parameters (empty: the
    // designed statement) and the company they were made for.
    QString empleadosSeleccion_;
    std::unique_ptr<TParams> empleadosParametros_;
    std::int16_t empleadosEmpresa_ = 0;
    void prepararEmpleados(SClientDataSet& ds, std::int16_t empresa);
    void empleadosPorCondicion(SClientDataSet& ds);

    struct Campos;
    void crearDatasets();
    void crearResumenes();
    void crearReportes();
    void mostrarCantidad();
    void sellarAuditoria(TDataSet& dataset, const QString& operacion);

    const SesionModulo& sesion_;
    struct Plano;
    // Opens the company's lookups for the current company, as the derived fields need them.
    void abrirBusquedas();
    void leerFila(Plano& p, int fila);
    void leerVariables(Plano& p);
    QString lineaFija(Plano& p);
    QString lineaSeparada(Plano& p, const QString& nombreCompleto);
    // The comma-separated layout puts its separator after every field.
    static constexpr bool kCamposSeparados = true;

    mutable std::unique_ptr<QPrinter> impresora_;
    bool planoEnCurso_ = false;
    ResultadoPlano ultimoPlano_;
    std::unique_ptr<Campos> c_;
    std::vector<std::unique_ptr<ReportDataSource>> fuentes_;
    // The staff movement's rows for its report: months, cost centres, departments.
    std::unique_ptr<MemoryReportSource> movMeses_, movCentros_, movDptos_;
    std::unique_ptr<MovimientoPersonal> movimiento_;
    QString movTitulo_;
};
