// What one item costs the process that drives the information window: starting and ending an
// item (label repaints and one pass through the pending events), the same with the window
// refreshed at most every 40 ms, an item with an error, and the painting of the bar. Runs on
// the offscreen platform unless another one is asked for.
#include "platform/ui/gauge.h"
#include "progress/UINFOP50.h"

#include <QApplication>

#include <benchmark/benchmark.h>

namespace {

QApplication& app()
{
    static int argc = 1;
    static char name[] = "bench_progress";
    static char* argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication* instance = new QApplication(argc, argv);
    return *instance;
}

// Items begun and ended one after another, the window refreshed at most every intervalo ms
// (0: at every change).
void ItemsCompletos(benchmark::State& state, int intervalo)
{
    app();
    TFrmInfoP50 frm;
    if (intervalo > 0)
        frm.SetIntervaloRefresco(intervalo);
    frm.Inicializar(int(state.max_iterations > INT_MAX ? INT_MAX : state.max_iterations), true);
    double id = 1000000;
    for (auto _ : state) {
        frm.EmpleadoActual(id, QStringLiteral("PEREZ GOMEZ JUAN"));
        frm.EmpleadoActualTerminado();
        id += 1;
    }
    frm.Finalizar();
    state.SetItemsProcessed(state.iterations());
}

void BM_ItemCompleto(benchmark::State& state)
{
    ItemsCompletos(state, 0);
}
BENCHMARK(BM_ItemCompleto);

// The same item with the window refreshed at most every 40 ms, as the flat file runs it.
void BM_ItemCompletoCadaIntervalo(benchmark::State& state)
{
    ItemsCompletos(state, 40);
}
BENCHMARK(BM_ItemCompletoCadaIntervalo);

void BM_ItemConError(benchmark::State& state)
{
    app();
    TFrmInfoP50 frm;
    frm.Inicializar(int(state.max_iterations > INT_MAX ? INT_MAX : state.max_iterations), true);
    for (auto _ : state) {
        frm.NombreItemActual(QStringLiteral("Contrato 123"));
        frm.UltimoError(QStringLiteral("No existe la variable del contrato"));
        frm.ItemActualTerminado();
    }
    frm.Finalizar();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ItemConError);

void BM_PintarBarra(benchmark::State& state)
{
    app();
    Gauge g;
    g.resize(489, 11);
    g.setMaxValue(1000);
    int i = 0;
    for (auto _ : state) {
        g.setProgress(i++ % 1000);
        benchmark::DoNotOptimize(g.grab());
    }
}
BENCHMARK(BM_PintarBarra);

} // namespace
