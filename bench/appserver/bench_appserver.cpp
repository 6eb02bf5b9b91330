// Generating the benchmark-size demo database (1,000,000 contracts over 200,000 employees), a
// login (dominated by the slow password hash) and the listing's selection of one month.
#include "appserver/appserversession.h"
#include "appserver/passwordhash.h"
#include "appserver/serverdatabase.h"
#include "platform/data/field.h"
#include "tools/demo-db/demogenerator.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

static void BM_GenerateBenchmarkDatabase(benchmark::State& state)
{
    QTemporaryDir dir;
    for (auto _ : state) {
        DemoSummary s = GenerateDemoDatabase(BenchmarkDemoOptions(dir.filePath("bench.db")));
        state.counters["contracts"] = s.contracts;
        state.counters["employees"] = s.employees;
    }
}
// A single iteration, since one generation is long enough to time in seconds and the loop body
// writes to the same bench.db path each time.
BENCHMARK(BM_GenerateBenchmarkDatabase)->Iterations(1)->Unit(benchmark::kSecond);

static void BM_PasswordHash(benchmark::State& state)
{
    // The hash is made outside the loop, so only verify is timed, and with the matching password.
    const QString stored = PasswordHash::make("clave-de-prueba");
    for (auto _ : state)
        benchmark::DoNotOptimize(PasswordHash::verify("clave-de-prueba", stored));
}
BENCHMARK(BM_PasswordHash)->Unit(benchmark::kMillisecond);

static void BM_SelectionOfOneMonth(benchmark::State& state)
{
    QTemporaryDir dir;
    DemoOptions o;
    o.databaseFile = dir.filePath("demo.db");
    o.endMonth = QDate(2025, 6, 1);
    // The generator's own users are left out; the one user this benchmark needs is inserted below
    // with a password known here.
    o.makeUsers = false;
    o.employees = 20000;
    o.contracts = 100000;
    GenerateDemoDatabase(o);
    AppServerConfig config;
    config.databaseFile = o.databaseFile;
    const QString password = PasswordHash::randomPassword(12);
    {
        // The block closes this connection before the session starts working on the same file.
        // Only the hash of the random password is stored; the clear text goes into the login
        // request.
        ServerDatabase db(config.databaseFile);
        db.exec("INSERT INTO SV_USUAR (COD_USUA, HAS_CLAV, IND_ACTI, IND_BLOQ, CAN_FALL) VALUES "
                "('B', ?, 'S', 'N', 0)",
                {PasswordHash::make(password)});
        // Company 1 is the one named both in the login request and in the codempre parameter.
        db.exec("INSERT INTO SV_USEMP VALUES ('B', 1, 'A')");
    }
    AppServerSession session(config);
    VariantArray request{
        Variant(QString()),      Variant("B"),        Variant(password), Variant("A"),
        Variant::fromInteger(1), Variant("ZNmRiret"), Variant(""),       Variant("DCOM")};
    // Logging in before the loop keeps the slow password hash out of the measured time.
    session.dispatch(
        Variant(VariantArray{Variant("Call"), Variant("ProgramLogin"),
                             Variant(VariantArray{Variant(request), Variant(), Variant()})}));
    // A contract enters in either of two ways: hired within the range, or left within it while
    // marked inactive. With June 2025, one hired on 10/06/2025 enters by the first; one hired in
    // 2020 that left on 15/06/2025 enters only if IND_ACTI is 'I'. Each date parameter is used
    // twice in the text but sent once.
    const QString sql =
        "SELECT PA.COD_EMPR, CO.COD_EMPL, CO.NRO_CONT, CO.FEC_INGR, CO.FEC_DEJA, CO.IND_ACTI, "
        "PA.SAL_MINL, CO.SUE_BASI FROM NM_PARAM PA, NM_CONTR CO WHERE CO.COD_EMPR = PA.COD_EMPR "
        "AND ((fec_ingr >= :fecdesde and CO.fec_ingr <= :fechasta) or ((CO.fec_deja >= :fecdesde "
        "and CO.fec_deja <= :fechasta) and CO.ind_acti = 'I')) and PA.cod_empr = :codempre";
    // Packs one parameter as the triple the request carries: name, field type as a number, value.
    auto p = [](const char* n, TFieldType t, const Variant& v) {
        return Variant(VariantArray{Variant(n), Variant::fromInteger(int(t)), v});
    };
    VariantArray params{p("fecdesde", TFieldType::ftDateTime, Variant(EncodeDate(2025, 6, 1))),
                        p("fechasta", TFieldType::ftDateTime, Variant(EncodeDate(2025, 6, 30))),
                        p("codempre", TFieldType::ftSmallint, Variant::fromSmallInt(1))};
    const Variant open(
        VariantArray{Variant("Open"), Variant("DtsPNmRiret"), Variant(sql), Variant(params)});
    for (auto _ : state) {
        Variant r = session.dispatch(open);
        // The first element of the answer is the success flag; when it is false the second holds
        // the error text. Without this test a refused query would be timed as if it were a fast
        // one.
        if (!r[0].toBool())
            state.SkipWithError(VarToStr(r[1]).toStdString().c_str());
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_SelectionOfOneMonth)->Unit(benchmark::kMillisecond);
