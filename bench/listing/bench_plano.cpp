// The flat file of a selection of about 100,000 contracts of the benchmark-size demo database
// (company 1, standard selection of November 2023 to June 2025), in both layouts: the time of
// the run (derived fields computed as the run reaches each row, as after a fresh selection),
// the process's memory peak above what it held before, the requests the server received, and
// the progress window refreshed at most every 40 ms (as the run does), at every row, or only at
// the start and the end (the run without the window's painting).
#include "base_benchmark.h"
#include "library/UGnLibre.h"
#include "platform/core/dateformat.h"
#include "platform/db/sdatabase.h"
#include "progress/UINFOP50.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>

#include <benchmark/benchmark.h>

#include <climits>

namespace {

using bench::BaseBenchmark;
using bench::reiniciarPico;
using bench::rssKb;

// Arg 0: 0 comma-separated, 1 fixed layout. Arg 1: the window's refresh interval in ms
// (INT_MAX: only at the start and the end).
void BM_PlanoBaseBenchmark(benchmark::State& state)
{
    BaseBenchmark& b = BaseBenchmark::Una();
    bench::SesionListado s(1);
    // The run's log names the user and the program.
    s.sesion.gStUsuario = fixture::kUsuario;
    s.sesion.gStPrograma = QStringLiteral("ZNmRiret");
    TDtmNmRiret& dm = s.dm;
    TDtmGnLibre lib;
    lib.DBGnLibre->SetDriverID(QStringLiteral("SQLITE"));
    lib.DBGnLibre->Database = b.archivo;
    TFrmInfoP50 info;
    dm.DtmGnLibre = &lib;
    dm.FrmInfoP50 = &info;
    dm.gBoCabezaCierre = state.range(0) == 1;
    dm.gStArchivoPlano = b.dir.filePath(dm.gBoCabezaCierre ? QStringLiteral("VARCAFAM.txt")
                                                           : QStringLiteral("SSRETIRO.csv"));
    const int intervalo = int(state.range(1));
    dm.gInRefrescoPlano = intervalo;
    int solicitudes = 0;
    long pico = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QString desde = DateToStr(EncodeDate(2023, 11, 1));
        QString hasta = DateToStr(EncodeDate(2025, 6, 30));
        dm.DBQbe1SetupParametros(desde, hasta, 0, 1);
        reiniciarPico();
        const long antes = rssKb("VmRSS:");
        const int inicio = fixture::Solicitudes();
        state.ResumeTiming();
        dm.GenerarPlano();
        state.PauseTiming();
        solicitudes = fixture::Solicitudes() - inicio;
        pico = std::max(pico, rssKb("VmHWM:") - antes);
        state.ResumeTiming();
    }
    state.counters["filas"] = dm.QryNmRiret->RecordCount();
    state.counters["errores"] = info.LNumeroDeErroresProducidos->text().toInt();
    state.counters["solicitudes"] = solicitudes;
    state.counters["pico_sobre_inicio_MB"] = double(pico) / 1024.0;
    state.counters["pico_proceso_MB"] = double(rssKb("VmHWM:")) / 1024.0;
    state.counters["archivo_MB"] = double(QFileInfo(dm.gStArchivoPlano).size()) / 1048576.0;
}
BENCHMARK(BM_PlanoBaseBenchmark)
    ->Args({0, 40})
    ->Args({1, 40})
    ->Args({0, INT_MAX})
    ->Args({1, INT_MAX})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
