// The listing's selection with every derived field over the in-process application server:
// time, memory and the requests the server receives (fixed whatever the number of rows), on the
// listing's fixture (1,000 and 100,000 contracts of one month) and on the benchmark-size demo
// database (1,000,000 contracts over 200,000 employees; ranges of about 100,000 contracts in the
// standard and the division selection). The grid benchmark drags the grid from the top to the
// bottom of such a selection and back, and counts the rows whose derived fields were computed.
#include "base_benchmark.h"
#include "listing/UNmRiret.h"
#include "platform/core/dateformat.h"
#include "platform/data/datasetmodel.h"
#include "platform/ui/filtrogrilla.h"
#include "platform/ui/zentardbgrid.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QScrollBar>
#include <QSet>

#include <benchmark/benchmark.h>

namespace {

using bench::BaseBenchmark;
using bench::reiniciarPico;
using bench::rssKb;

// The data module of a session on company 5 (fixture) or 1 (benchmark database).
struct Sesion : bench::SesionListado
{
    using SesionListado::SesionListado;
    // Opens the selection afresh (the lookups too) and reads every derived field of every row;
    // gives the requests the server received.
    int SeleccionarTodo(QString desde, QString hasta, int tipo)
    {
        for (SClientDataSet* l : {dm.QryBiEmple.get(), dm.QryGnCcost.get(), dm.QryNmMdeja.get(),
                                  dm.QryGnDpto.get(), dm.QryGnMpio.get()})
            l->Close();
        const int antes = fixture::Solicitudes();
        QElapsedTimer t;
        t.start();
        dm.AbrirBusquedasEmpresa({dm.QryBiEmple.get(), dm.QryGnCcost.get(), dm.QryNmMdeja.get()},
                                 empresa);
        busquedasMs = double(t.nsecsElapsed()) / 1e6;
        t.restart();
        dm.DBQbe1SetupParametros(desde, hasta, tipo, empresa);
        abrirMs = double(t.nsecsElapsed()) / 1e6;
        t.restart();
        auto& q = *dm.QryNmRiret;
        for (TField* f : q.Fields())
            if (f->Calculated())
                for (int r = 0; r < q.RecordCount(); ++r)
                    benchmark::DoNotOptimize(q.ValueAt(r, f->Index()));
        derivarMs = double(t.nsecsElapsed()) / 1e6;
        return fixture::Solicitudes() - antes;
    }
    // Of the last run: the company's lookups, the selection, then its derived fields.
    double busquedasMs = 0, abrirMs = 0, derivarMs = 0;
};

void Medir(benchmark::State& state, Sesion& s, const QString& desde, const QString& hasta, int tipo)
{
    int solicitudes = 0;
    reiniciarPico();
    const long base = rssKb("VmRSS:");
    for (auto _ : state) {
        solicitudes = s.SeleccionarTodo(desde, hasta, tipo);
        state.counters["filas"] = s.dm.QryNmRiret->RecordCount();
        state.counters["busquedas_ms"] = s.busquedasMs;
        state.counters["abrir_ms"] = s.abrirMs;
        state.counters["derivar_ms"] = s.derivarMs;
        state.counters["memoria_filas_MB"] =
            double(s.dm.QryNmRiret->MemoryUse()) / (1024.0 * 1024.0);
    }
    state.counters["solicitudes"] = solicitudes;
    state.counters["pico_proceso_MB"] = double(rssKb("VmHWM:")) / 1024.0;
    state.counters["pico_sobre_inicio_MB"] = double(rssKb("VmHWM:") - base) / 1024.0;
}

void BM_SeleccionFixture(benchmark::State& state)
{
    static std::unique_ptr<fixture::Base> base;
    static int filas = -1;
    if (filas != state.range(0)) {
        base.reset();
        base = std::make_unique<fixture::Base>(int(state.range(0)));
        filas = int(state.range(0));
    }
    Sesion s(5);
    Medir(state, s, DateToStr(EncodeDate(2030, 3, 1)), DateToStr(EncodeDate(2030, 3, 31)), 0);
}
BENCHMARK(BM_SeleccionFixture)
    ->Arg(1000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// The grid's search box over the fixture's selection of 100,000 contracts, through the grid's
// columns: the first key (which computes the derived fields of every row, which the grid
// alone would not, and folds the texts), then the first row's surnames typed letter by letter.
void BM_BuscarEnLaSeleccionFixture(benchmark::State& state)
{
    static std::unique_ptr<fixture::Base> base;
    if (!base)
        base = std::make_unique<fixture::Base>(100000);
    Sesion s(5);
    QString desde = DateToStr(EncodeDate(2030, 3, 1)), hasta = DateToStr(EncodeDate(2030, 3, 31));
    s.dm.DBQbe1SetupParametros(desde, hasta, 0, 5);
    auto& q = *s.dm.QryNmRiret;
    TDataSetModel modelo(&q);
    modelo.setColumnFields(TFrmNmRiret::ColumnasGrilla());
    const QString apellidos = modelo.data(modelo.index(0, 1)).toString().trimmed();
    double primeraMs = 0, siguientesMs = 0;
    int teclas = 0, mostradas = 0;
    for (auto _ : state) {
        TFiltroGrilla f(&modelo);
        QElapsedTimer t;
        t.start();
        f.SetTexto(apellidos.left(1));
        benchmark::DoNotOptimize(f.rowCount());
        // The first run computes the derived fields as well: the figure kept is that one.
        primeraMs = std::max(primeraMs, double(t.nsecsElapsed()) / 1e6);
        t.restart();
        for (int n = 2; n <= apellidos.size(); ++n) {
            f.SetTexto(apellidos.left(n));
            mostradas = f.rowCount();
            ++teclas;
        }
        siguientesMs = double(t.nsecsElapsed()) / 1e6;
    }
    state.counters["filas"] = q.RecordCount();
    state.counters["primera_tecla_ms"] = primeraMs;
    state.counters["tecla_siguiente_ms"] = siguientesMs / std::max(1.0, apellidos.size() - 1.0);
    state.counters["teclas"] = teclas;
    state.counters["filas_halladas"] = mostradas;
}
BENCHMARK(BM_BuscarEnLaSeleccionFixture)->Unit(benchmark::kMillisecond)->Iterations(2);

// Arg 0: the standard selection of November 2023 to June 2025; 1: the division selection of
// May 2024 to June 2025. Both hold about 100,000 of company 1's 400,000 contracts.
void BM_SeleccionBaseBenchmark(benchmark::State& state)
{
    BaseBenchmark& b = BaseBenchmark::Una();
    state.counters["generacion_s"] = b.segundos;
    Sesion s(1);
    const int tipo = int(state.range(0));
    const QString desde = DateToStr(tipo == 0 ? EncodeDate(2023, 11, 1) : EncodeDate(2024, 5, 1));
    Medir(state, s, desde, DateToStr(EncodeDate(2025, 6, 30)), tipo);
}
BENCHMARK(BM_SeleccionBaseBenchmark)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

// The grid over the standard selection of the benchmark database, dragged in 400 steps from the
// top to the bottom and back. The counters: rows the grid showed, rows whose derived fields were
// computed, computations in all (equal to the rows computed: none twice) and rows of the
// selection.
void BM_GrillaRecorreSeleccion(benchmark::State& state)
{
    BaseBenchmark::Una();
    Sesion s(1);
    QString desde = DateToStr(EncodeDate(2023, 11, 1)), hasta = DateToStr(EncodeDate(2025, 6, 30));
    s.dm.DBQbe1SetupParametros(desde, hasta, 0, 1);
    auto& q = *s.dm.QryNmRiret;
    QHash<QString, int> calculadas;
    const auto calcular = q.OnCalcFields;
    TField* empl = q.FieldByName(QStringLiteral("cod_empl"));
    TField* nro = q.FieldByName(QStringLiteral("nro_cont"));
    q.OnCalcFields = [&](TDataSet& ds) {
        ++calculadas[QString::number(empl->AsFloat(), 'f', 0) + nro->AsString()];
        calcular(ds);
    };
    TDataSetModel modelo(&q);
    modelo.setColumnFields(TFrmNmRiret::ColumnasGrilla());
    TZentarDBgrid grilla;
    grilla.setModel(&modelo);
    grilla.resize(1300, 700);
    grilla.show();
    QScrollBar* barra = grilla.verticalScrollBar();
    constexpr int pasos = 400;
    QSet<int> vistas;
    for (auto _ : state) {
        for (int i = 0; i <= 2 * pasos; ++i) {
            const int p = i <= pasos ? i : 2 * pasos - i;
            barra->setValue(int(qint64(barra->maximum()) * p / pasos));
            // Painted as on screen: the grid reads the cells of the rows it shows.
            benchmark::DoNotOptimize(grilla.viewport()->grab());
            const int primera = grilla.rowAt(0);
            int ultima = grilla.rowAt(grilla.viewport()->height() - 1);
            if (ultima < 0)
                ultima = modelo.rowCount() - 1;
            for (int r = primera; r >= 0 && r <= ultima; ++r)
                vistas.insert(r);
        }
    }
    long total = 0;
    for (int n : std::as_const(calculadas))
        total += n;
    state.counters["filas"] = q.RecordCount();
    state.counters["filas_vistas"] = vistas.size();
    state.counters["filas_calculadas"] = calculadas.size();
    state.counters["calculos"] = double(total);
    q.OnCalcFields = calcular;
}
BENCHMARK(BM_GrillaRecorreSeleccion)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
