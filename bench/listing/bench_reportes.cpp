// The listing's reports on the benchmark-size demo database (1,000,000 contracts over 200,000
// employees; company 1's standard selection of November 2023 to June 2025 and its division
// selection of May 2024 to June 2025 hold about 100,000 contracts each): the standard report
// prepared from the open selection and exported to PDF (pages per second, the process's peak
// memory, the memory the run adds over the open selection), and the division summary with its
// report. ZENTAR_BENCH_BASE names a benchmark database already made by
// "zentar-demo-db --benchmark --hasta 2025-06", which is copied instead of generated again.
#include "base_benchmark.h"
#include "platform/core/dateformat.h"
#include "platform/data/clientdataset.h"
#include "platform/report/report.h"
#include "platform/report/reportexport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>

#include <benchmark/benchmark.h>

namespace {

using bench::BaseBenchmark;
using bench::reiniciarPico;
using bench::rssKb;

// A session on company 1 with the lookups the reports print.
struct Sesion : bench::SesionListado
{
    Sesion() : SesionListado(1)
    {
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
        try {
            exportPdf(r, pdf);
        } catch (const std::exception& e) {
            state.SkipWithError(e.what());
        }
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
