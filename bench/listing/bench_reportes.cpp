// The listing's reports on the benchmark-size demo database (1,000,000 contracts over 200,000
// employees; company 1's standard selection of November 2023 to June 2025 and its division
// selection of May 2024 to June 2025 hold about 100,000 contracts each): the standard report
// prepared from the open selection and exported to PDF (pages per second, the process's peak
// memory, the memory the run adds over the open selection), and the division summary with its
// report. ZENTAR_BENCH_BASE names a benchmark database already made by
// "zentar-demo-db --benchmark --hasta 2025-06", which is copied instead of generated again.
#include "../../tests/listing/fixture_listado.h"
#include "listing/DNmRiret.h"
#include "platform/core/dateformat.h"
#include "platform/data/clientdataset.h"
#include "platform/remote/sclientdataset.h"
#include "platform/report/report.h"
#include "platform/report/reportexport.h"
#include "tools/demo-db/demogenerator.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>

#include <benchmark/benchmark.h>

#include <fstream>
#include <string>

namespace {

long rssKb(const char* clave)
{
    std::ifstream f("/proc/self/status");
    std::string k;
    long v = 0;
    while (f >> k)
        if (k == clave) {
            f >> v;
            return v;
        }
    return 0;
}

void reiniciarPico()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

struct BaseBenchmark
{
    QTemporaryDir dir;
    BaseBenchmark()
    {
        DemoOptions o = BenchmarkDemoOptions(dir.filePath(QStringLiteral("benchmark.db")));
        o.endMonth = QDate(2025, 6, 1);
        const QString hecha = qEnvironmentVariable("ZENTAR_BENCH_BASE");
        if (hecha.isEmpty() || !QFile::copy(hecha, o.databaseFile) ||
            !QFile::copy(ServerDatabase::ServerFileFor(hecha),
                         ServerDatabase::ServerFileFor(o.databaseFile)))
            GenerateDemoDatabase(o);
        {
            ServerDatabase b(o.databaseFile);
            b.exec("INSERT INTO SV_USUAR (COD_USUA, NOM_USUA, HAS_CLAV, IND_ACTI, IND_BLOQ, "
                   "CAN_FALL) VALUES (?, 'Usuario de prueba', ?, 'S', 'N', 0)",
                   {fixture::kUsuario,
                    PasswordHash::make(fixture::kClave, PasswordHash::kMinIterations)});
            b.exec("INSERT INTO SV_USEMP (COD_USUA, COD_EMPR, TIP_USUA) VALUES (?, 1, 'A')",
                   {fixture::kUsuario});
        }
        AppServerConfig c;
        c.databaseFile = o.databaseFile;
        for (const char16_t* k : {ServidorNmRiret::kGUID, ServidorNmRiret::kName})
            InProcessServers::registerFactory(QString::fromUtf16(k), [c] {
                return std::unique_ptr<ServerEndpoint>(std::make_unique<fixture::Contador>(c));
            });
    }
    ~BaseBenchmark()
    {
        for (const char16_t* k : {ServidorNmRiret::kGUID, ServidorNmRiret::kName})
            InProcessServers::unregisterFactory(QString::fromUtf16(k));
    }
    static BaseBenchmark& Una()
    {
        static BaseBenchmark b;
        return b;
    }
};

struct Sesion
{
    Sesion()
    {
        fixture::Conectar(con, sesion, 1);
        dm.SetConexion(&con);
        dm.QryGnEmpre->Params().Items(0)->SetAsSmallInt(1);
        dm.QryGnEmpre->Open();
        dm.QrGnEmpre->ParamByName(QStringLiteral("PSM_COD_EMPR"))->SetAsSmallInt(1);
        dm.QrGnEmpre->Open();
        dm.QryGnMpio->Open();
        dm.QryGnDpto->Open();
    }
    void Seleccionar(TDateTime desde, TDateTime hasta, int tipo)
    {
        QString d = DateToStr(desde), h = DateToStr(hasta);
        dm.DBQbe1SetupParametros(d, h, tipo, 1);
        dm.gDtFecDesde = desde;
        dm.gDtFecHasta = hasta;
        dm.gStTextoDesde = d;
        dm.gStTextoHasta = h;
    }
    SDCOMConnection con;
    SesionModulo sesion;
    TDtmNmRiret dm{sesion};
};

// The standard report of about 100,000 contracts: prepared (the derived fields of each row are
// computed as the report reaches it, as on screen) and exported to PDF.
void BM_ReporteEstandarPdf(benchmark::State& state)
{
    BaseBenchmark::Una();
    Sesion s;
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("estandar.pdf"));
    for (auto _ : state) {
        state.PauseTiming();
        s.Seleccionar(EncodeDate(2023, 11, 1), EncodeDate(2025, 6, 30), 0);
        reiniciarPico();
        const long inicio = rssKb("VmRSS:");
        state.ResumeTiming();
        QElapsedTimer t;
        t.start();
        PreparedReport r = s.dm.frxRptNmRiret->prepare();
        const double prepararS = double(t.nsecsElapsed()) / 1e9;
        t.restart();
        QString error;
        if (!exportPdf(r, pdf, error))
            state.SkipWithError(error.toStdString().c_str());
        const double exportarS = double(t.nsecsElapsed()) / 1e9;
        state.counters["filas"] = s.dm.QryNmRiret->RecordCount();
        state.counters["paginas"] = r.pageCount();
        state.counters["preparar_s"] = prepararS;
        state.counters["exportar_s"] = exportarS;
        state.counters["paginas_por_s"] = r.pageCount() / (prepararS + exportarS);
        state.counters["paginas_MB"] = double(r.encodedBytes()) / (1024.0 * 1024.0);
        state.counters["memoria_filas_MB"] =
            double(s.dm.QryNmRiret->MemoryUse()) / (1024.0 * 1024.0);
        state.counters["pico_proceso_MB"] = double(rssKb("VmHWM:")) / 1024.0;
        state.counters["pico_sobre_seleccion_MB"] = double(rssKb("VmHWM:") - inicio) / 1024.0;
        state.counters["pdf_MB"] = double(QFile(pdf).size()) / (1024.0 * 1024.0);
    }
}
BENCHMARK(BM_ReporteEstandarPdf)->Unit(benchmark::kMillisecond)->Iterations(1);

// The division summary of about 100,000 contracts and its report, as the preview button runs
// them.
void BM_ResumenYReporteDivision(benchmark::State& state)
{
    BaseBenchmark::Una();
    Sesion s;
    for (auto _ : state) {
        state.PauseTiming();
        s.Seleccionar(EncodeDate(2024, 5, 1), EncodeDate(2025, 6, 30), 1);
        state.ResumeTiming();
        QElapsedTimer t;
        t.start();
        s.dm.ProcesarDptoyCcostos();
        s.dm.ProcesarCcostos();
        const double resumenS = double(t.nsecsElapsed()) / 1e9;
        t.restart();
        PreparedReport r = s.dm.frxRptNmReretDivCc->prepare();
        const double reporteS = double(t.nsecsElapsed()) / 1e9;
        state.counters["filas"] = s.dm.QryNmRiret->RecordCount();
        state.counters["filas_division"] = s.dm.CdsNmRiret->RecordCount();
        state.counters["centros"] = s.dm.CdsCCostos->RecordCount();
        state.counters["paginas"] = r.pageCount();
        state.counters["resumen_s"] = resumenS;
        state.counters["reporte_s"] = reporteS;
        state.counters["total_s"] = resumenS + reporteS;
    }
}
BENCHMARK(BM_ResumenYReporteDivision)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
