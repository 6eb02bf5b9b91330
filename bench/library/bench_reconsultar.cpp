// ReConsultar on an open dataset whose values already match: 100,000 calls, none of which may
// reach the server (the "aperturas" counter shows the server's opens: one, the first).
#include "library/UGnLibre.h"

#include "platform/remote/endpoint.h"
#include "platform/remote/resultset.h"
#include "platform/remote/sclientdataset.h"
#include "platform/remote/sdcomconnection.h"
#include "platform/remote/wire.h"

#include <benchmark/benchmark.h>

namespace {

int aperturas = 0;

class ServidorVariables final : public ServerEndpoint
{
public:
    QByteArray handle(const QByteArray&) override
    {
        ++aperturas;
        ResultSetWriter w({{QStringLiteral("COD_EMPR"), VarType::SmallInt, 0},
                           {QStringLiteral("COD_EMPL"), VarType::Double, 0},
                           {QStringLiteral("NUM_CONT"), VarType::SmallInt, 0},
                           {QStringLiteral("NOM_VARI"), VarType::UString, 20},
                           {QStringLiteral("VAL_VARI"), VarType::UString, 40}});
        for (int i = 0; i < 10; ++i)
            w.addRow({Variant::fromSmallInt(1), Variant(1234.0), Variant::fromSmallInt(1),
                      Variant("VARCAFAM"), Variant(QStringLiteral("valor %1").arg(i))});
        return SerializeVariant(
            Variant(VariantArray{Variant(true), Variant::fromBinary(w.finish())}));
    }
};

void BM_ReConsultarValoresIguales(benchmark::State& state)
{
    InProcessServers::registerFactory(QStringLiteral("Bench.Variables"), [] {
        return std::unique_ptr<ServerEndpoint>(std::make_unique<ServidorVariables>());
    });
    SDCOMConnection conexion;
    conexion.setServerName(QStringLiteral("Bench.Variables"));
    conexion.Open();
    SClientDataSet qry;
    qry.SetName(QStringLiteral("QryNmDecon"));
    qry.SetRemoteServer(&conexion);
    qry.SetProviderName(QStringLiteral("DtsPNmDecon"));
    qry.Params().CreateParam(TFieldType::ftSmallint, QStringLiteral("PSM_COD_EMPR"),
                             TParamType::ptInput);
    qry.Params().CreateParam(TFieldType::ftFloat, QStringLiteral("PFL_COD_EMPL"),
                             TParamType::ptInput);
    qry.Params().CreateParam(TFieldType::ftSmallint, QStringLiteral("PSM_NUM_CONT"),
                             TParamType::ptInput);
    qry.Params().CreateParam(TFieldType::ftString, QStringLiteral("PST_NOM_VARI"),
                             TParamType::ptInput);
    TDtmGnLibre lib;
    const QList<Variant> valores{Variant::fromSmallInt(1), Variant(1234.0),
                                 Variant::fromSmallInt(1), Variant("VARCAFAM")};
    aperturas = 0;
    lib.ReConsultar(&qry, valores);
    for (auto _ : state) {
        lib.ReConsultar(&qry, valores);
        benchmark::DoNotOptimize(qry.RecNo());
    }
    state.counters["aperturas"] = aperturas;
    qry.Close();
    conexion.Close();
    InProcessServers::unregisterFactory(QStringLiteral("Bench.Variables"));
}

} // namespace

BENCHMARK(BM_ReConsultarValoresIguales)->Iterations(100000)->Unit(benchmark::kNanosecond);
