// The error report RptErrores of the general library: its template (a resource of the library),
// the value handler that answers the report's text variables, and GenerarRptError, which
// reads the run's log rows through the application server and shows the report with the
// client's error list and the log under the company's letterhead.
#include "library/UGnLibre.h"
#include "platform/core/exceptions.h"
#include "platform/data/clientdataset.h"
#include "platform/preview/previewwindow.h"
#include "platform/remote/sclientdataset.h"
#include "platform/report/datasetreportsource.h"
#include "platform/report/report.h"
#include "platform/report/reportexportfiles.h"

// Loads a report template, feeds it one session's log rows and hands it to a callback that shows
// or exports it. prepararRptErrores has to run first, since it loads the template, installs the
// value handler and creates the parameters that conRptError looks up by name. GenerarRptError and
// ExportarRptError both go through conRptError and differ only in the callback they pass. The
// company dataset stays the caller's and is linked only until that callback returns or throws.
static void initLibraryResources()
{
    static bool done = [] {
        // The macro declares an external function, so it must be expanded outside any namespace.
        // It registers resources that a static library's linking could otherwise drop, which would
        // leave the template path unresolved.
        Q_INIT_RESOURCE(library);
        return true;
    }();
    (void)done;
}

namespace {

const char* const kPlantilla = ":/library/reportes/RptErrores.json";

} // namespace

void TDtmGnLibre::prepararRptErrores()
{
    initLibraryResources();
    ReportLoadError error;
    if (!RptErrores->loadFromFile(QString::fromLatin1(kPlantilla), error))
        throw Exception(
            QStringLiteral("No se pudo leer el reporte de errores: %1").arg(error.toString()));
    // The handler captures this, so the report must not ask for values once this object is gone.
    RptErrores->setValueHandler([this](const QString& nombre, Variant& valor) {
        return RptErroresGetValue(nombre, valor);
    });

    QryGnDloge->AddField(QStringLiteral("COD_EMPR"), TFieldType::ftSmallint);
    QryGnDloge->AddField(QStringLiteral("RMT_LOGP"), TFieldType::ftInteger);
    QryGnDloge->AddField(QStringLiteral("COD_USUA"), TFieldType::ftString, 8);
    QryGnDloge->AddField(QStringLiteral("COD_PROG"), TFieldType::ftString, 8);
    QryGnDloge->AddField(QStringLiteral("FEC_PROC"), TFieldType::ftDateTime);
    QryGnDloge->AddField(QStringLiteral("RMT_ERRO"), TFieldType::ftInteger);
    QryGnDloge->AddField(QStringLiteral("TXT_ERRO"), TFieldType::ftMemo);
    TParams& params = QryGnDloge->Params();
    params.CreateParam(TFieldType::ftSmallint, QStringLiteral("PSM_COD_EMPR"), TParamType::ptInput);
    params.CreateParam(TFieldType::ftInteger, QStringLiteral("PIN_RMT_LOGP"), TParamType::ptInput);
    params.CreateParam(TFieldType::ftString, QStringLiteral("PST_COD_PROG"), TParamType::ptInput);
}

// Returning false leaves Value untouched and marks the name as not answered here.
bool TDtmGnLibre::RptErroresGetValue(const QString& VarName, Variant& Value)
{
    if (VarName == QLatin1String("gStCodUsua")) {
        Value = Variant(gStCodUsua);
    } else if (VarName == QLatin1String("gStNomProg")) {
        Value = Variant(gStCodProg);
    } else if (VarName == QLatin1String("gStTituloReporte")) {
        // A single space stands for "no title" and gives the default; an empty title is passed on
        // as it is.
        Value = gStTituloRpt == QLatin1String(" ") ? Variant(QStringLiteral("Reporte Errores"))
                                                   : Variant(gStTituloRpt);
    } else if (VarName == QLatin1String("gStRptDefinicion")) {
        Value = Variant(gStRptDefinicion);
    } else {
        return false;
    }
    return true;
}

void TDtmGnLibre::conRptError(std::int32_t pInSessionID, SClientDataSet* pQryGnEmpre,
                              const std::function<void(Report&)>& work)
{
    if (!pQryGnEmpre)
        throw Exception(QStringLiteral("El reporte de errores necesita los datos de la empresa"));
    // The link to the caller's dataset lasts while the report is shown or exported.
    frxDBQryGnEmpre_ = std::make_unique<DataSetReportSource>(*pQryGnEmpre);
    RptErrores->setDataSource(QStringLiteral("QryGnEmpre"), frxDBQryGnEmpre_.get());
    // Unlinks on every exit, including an exception from Open or from the callback. The report's
    // pointer is cleared before the source is destroyed, so it never points to a freed object.
    struct Desvincular
    {
        TDtmGnLibre& lib;
        ~Desvincular()
        {
            lib.RptErrores->setDataSource(QStringLiteral("QryGnEmpre"), nullptr);
            lib.frxDBQryGnEmpre_.reset();
        }
    } desvincular{*this};

    QryGnDloge->SetRemoteServer(pQryGnEmpre->RemoteServer());
    // Closing first makes the later Open fetch rows for the new parameter values instead of
    // keeping an earlier run's.
    QryGnDloge->Close();
    QryGnDloge->ParamByName(QStringLiteral("PSM_COD_EMPR"))->SetAsSmallInt(gSmCodigoEmpresa);
    QryGnDloge->ParamByName(QStringLiteral("PIN_RMT_LOGP"))->SetAsInteger(pInSessionID);
    QryGnDloge->Open();
    // An error list that is already active keeps its rows; otherwise an empty one is created so
    // the report has an open dataset.
    if (!CdsRptErrores->Active())
        CdsRptErrores->CreateDataSet();
    work(*RptErrores);
}

void TDtmGnLibre::GenerarRptError(std::int32_t pInSessionID, SClientDataSet* pQryGnEmpre,
                                  bool pBoCliente)
{
    Q_UNUSED(pBoCliente);
    conRptError(pInSessionID, pQryGnEmpre, [](Report& r) { PreviewWindow::showReport(r); });
}

QStringList TDtmGnLibre::ExportarRptError(std::int32_t pInSessionID, SClientDataSet* pQryGnEmpre,
                                          const QString& pStFormato, const QString& pStArchivo)
{
    QStringList archivos;
    // Capturing by reference works because conRptError runs the callback before it returns.
    conRptError(pInSessionID, pQryGnEmpre, [&](Report& r) {
        archivos = exportReportFiles(r.prepare(), pStFormato, pStArchivo);
    });
    return archivos;
}
