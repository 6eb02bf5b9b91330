// The grid's search and sort over 100,000 rows: the first search (which folds every row's
// texts once), a further key of the search, a name typed letter by letter (each key narrows
// the rows of the former one), and a sort by a text column.
#include "platform/data/clientdataset.h"
#include "platform/data/datasetmodel.h"
#include "platform/ui/filtrogrilla.h"

#include <benchmark/benchmark.h>

namespace {

constexpr int kFilas = 100000;

struct Datos
{
    Datos()
    {
        ds.AddField("cod_empl", TFieldType::ftInteger);
        ds.AddField("nombre", TFieldType::ftString, 40);
        ds.AddField("apellidos", TFieldType::ftString, 40);
        ds.AddField("centro", TFieldType::ftString, 40);
        ds.AddField("motivo", TFieldType::ftString, 60);
        ds.AddField("ingreso", TFieldType::ftDate);
        ds.CreateDataSet();
        const char* nombres[] = {"María José", "Andrés", "Lucía", "Óscar", "Begoña", "Iñaki"};
        const char* apellidos[] = {"Peña Gómez", "Pérez Ruiz", "Muñoz", "Sánchez", "Álvarez"};
        const char* centros[] = {"VENTAS", "Nómina", "Producción", "Logística norte"};
        ds.DisableControls();
        for (int i = 0; i < kFilas; ++i)
            ds.AppendRecord({Variant::fromInteger(i), Variant(QString::fromUtf8(nombres[i % 6])),
                             Variant(QString::fromUtf8(apellidos[i % 5]) + QString::number(i)),
                             Variant(QString::fromUtf8(centros[i % 4])),
                             Variant(QStringLiteral("Terminación del contrato %1").arg(i % 97)),
                             Variant::fromDate(EncodeDate(2000 + i % 25, 1 + i % 12, 1))});
        ds.EnableControls();
        modelo.setDataSet(&ds);
    }
    TClientDataSet ds;
    TDataSetModel modelo;
};

Datos& datos()
{
    static Datos d;
    return d;
}

void PrimeraBusqueda(benchmark::State& state)
{
    Datos& d = datos();
    for (auto _ : state) {
        TFiltroGrilla f(&d.modelo);
        f.SetTexto(QStringLiteral("pena"));
        benchmark::DoNotOptimize(f.rowCount());
    }
}
BENCHMARK(PrimeraBusqueda)->Unit(benchmark::kMillisecond);

void OtraTeclaDeLaBusqueda(benchmark::State& state)
{
    Datos& d = datos();
    TFiltroGrilla f(&d.modelo);
    f.SetTexto(QStringLiteral("pe"));
    bool alterna = false;
    for (auto _ : state) {
        f.SetTexto(alterna ? QStringLiteral("pe") : QStringLiteral("peña gomez12"));
        alterna = !alterna;
        benchmark::DoNotOptimize(f.rowCount());
    }
}
BENCHMARK(OtraTeclaDeLaBusqueda)->Unit(benchmark::kMillisecond);

// "munoz" typed letter by letter and then cleared: six keys, the first on every row, each
// further one on the rows the former kept. The time is for the six keys together.
void EscribirUnApellidoLetraALetra(benchmark::State& state)
{
    Datos& d = datos();
    TFiltroGrilla f(&d.modelo);
    if (state.range(0) != 0)
        f.sort(2, Qt::AscendingOrder);
    f.SetTexto(QStringLiteral("x")); // the folded texts, once per selection
    f.SetTexto(QString());
    const QString teclas[] = {"m", "mu", "mun", "muno", "munoz", ""};
    int mostradas = 0;
    for (auto _ : state) {
        for (const QString& t : teclas) {
            f.SetTexto(t);
            if (!t.isEmpty())
                mostradas = f.rowCount();
        }
        benchmark::DoNotOptimize(mostradas);
    }
    state.counters["filas_munoz"] = mostradas;
    state.counters["por_tecla"] = benchmark::Counter(
        6.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(EscribirUnApellidoLetraALetra)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("ordenado")
    ->Unit(benchmark::kMillisecond);

void OrdenarPorApellidos(benchmark::State& state)
{
    Datos& d = datos();
    TFiltroGrilla f(&d.modelo);
    for (auto _ : state) {
        f.sort(2, Qt::AscendingOrder);
        benchmark::DoNotOptimize(f.rowCount());
    }
}
BENCHMARK(OrdenarPorApellidos)->Unit(benchmark::kMillisecond);

} // namespace
