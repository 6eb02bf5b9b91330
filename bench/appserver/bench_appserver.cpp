// Generating the benchmark-size demo database (1,000,000 contracts over 200,000 employees), a
// login (dominated by the slow password hash), a refused login of an unknown user and of a
// locked one (their times must not tell which), and the listing's selection of one month.
#include "appserver/appserversession.h"
#include "appserver/passwordhash.h"
#include "appserver/serverdatabase.h"
#include "platform/data/field.h"
#include "tools/demo-db/demogenerator.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

// Times the server side from database generation to a query, each benchmark on data of its own.
// Where a session is needed, a temporary database is filled first through a ServerDatabase whose
// block ends before the AppServerSession opens the same file. Requests then go through dispatch()
// as nested variant arrays, and the first element of the answer tells whether the call worked.
// Setup stays outside the state loop and so out of the measured time, except in this benchmark,
// where generation is the thing measured.
static void BM_GenerateBenchmarkDatabase(benchmark::State& state)
{
    QTemporaryDir dir;
    for (auto _ : state) {
        DemoSummary s = GenerateDemoDatabase(BenchmarkDemoOptions(dir.filePath("bench.db")));
        state.counters["contracts"] = s.contracts;
        state.counters["employees"] = s.employees;
    }
}
// One pass is fixed because each further one would generate the whole database again under the
// same file name.
BENCHMARK(BM_GenerateBenchmarkDatabase)->Iterations(1)->Unit(benchmark::kSecond);

static void BM_PasswordHash(benchmark::State& state)
{
    // Made once outside the loop, so that only verify() is timed and not the making of the hash.
    const QString stored = PasswordHash::make("clave-de-prueba");
    for (auto _ : state)
        benchmark::DoNotOptimize(PasswordHash::verify("clave-de-prueba", stored));
}
BENCHMARK(BM_PasswordHash)->Unit(benchmark::kMillisecond);

// A refused login: range 0 an unknown user, 1 a user whose lock is on. Each attempt comes from an
// address of its own and the unknown names change, so that no address or name reaches a lock.
static void BM_RefusedLogin(benchmark::State& state)
{
    QTemporaryDir dir;
    AppServerConfig config;
    config.databaseFile = dir.filePath("login.db");
    {
        ServerDatabase db(config.databaseFile);
        // The password is random and kept nowhere, so the "x" sent below cannot match it.
        db.exec("INSERT INTO SV_USUAR (COD_USUA, HAS_CLAV, IND_ACTI, IND_BLOQ, CAN_FALL) VALUES "
                "('DEMO', ?, 'S', 'N', 0)",
                {PasswordHash::make(PasswordHash::randomPassword(12))});
        // The lock lives in this row, not in IND_BLOQ, which stays 'N' above; its far-off end
        // keeps it on for the whole run.
        db.exec("INSERT INTO SV_FALLO (TIP_FALL, COD_FALL, CAN_FALL, FEC_BLOQ, FEC_ULTI) VALUES "
                "('U', 'DEMO', 5, '2999-01-01 00:00:00.000', '2024-01-01 00:00:00.000')");
    }
    AppServerSession session(config);
    const bool locked = state.range(0) == 1;
    int n = 0;
    for (auto _ : state) {
        // Counts from 1 in each run of the function, which also starts with a new database, so
        // numbers used by an earlier run do not matter.
        ++n;
        const QString user = locked ? QStringLiteral("DEMO") : QStringLiteral("N%1").arg(n);
        // The counter is split into bytes: 300 gives 0, 1 and 44 as the last three parts.
        const QString address =
            QStringLiteral("10.%1.%2.%3").arg(n >> 16).arg((n >> 8) & 255).arg(n & 255);
        VariantArray request{Variant(QString()), Variant(user),           Variant("x"),
                             Variant("C"),       Variant::fromInteger(1), Variant("ZNmRiret"),
                             Variant(address),   Variant("DCOM")};
        const Variant r = session.dispatch(
            Variant(VariantArray{Variant("Call"), Variant("ProgramLogin"),
                                 Variant(VariantArray{Variant(request), Variant(), Variant()})}));
        // A refusal is a call that works (first element true) and answers 1. Checking both keeps a
        // broken call or an accepted login from being timed as a refusal.
        if (!r[0].toBool() || r[1][0].toInteger() != 1)
            state.SkipWithError("el inicio de sesión no fue rechazado");
    }
}
// Five repetitions of at least two seconds, reported as aggregates, let the two cases be compared
// without leaning on a single noisy run.
BENCHMARK(BM_RefusedLogin)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(2.0)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

static void BM_SelectionOfOneMonth(benchmark::State& state)
{
    QTemporaryDir dir;
    DemoOptions o;
    o.databaseFile = dir.filePath("demo.db");
    // The data must reach the month queried below; moving one date means moving the other.
    o.endMonth = QDate(2025, 6, 1);
    // No generated users: the only login needed is inserted below with a password known here.
    o.makeUsers = false;
    o.employees = 20000;
    o.contracts = 100000;
    GenerateDemoDatabase(o);
    AppServerConfig config;
    config.databaseFile = o.databaseFile;
    const QString password = PasswordHash::randomPassword(12);
    {
        ServerDatabase db(config.databaseFile);
        db.exec("INSERT INTO SV_USUAR (COD_USUA, HAS_CLAV, IND_ACTI, IND_BLOQ, CAN_FALL) VALUES "
                "('B', ?, 'S', 'N', 0)",
                {PasswordHash::make(password)});
        // Grants company 1, the same one named in the login request and in codempre. Without a
        // column list, the values depend on the table's column order.
        db.exec("INSERT INTO SV_USEMP VALUES ('B', 1, 'A')");
    }
    AppServerSession session(config);
    VariantArray request{
        Variant(QString()),      Variant("B"),        Variant(password), Variant("A"),
        Variant::fromInteger(1), Variant("ZNmRiret"), Variant(""),       Variant("DCOM")};
    // Logging in once before the loop keeps the slow password hash out of the query's time; the
    // Open requests reuse this session.
    session.dispatch(
        Variant(VariantArray{Variant("Call"), Variant("ProgramLogin"),
                             Variant(VariantArray{Variant(request), Variant(), Variant()})}));
    // Takes contracts that began in the range, or ended in it and are inactive. One begun in 2020
    // and ended on 12 June 2025 counts with ind_acti 'I' but not with another value.
    const QString sql =
        "SELECT PA.COD_EMPR, CO.COD_EMPL, CO.NRO_CONT, CO.FEC_INGR, CO.FEC_DEJA, CO.IND_ACTI, "
        "PA.SAL_MINL, CO.SUE_BASI FROM NM_PARAM PA, NM_CONTR CO WHERE CO.COD_EMPR = PA.COD_EMPR "
        "AND ((fec_ingr >= :fecdesde and CO.fec_ingr <= :fechasta) or ((CO.fec_deja >= :fecdesde "
        "and CO.fec_deja <= :fechasta) and CO.ind_acti = 'I')) and PA.cod_empr = :codempre";
    // Each parameter travels as name, type number and value. The name must match its marker in the
    // SQL, where fecdesde and fechasta each appear twice but are sent once.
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
        // On failure the second element carries the error text, which becomes the benchmark's
        // message.
        if (!r[0].toBool())
            state.SkipWithError(VarToStr(r[1]).toStdString().c_str());
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_SelectionOfOneMonth)->Unit(benchmark::kMillisecond);
