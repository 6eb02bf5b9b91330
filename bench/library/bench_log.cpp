// The error log on the embedded database built from the server's schema: 1,000 errors of one
// run written straight (count, then insert or append on the run's row) and through the cache
// (local appends, written 50 at a time), per iteration a new run. The "sentencias" counter is
// the statements sent per error.
#include "appserver/serverdatabase.h"
#include "library/UGnLibre.h"
#include "platform/db/sdatabase.h"
#include "platform/db/squery.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

constexpr int kErrores = 1000;

void escribir(benchmark::State& state, bool cache)
{
    QTemporaryDir dir;
    const QString archivo = dir.filePath(QStringLiteral("bench.db"));
    {
        ServerDatabase db(archivo);
        db.exec(QStringLiteral("INSERT INTO GN_PROGR (COD_PROG) VALUES ('ZNmRiret')"));
    }
    SDatabase base(QStringLiteral("Bench"));
    base.Database = archivo;
    base.Open();
    TDtmGnLibre lib;
    lib.gStCodUsua = QStringLiteral("ADMIN");
    std::int32_t corrida = 0;
    std::int64_t sentencias = 0;
    for (auto _ : state) {
        ++corrida;
        if (cache)
            lib.InicLogCache(QStringLiteral("ZNmRiret"), 1, corrida, &base, QString(),
                             EncodeDate(2024, 5, 31), QString(), 0);
        else
            lib.InicLog(QStringLiteral("ZNmRiret"), 1, corrida, &base, QString(),
                        EncodeDate(2024, 5, 31), QString(), 0);
        const auto antes =
            lib.QryGnDlogeCount->StatementsSent() + lib.QryGnDlogeIns->StatementsSent() +
            lib.QryUpdGnDloge->StatementsSent() + lib.QryInsGnDlogeCache->StatementsSent();
        for (int i = 0; i < kErrores; ++i)
            lib.GrabarLog(Variant(1000 + i),
                          QStringLiteral("No se encontró la variable VARCAFAM del contrato"));
        lib.AplicarLogCache();
        sentencias += lib.QryGnDlogeCount->StatementsSent() + lib.QryGnDlogeIns->StatementsSent() +
                      lib.QryUpdGnDloge->StatementsSent() +
                      lib.QryInsGnDlogeCache->StatementsSent() - antes;
    }
    state.SetItemsProcessed(state.iterations() * kErrores);
    state.counters["sentencias"] = double(sentencias) / double(state.iterations() * kErrores);
}

void BM_GrabarLogDirecto(benchmark::State& state)
{
    escribir(state, false);
}

void BM_GrabarLogCache(benchmark::State& state)
{
    escribir(state, true);
}

} // namespace

BENCHMARK(BM_GrabarLogDirecto)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_GrabarLogCache)->Unit(benchmark::kMillisecond)->Iterations(5);
