// Opening the listing's selection of 100,000 contracts with every derived field computed, over
// the in-process application server: time, memory held by the rows, and the requests the server
// receives (fixed whatever the number of rows).
#include "../../tests/listing/fixture_listado.h"

#include "listing/DNmRiret.h"
#include "platform/core/dateformat.h"
#include "platform/remote/sclientdataset.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <fstream>
#include <string>

namespace {

long rssKb()
{
    std::ifstream f("/proc/self/status");
    std::string k;
    long v = 0;
    while (f >> k)
        if (k == "VmHWM:") {
            f >> v;
            return v;
        }
    return 0;
}

void BM_SeleccionConDerivados(benchmark::State& state)
{
    static std::unique_ptr<fixture::Base> base;
    static int filas = -1;
    if (filas != state.range(0)) {
        base.reset();
        base = std::make_unique<fixture::Base>(int(state.range(0)));
        filas = int(state.range(0));
    }
    SDCOMConnection con;
    fixture::Conectar(con, 5);
    TDtmNmRiret dm;
    dm.SetConexion(&con);
    dm.QryGnEmpre->Params().Items(0)->SetAsSmallInt(5);
    dm.QryGnEmpre->Open();
    int solicitudes = 0;
    for (auto _ : state) {
        // Every run reads the selection and all lookups afresh.
        for (SClientDataSet* l : {dm.QryBiEmple.get(), dm.QryGnCcost.get(), dm.QryNmMdeja.get(),
                                  dm.QryGnDpto.get(), dm.QryGnMpio.get()})
            l->Close();
        const int antes = fixture::Solicitudes();
        QString d = DateToStr(EncodeDate(2030, 3, 1)), h = DateToStr(EncodeDate(2030, 3, 31));
        dm.DBQbe1SetupParametros(d, h, 0, 5);
        auto& q = *dm.QryNmRiret;
        for (TField* f : q.Fields())
            if (f->Calculated())
                for (int r = 0; r < q.RecordCount(); ++r)
                    benchmark::DoNotOptimize(q.ValueAt(r, f->Index()));
        solicitudes = fixture::Solicitudes() - antes;
        state.counters["filas"] = q.RecordCount();
        state.counters["memoria_filas_MB"] = double(q.MemoryUse()) / (1024.0 * 1024.0);
    }
    state.counters["solicitudes"] = solicitudes;
    state.counters["pico_proceso_MB"] = double(rssKb()) / 1024.0;
}
BENCHMARK(BM_SeleccionConDerivados)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond)
    ->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
