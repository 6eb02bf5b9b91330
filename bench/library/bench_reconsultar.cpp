// ReConsultar on an open dataset whose values already match: 100,000 calls, none of which may
// reach the server (the "aperturas" counter shows the server's opens: one, the first), for a
// dataset of the application server and for a direct query on the embedded database (the
// "sentencias" counter: statements the query sent).
#include "library/UGnLibre.h"
#include "platform/db/sdatabase.h"
#include "platform/db/squery.h"
#include "platform/remote/endpoint.h"
#include "platform/remote/resultset.h"
#include "platform/remote/sclientdataset.h"
#include "platform/remote/sdcomconnection.h"
#include "platform/remote/wire.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

// Kept outside the class because the factory creates the endpoint and the benchmark has no handle
// on it from which to read a count.
int aperturas = 0;

class ServidorVariables final : public ServerEndpoint
{
public:
    // Counts each request and answers without looking at it, always with the same ten rows. The
    // counter therefore measures how often the client turned to the server, whatever it asked.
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
        // The answer is a pair: a success flag and the rows in binary form.
        return SerializeVariant(
            Variant(VariantArray{Variant(true), Variant::fromBinary(w.finish())}));
    }
};

void BM_ReConsultarValoresIguales(benchmark::State& state)
{
    // The factory has to be registered before the connection opens, under the same name that
    // setServerName receives.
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
    // ReConsultar gets its values as a plain list, so valores follows the order in which the
    // parameters are created: company, employee, contract, variable.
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
    // The count is global and would carry over from an earlier run of this function. The call that
    // follows, before the loop, does the one real opening, so a final count of 1 means that no
    // timed call reached the server.
    aperturas = 0;
    lib.ReConsultar(&qry, valores);
    for (auto _ : state) {
        lib.ReConsultar(&qry, valores);
        benchmark::DoNotOptimize(qry.RecNo());
    }
    state.counters["aperturas"] = aperturas;
    qry.Close();
    conexion.Close();
    // Comes after the dataset and the connection are closed, and frees the name so that another
    // run can register it again.
    InProcessServers::unregisterFactory(QStringLiteral("Bench.Variables"));
}

void BM_ReConsultarConsultaDirecta(benchmark::State& state)
{
    QTemporaryDir dir;
    SDatabase db(QStringLiteral("DBGnLibre"));
    db.Database = dir.filePath(QStringLiteral("bench.db"));
    // Creates an empty file first, so that db.Open finds one at that path; the table and its row
    // are then added through the connection.
    QFile archivo(db.Database);
    archivo.open(QIODevice::WriteOnly);
    archivo.close();
    db.Open();
    db.ExecSQL(QStringLiteral("CREATE TABLE GN_DLOGE (COD_EMPR SMALLINT, RMT_LOGP INTEGER, "
                              "COD_USUA CHAR(8), COD_PROG CHAR(8), RMT_THRD INTEGER)"));
    // This row meets all five conditions of the query with the values used below, so the count has
    // something to find.
    db.ExecSQL(QStringLiteral("INSERT INTO GN_DLOGE VALUES (1, 77, 'ADMIN', 'ZNMRIRET', 0)"));
    SQuery qry(&db, QStringLiteral("QryGnDlogeCount"));
    // The five parameters appear in the text in the same order as the entries of valores.
    qry.SetSQL({QStringLiteral("SELECT COUNT(COD_EMPR) AS CONTEO"),
                QStringLiteral("FROM GN_DLOGE {IF MSSQL}WITH (NOLOCK){fi}"),
                QStringLiteral("WHERE COD_EMPR = :PSM_COD_EMPR"),
                QStringLiteral("  AND RMT_LOGP = :PIN_RMT_LOGP"),
                QStringLiteral("  AND UPPER(RTRIM(COD_USUA)) = UPPER(:PST_COD_USUA)"),
                QStringLiteral("  AND UPPER(RTRIM(COD_PROG)) = UPPER(:PST_COD_PROG)"),
                QStringLiteral("  AND RMT_THRD = :PIN_RMT_THRD")});
    TDtmGnLibre lib;
    const QList<Variant> valores{Variant::fromSmallInt(1), Variant(77), Variant("ADMIN"),
                                 Variant("ZNMRIRET"), Variant(0)};
    lib.ReConsultar(&qry, valores);
    // Taken after the first call, so the statement that opens the query is left out. The counter
    // is the difference over the loop alone: 0 when every timed call found its values unchanged.
    const auto antes = qry.StatementsSent();
    for (auto _ : state) {
        lib.ReConsultar(&qry, valores);
        benchmark::DoNotOptimize(qry.RecNo());
    }
    state.counters["sentencias"] = double(qry.StatementsSent() - antes);
    qry.Close();
    db.Close();
}

} // namespace

// The iteration count is fixed instead of chosen by the library, so the counters, which are totals
// and not averages, always refer to the same 100,000 calls.
BENCHMARK(BM_ReConsultarValoresIguales)->Iterations(100000)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_ReConsultarConsultaDirecta)->Iterations(100000)->Unit(benchmark::kNanosecond);
