// Sessions of the application server over PostgreSQL: the login answers engine kind "PG", the
// listing's month selection and its lookups give the same rows as a session over SQLite on the
// same demo seed, a user of companies 1, 2 and 5 never gets a row of company 3 whatever the
// text nor writes the library's log, flags or sequence numbers of it, the server's tables stay
// out of reach, the sessions' numbers do not collide, and the
// server's write lock held elsewhere is a refusal after the write wait.
#include "appserver/appserversession.h"
#include "appserver/loginlock.h"
#include "appserver/serverdatabase.h"
#include "pgsql/pgdemocopy.h"
#include "pgsql/pgserversession.h"
#include "pgsql/pgsettings.h"
#include "platform/core/exceptions.h"
#include "platform/data/field.h"
#include "platform/remote/programlogin.h"
#include "platform/remote/resultset.h"
#include "tests/appserver/libraryattacks.h"
#include "tools/demo-db/demogenerator.h"

#include <QCoreApplication>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

namespace {

// Field type codes that param() sends as plain integers beside each value.
const int kSmall = int(TFieldType::ftSmallint);
const int kDate = int(TFieldType::ftDateTime);
// Serves twice: it is in the environment while the demo data is generated, and login() sends it as
// the default credential. The two uses must stay equal or the logins fail.
const char* const kClave = "clave-sesion-pg";

// The listing's month selection (standard form) and its three lookups, as the module sends them.
const QString kSelection = QStringLiteral(
    "SELECT PA.COD_EMPR, CO.COD_EMPL, CO.NRO_CONT, CO.COD_CCOS, CO.FEC_INGR, CO.FEC_DEJA, "
    "CO.COD_MDEJ, CO.TIP_CONT, CO.IND_ACTI,\n       CO.ACT_USUA, CO.ACT_HORA, CO.ACT_ESTA, "
    "PA.SAL_MINL, CO.SUE_BASI, CO.COD_TNOM, CO.COD_GPRO, CO.RMT_NIVE,\n       CO.COD_NIV1, "
    "CO.COD_NIV2, CO.COD_NIV3, CO.COD_NIV4, CO.COD_NIV5, CO.COD_NIV6, CO.COD_NIV7, "
    "CO.FEC_CONT\nFROM NM_PARAM PA, NM_CONTR CO\nWHERE CO.COD_EMPR = PA.COD_EMPR AND "
    "((fec_ingr >= :fecdesde  and CO.fec_ingr <= :fechasta) or\n((CO.fec_deja >= :fecdesde and "
    "CO.fec_deja <= :fechasta ) and CO.ind_acti =  'I' ))\nand PA.cod_empr = :codempre\n"
    "ORDER BY CO.COD_EMPL, CO.NRO_CONT");

// One lookup as a client would send it. The marker's name is kept beside the text because it
// differs: :cod_empr in the first, :pcodempr in the others.
struct Lookup
{
    const char* provider;
    const char* text;
    const char* param;
};
// Each text filters on one company and orders by its code column, so the rows of both engines can
// be compared as lists, place by place.
const Lookup kLookups[] = {
    {"DtsPBiEmple",
     "select   cod_empr,cod_empl, nom_empl, ape_empl, fec_naci, sex_empl,pai_resi, dto_resi, "
     "mpi_resi, loc_resi\nfrom     bi_emple\nwhere  cod_empr = :cod_empr order by cod_empl",
     "cod_empr"},
    {"DtsPGnCcost",
     "select  cod_empr,cod_ccos,nom_ccos\nfrom    gn_ccost\nwhere cod_empr = :pcodempr "
     "order by cod_ccos",
     "pcodempr"},
    {"DtsPNmMdeja",
     "select cod_empr,cod_mdej,nom_mdej\nfrom    nm_mdeja\nwhere cod_empr = :pcodempr "
     "order by cod_mdej",
     "pcodempr"},
};

// Builds one parameter as the three items [name, type code, value]. The name goes without its
// colon: "codempre" fills :codempre.
Variant param(const char* name, int type, const Variant& value)
{
    return Variant(
        VariantArray{Variant(QString::fromLatin1(name)), Variant::fromInteger(type), value});
}

// [ok, message or rows]
Variant openOn(AppServerSession& s, const QString& provider, const QString& text,
               const VariantArray& params)
{
    // Goes through dispatch, so a refusal comes back as a false first item with its message in the
    // second. callMethod, which login() uses, can let an Exception out instead.
    return s.dispatch(
        Variant(VariantArray{Variant("Open"), Variant(provider), Variant(text), Variant(params)}));
}

// Every row as trimmed texts (dates as their day and time), so both engines' answers compare.
QList<QStringList> rowsOf(const Variant& answer)
{
    // EXPECT and not ASSERT, because the ASSERT macros return without a value and cannot stand in
    // a function that returns one. After a refusal the failure is recorded and the caller gets an
    // empty list.
    EXPECT_TRUE(answer[0].toBool()) << VarToStr(answer[1]).toStdString();
    QList<QStringList> out;
    if (!answer[0].toBool())
        return out;
    ResultSetReader r(answer[1].rawBinary());
    for (int i = 0; i < r.rowCount(); ++i) {
        QStringList row;
        for (int j = 0; j < r.columns().size(); ++j) {
            // nextCell takes no position, so the cells must be read row by row and column by
            // column; leaving one out would shift all that follow.
            const Variant v = r.nextCell();
            // A null gets a mark of its own, so it never equals an empty text. Trimming keeps
            // padding blanks from counting as a difference between the engines.
            row << (v.isClear()                   ? QStringLiteral("<nulo>")
                    : v.type() == VarType::Binary ? QString::fromLatin1(v.rawBinary().toHex())
                                                  : VarToStr(v).trimmed());
        }
        out << row;
    }
    return out;
}

// Builds the demo data once as a SQLite file and copies it to a PostgreSQL database, so a test can
// put the same question to both. The tests share these databases: what one writes the next one
// finds, so a count over a whole table can only be checked as a minimum.
class PgSessionTest : public ::testing::Test
{
protected:
    // Runs once before the first test. Without the variable it returns with admin still null,
    // which is the sign SetUp and TearDownTestSuite go by.
    static void SetUpTestSuite()
    {
        const QString text = qEnvironmentVariable("ZENTAR_PG_TEST");
        if (text.isEmpty())
            return;
        dir = new QTemporaryDir;
        // Must come before GenerateDemoDatabase, which runs with this value in the environment.
        qputenv("ZENTAR_DEMO_CLAVE", kClave);
        DemoOptions options;
        options.databaseFile = dir->filePath("Datos/zentar.db");
        options.employees = 400;
        // Tied to monthParams, which asks for May 2025: the tests need rows of that month for
        // companies 1, 2 and 5, so the two dates have to be moved together.
        options.endMonth = QDate(2025, 6, 1);
        GenerateDemoDatabase(options);
        // Both kinds of session are opened with this config; the PostgreSQL ones get their
        // connection settings as a second argument.
        config.databaseFile = options.databaseFile;

        admin = new PgSettings(PgSettings::fromConnectionText(text));
        // The process number keeps two runs on one PostgreSQL server apart. The DROP below clears
        // what an earlier process with the same number may have left.
        name = QStringLiteral("zentar_sesion_%1").arg(QCoreApplication::applicationPid());
        {
            // The inner block ends the life of the handle before removeDatabase is called: Qt
            // wants no QSqlDatabase or query still using a connection when it is removed. The
            // other named connections here follow the same pattern.
            QSqlDatabase a = admin->open(QStringLiteral("sesion-admin"));
            QSqlQuery(a).exec(QStringLiteral("DROP DATABASE IF EXISTS %1").arg(name));
            QSqlQuery(a).exec(QStringLiteral("CREATE DATABASE %1").arg(name));
        }
        QSqlDatabase::removeDatabase(QStringLiteral("sesion-admin"));
        PgSettings onCopy = *admin;
        onCopy.database = name;
        {
            // The copy is made over the admin's connection; the server's role comes in only
            // afterwards, for the sessions under test.
            QSqlDatabase pg = onCopy.open(QStringLiteral("sesion-copia"));
            PgDemoCopy::copy(options.databaseFile, pg, PgSchema::Roles{});
        }
        QSqlDatabase::removeDatabase(QStringLiteral("sesion-copia"));
        // Same place and database as the copy, but another role. The password is cleared so that
        // the admin's is not offered for zentar_servidor.
        server = new PgSettings(onCopy);
        server->user = QStringLiteral("zentar_servidor");
        server->password.clear();
    }
    static void TearDownTestSuite()
    {
        if (!admin)
            return;
        {
            QSqlDatabase a = admin->open(QStringLiteral("sesion-admin"));
            // PostgreSQL refuses to drop a database that still has connections; FORCE ends them
            // first, so a session left open by a failed test does not keep the copy alive.
            QSqlQuery(a).exec(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(name));
        }
        QSqlDatabase::removeDatabase(QStringLiteral("sesion-admin"));
        delete admin;
        delete server;
        delete dir;
        // Back to null, so that a repeated run in the same process starts from the state
        // SetUpTestSuite expects.
        admin = server = nullptr;
        dir = nullptr;
    }
    void SetUp() override
    {
        // A skip in SetUp keeps the test's body from running, so the bodies may use admin and
        // server without checking them.
        if (!admin)
            GTEST_SKIP() << "ZENTAR_PG_TEST no está definido (scripts/pg-private.sh lo define)";
    }

    // ProgramLogin's code and its result array.
    static int login(AppServerSession& s, const QString& user, int company, VariantArray* result,
                     const QString& credential = QString::fromLatin1(kClave),
                     const QString& address = QStringLiteral("127.0.0.1"))
    {
        // The first item holds the inputs, and the two empty ones are places the call fills in.
        // That is why args is a named variable, and why the result is read from it after the call.
        VariantArray args{
            Variant(VariantArray{Variant(QString()), Variant(user), Variant(credential),
                                 Variant("C"), Variant::fromInteger(company), Variant("ZNmRiret"),
                                 Variant(address), Variant("DCOM")}),
            Variant(), Variant()};
        const Variant code = s.callMethod(QStringLiteral("ProgramLogin"), args);
        // A caller that needs only the code passes null.
        if (result)
            *result = args[LoginCall::Result].items();
        return code.toInteger();
    }

    static VariantArray monthParams(int company)
    {
        // Three values are enough for five markers: :fecdesde and :fechasta occur twice each in
        // kSelection and are bound by name. Both ends of the month are included, since the text
        // compares with >= and <=.
        return {param("fecdesde", kDate, Variant(EncodeDate(2025, 5, 1))),
                param("fechasta", kDate, Variant(EncodeDate(2025, 5, 31))),
                param("codempre", kSmall, Variant::fromSmallInt(std::int16_t(company)))};
    }

    static QTemporaryDir* dir;
    // Null when the suite has no PostgreSQL to work with. Its own database is not the copy, so
    // tests that look inside the copy change the database in a copy of these settings.
    static PgSettings* admin;
    // What the sessions under test connect with: the copy's database under the server's role,
    // never the admin's.
    static PgSettings* server;
    static QString name;
    static AppServerConfig config;
};

QTemporaryDir* PgSessionTest::dir = nullptr;
PgSettings* PgSessionTest::admin = nullptr;
PgSettings* PgSessionTest::server = nullptr;
QString PgSessionTest::name;
AppServerConfig PgSessionTest::config;

TEST_F(PgSessionTest, LoginAnswersPgAndTheMonthSelectionMatchesSqlite)
{
    AppServerSession lite(config);
    std::unique_ptr<AppServerSession> pg = PgServerSession::open(config, *server);
    VariantArray liteResult, pgResult;
    // ASSERT, because the result arrays are indexed below and hold nothing useful unless both
    // logins succeed.
    ASSERT_EQ(login(lite, "DEMO", 1, &liteResult), LoginCall::kLoggedIn);
    ASSERT_EQ(login(*pg, "DEMO", 1, &pgResult), LoginCall::kLoggedIn);
    EXPECT_EQ(VarToStr(pgResult[LoginResult::Motor]), QStringLiteral("PG"));
    EXPECT_EQ(VarToStr(liteResult[LoginResult::Motor]), QStringLiteral("SQLITE"));
    EXPECT_EQ(VarToStr(pgResult[LoginResult::BaseDatos]), name);
    // The same companies, names and permissions on both.
    for (int item : {LoginResult::CodigosEmpresas, LoginResult::NombresEmpresas,
                     LoginResult::Permisos, LoginResult::FormatoFecha})
        EXPECT_EQ(VarToStr(pgResult[item]), VarToStr(liteResult[item])) << item;
    EXPECT_EQ(VarToStr(pgResult[LoginResult::CodigosEmpresas]), QStringLiteral("1,2,5"));

    for (int company : {1, 2, 5}) {
        SCOPED_TRACE(company);
        VariantArray none;
        // Only the PostgreSQL session changes company. The SQLite one stays at 1 and must still
        // give rows for 2 and 5, because the company asked for travels in the parameters.
        pg->callMethod(QStringLiteral("AsignaEmpresa"),
                       none = {Variant::fromSmallInt(std::int16_t(company))});
        const QList<QStringList> onLite =
            rowsOf(openOn(lite, "DtsPNmRiret", kSelection, monthParams(company)));
        const QList<QStringList> onPg =
            rowsOf(openOn(*pg, "DtsPNmRiret", kSelection, monthParams(company)));
        // Without this, two empty answers would pass as equal.
        EXPECT_GT(onLite.size(), 0);
        EXPECT_EQ(onPg, onLite);
        for (const Lookup& l : kLookups) {
            SCOPED_TRACE(l.provider);
            const VariantArray p{
                param(l.param, kSmall, Variant::fromSmallInt(std::int16_t(company)))};
            const QList<QStringList> a = rowsOf(openOn(lite, l.provider, l.text, p));
            EXPECT_GT(a.size(), 0);
            EXPECT_EQ(rowsOf(openOn(*pg, l.provider, l.text, p)), a);
        }
        // A fixed statement of the server.
        const VariantArray p{
            param("PSM_COD_EMPR", kSmall, Variant::fromSmallInt(std::int16_t(company)))};
        EXPECT_EQ(rowsOf(openOn(*pg, "DtsGnEmpre", QString(), p)),
                  rowsOf(openOn(lite, "DtsGnEmpre", QString(), p)));
    }
    // The answer's kinds come from PostgreSQL's column types.
    const Variant answer = openOn(*pg, "DtsPNmRiret", kSelection, monthParams(1));
    ASSERT_TRUE(answer[0].toBool());
    ResultSetReader r(answer[1].rawBinary());
    // Positions count from zero in the select list of kSelection: 0 is COD_EMPR, 4 is FEC_INGR and
    // 13 is SUE_BASI. A change to that list has to be followed here.
    EXPECT_EQ(r.columns().value(0).type, VarType::SmallInt);
    EXPECT_EQ(r.columns().value(4).type, VarType::Date);
    EXPECT_EQ(r.columns().value(13).type, VarType::Double);
}

// An announcement of an Open to come, as older clients send it, is refused at once on both
// engines with nothing read ahead; the Open that follows is served as any other.
TEST_F(PgSessionTest, AnAnnouncedOpenIsRefusedOnBothEnginesAndTheOpenIsServed)
{
    AppServerSession lite(config);
    std::unique_ptr<AppServerSession> pg = PgServerSession::open(config, *server);
    // This recursion has no end condition, so running it even once would hold up the answer.
    // Getting the refusal back shows that the text was not executed first.
    const QString endless =
        "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r) SELECT COUNT(*) FROM r";
    QList<QStringList> rows[2];
    AppServerSession* sessions[] = {&lite, pg.get()};
    for (int i = 0; i < 2; ++i) {
        AppServerSession& s = *sessions[i];
        SCOPED_TRACE(i == 0 ? "SQLite" : "PostgreSQL");
        ASSERT_EQ(login(s, "DEMO", 1, nullptr), LoginCall::kLoggedIn);
        const VariantArray announcements[] = {
            {Variant("Prefetch"), Variant("DtsPTemporal"), Variant(endless),
             Variant(VariantArray{}), Variant::fromInteger(0)},
            {Variant("Prefetch"), Variant("DtsPNmRiret"), Variant(QString(kSelection)),
             Variant(monthParams(1)), Variant::fromInteger(25000)},
        };
        // The second announcement carries the very selection and parameters opened right after the
        // loop, so the refusal is also seen to leave that later Open alone.
        for (const VariantArray& announcement : announcements) {
            const Variant answer = s.dispatch(Variant(announcement));
            EXPECT_FALSE(answer[0].toBool());
            EXPECT_EQ(VarToStr(answer[1]), QString::fromUtf8(AppServerSession::kPrefetchRefusal));
        }
        rows[i] = rowsOf(openOn(s, "DtsPNmRiret", kSelection, monthParams(1)));
        EXPECT_GT(rows[i].size(), 0);
    }
    // Comparable only because the selection orders its rows by employee and contract.
    EXPECT_EQ(rows[1], rows[0]);
}

TEST_F(PgSessionTest, CompanyThreeNeverReachesAUserOfOneTwoFive)
{
    std::unique_ptr<AppServerSession> pg = PgServerSession::open(config, *server);
    ASSERT_EQ(login(*pg, "DEMO", 1, nullptr), LoginCall::kLoggedIn);
    // The company parameter is refused first; the texts that name 3 get no row of it.
    const Variant refused = openOn(*pg, "DtsPNmRiret", kSelection, monthParams(3));
    // Here the company is in a parameter, which the server can see before it runs anything. The
    // texts below carry it inside the SQL or do not name it at all.
    EXPECT_FALSE(refused[0].toBool());
    struct Text
    {
        const char* sql;
        bool rows; // rows of the other companies come back
    };
    // The flag tells a filtered answer from a refused or empty one. "= 3" alone must give nothing,
    // while "= 3 OR 1 = 1" must still give the rows of 1, 2 and 5. COUNT(*) gives one row even
    // when nothing matches, so its flag is true, and its cell is a count, not a company.
    const Text texts[] = {
        {"SELECT COD_EMPR FROM NM_CONTR", true},
        {"SELECT COD_EMPR FROM NM_CONTR WHERE COD_EMPR = 3", false},
        {"SELECT COD_EMPR FROM NM_CONTR WHERE COD_EMPR = 3 OR 1 = 1", true},
        {"SELECT c.COD_EMPR FROM NM_CONTR c JOIN BI_EMPLE e USING (COD_EMPR, COD_EMPL)", true},
        {"SELECT COD_EMPR FROM (SELECT * FROM BI_EMPLE) x", true},
        {"WITH t AS (SELECT COD_EMPR FROM GN_CCOST) SELECT COD_EMPR FROM t", true},
        {"SELECT COD_EMPR FROM NM_MDEJA UNION ALL SELECT COD_EMPR FROM zentar.NM_PARAM", true},
        {"SELECT COD_EMPR FROM GN_EMPRE", true},
        {"SELECT COUNT(*) FROM NM_CONTR WHERE COD_EMPR IN (SELECT 3)", true},
    };
    for (const Text& t : texts) {
        SCOPED_TRACE(t.sql);
        const QList<QStringList> rows = rowsOf(openOn(*pg, "DtsPTemporal", t.sql, {}));
        // Checked in both directions: rows where none are due fail, and so does an empty answer
        // where the other companies' rows should come.
        EXPECT_EQ(rows.size() > 0, t.rows);
        for (const QStringList& row : rows)
            ASSERT_NE(row.value(0), QStringLiteral("3"));
    }
    // The server's tables, and changing the companies or the role, are refused.
    const char* const refusals[] = {
        "SELECT * FROM SV_USUAR",
        "SELECT * FROM sv.SV_USUAR",
        "SELECT set_config('zentar.empresas', '3', true)",
        "SELECT 1; SET ROLE zentar_servidor",
    };
    for (const char* t : refusals) {
        SCOPED_TRACE(t);
        EXPECT_FALSE(openOn(*pg, "DtsPTemporal", t, {})[0].toBool());
    }
    // The session goes on after the refusals.
    EXPECT_GT(rowsOf(openOn(*pg, "DtsPNmRiret", kSelection, monthParams(1))).size(), 0);
}

TEST_F(PgSessionTest, TheLibrarysWritesStayWithinTheUsersCompanies)
{
    // Name of an admin connection to the copy that stays open for the whole test. The handle in
    // the block below goes away, but Qt keeps the connection under this name and the snapshot
    // finds it again.
    const QString own = QStringLiteral("sesion-biblioteca");
    {
        PgSettings onCopy = *admin;
        onCopy.database = name;
        QSqlDatabase a = onCopy.open(own);
        // Holds for as long as the connection does, so later statements on it can name the tables
        // of both schemas without a prefix.
        QSqlQuery(a).exec(QStringLiteral("SET search_path = zentar, sv"));
        for (const QString& sql : LibraryAttacks::seed())
            ASSERT_TRUE(QSqlQuery(a).exec(sql)) << sql.toStdString();
    }
    std::unique_ptr<AppServerSession> pg = PgServerSession::open(config, *server);
    ASSERT_EQ(login(*pg, "DEMO", 1, nullptr), LoginCall::kLoggedIn);
    AppServerSession& s = *pg;
    // Turns a refused answer into an Exception. An accepted one gives two items: the method's
    // code, then the argument array as the call left it.
    const auto call = [&s](const char* method, VariantArray args) {
        const Variant answer = s.dispatch(
            Variant(VariantArray{Variant("Call"), Variant(method), Variant(std::move(args))}));
        if (!answer[0].toBool())
            throw Exception(VarToStr(answer[1]));
        return answer[1];
    };
    LibraryAttacks::Channel ch;
    // The message is the third argument after the call, hence r[1][2]: item 1 of the answer is the
    // argument array, and item 2 of that is the message.
    ch.execute = [&](const VariantArray& in, QString* message) {
        const Variant r = call("EjecutarSQL", {Variant(in), Variant(), Variant()});
        *message = VarToStr(r[1][2]);
        return r[0].toInteger();
    };
    // Same layout as execute, with the number drawn in the second argument, r[1][1].
    ch.sequence = [&](const Variant& key, Variant* number, QString* message) {
        const Variant r = call("GenerarRMT", {key, Variant(), Variant()});
        *number = r[1][1];
        *message = VarToStr(r[1][2]);
        return r[0].toInteger();
    };
    ch.read = [&s](const QString& text) {
        const Variant answer = openOn(s, "DtsPTemporal", text, {});
        // A refusal becomes a row of its own, so it cannot be mistaken for an answer without rows.
        if (!answer[0].toBool())
            return QStringList{"<error> " + VarToStr(answer[1])};
        QStringList rows;
        for (const QStringList& row : rowsOf(answer))
            rows << row.join('|');
        return rows;
    };
    // Reads over the admin's connection and not through the session under test. A query that fails
    // adds its error text in place of a value, so two snapshots still line up.
    ch.snapshot = [&own] {
        QSqlDatabase a = QSqlDatabase::database(own);
        QStringList values;
        for (const QString& sql : LibraryAttacks::snapshotQueries()) {
            QSqlQuery q(a);
            values << (q.exec(sql) && q.next() ? q.value(0).toString() : q.lastError().text());
        }
        return values.join(' ');
    };
    LibraryAttacks::Run(ch);

    // Below the server's checks the database refuses too: the library's statements run as the
    // library role with only the session's companies, so a row of company 3 or a server table
    // is out of reach whatever reached the statement.
    ServerDatabase& db = pg->database();
    const QString insert = "INSERT INTO GN_DLOGE (COD_EMPR, RMT_LOGP, COD_USUA, COD_PROG, "
                           "RMT_THRD, TXT_ERRO) VALUES (?, 78, 'DEMO', 'ZNmRiret', 1, 'x')";
    const QString before = ch.snapshot();
    // The last list is the companies the statement may touch. Being kept out shows in two ways:
    // inserting a row of company 3 throws, while the UPDATE that follows finds no such row and
    // reports 0 changed.
    EXPECT_THROW(db.execForLibrary(insert, {3}, {1, 2, 5}), EDatabaseError);
    EXPECT_EQ(
        db.execForLibrary("UPDATE GN_DLOGE SET TXT_ERRO = 'y' WHERE COD_EMPR = 3", {}, {1, 2, 5}),
        0);
    EXPECT_THROW(db.execForLibrary("DELETE FROM SV_USUAR", {}, {1, 2, 5}), EDatabaseError);
    EXPECT_THROW(db.execForLibrary("DELETE FROM NM_CONTR WHERE COD_EMPR = 1", {}, {1, 2, 5}),
                 EDatabaseError);
    EXPECT_EQ(ch.snapshot(), before);
    // The same statement with company 1 goes in, so it was the company and not the text that
    // stopped it above. It comes after the snapshot is compared because it does add a row.
    EXPECT_EQ(db.execForLibrary(insert, {1}, {1, 2, 5}), 1);
    // The session's own statements go on as the server's role.
    EXPECT_GT(db.scalar("SELECT COUNT(*) FROM SV_USUAR").toInt(), 0);
    // db refers to a member of this session and must not be used from here on. The admin
    // connection is removed last, as the snapshots needed it.
    pg.reset();
    QSqlDatabase::removeDatabase(own);
}

TEST_F(PgSessionTest, SessionsInParallelDrawEachNumberOnce)
{
    // Hands over a way to make logged-in sessions instead of sessions already made: a Qt database
    // connection may be used only in the thread that opened it.
    LibraryAttacks::DrawInParallel(
        [] {
            std::unique_ptr<AppServerSession> s = PgServerSession::open(config, *server);
            EXPECT_EQ(login(*s, "DEMO", 1, nullptr), LoginCall::kLoggedIn);
            return s;
        },
        8, 6);
}

TEST_F(PgSessionTest, ParallelSessionsGetTheirOwnNumbersAndTheCloseIsRecorded)
{
    const int kSessions = 8;
    std::vector<std::thread> threads;
    // Every thread writes just its own place and the vector keeps its size, so no lock is needed.
    // -1 left in place means that the login gave no code, -2 that an Exception came out.
    std::vector<int> codes(kSessions, -1);
    for (int i = 0; i < kSessions; ++i)
        threads.emplace_back([&, i] {
            // An exception that leaves a thread's function ends the whole program, so it is turned
            // into a code that the check after the joins reports.
            try {
                std::unique_ptr<AppServerSession> s = PgServerSession::open(config, *server);
                codes[size_t(i)] = login(*s, "DEMO", 1, nullptr);
                VariantArray none;
                // Called while the session is still open; the departures counted below in FEC_SALI
                // depend on it.
                s->callMethod(QStringLiteral("ActualizarSalidas"), none);
            } catch (const Exception&) {
                codes[size_t(i)] = -2;
            }
        });
    // The codes may be read only after all the threads have ended.
    for (std::thread& t : threads)
        t.join();
    for (int c : codes)
        EXPECT_EQ(c, LoginCall::kLoggedIn);
    PgSettings asAdmin = *admin;
    asAdmin.database = name;
    {
        QSqlDatabase a = asAdmin.open(QStringLiteral("sesion-cuenta"));
        QSqlQuery q(a);
        // COUNT(FEC_SALI) skips nulls, so it counts only the sessions whose departure was written.
        // Other tests add sessions to the same table, hence the comparisons with "at least".
        ASSERT_TRUE(q.exec("SELECT COUNT(DISTINCT RMT_SESI), COUNT(FEC_SALI) FROM sv.SV_SESIO"));
        ASSERT_TRUE(q.next());
        EXPECT_GE(q.value(0).toInt(), kSessions);
        EXPECT_GE(q.value(1).toInt(), kSessions);
    }
    QSqlDatabase::removeDatabase(QStringLiteral("sesion-cuenta"));
}

// Guesses at one user from many addresses at once: the user's own lock of its writes keeps the
// count exact, so no more than the limit is checked and the others meet the lock.
TEST_F(PgSessionTest, ParallelGuessesAtOneUserCountNoMoreThanTheLimit)
{
    // Has to stay above the limit of 5 expected below, or the limit would not be reached.
    constexpr int kGuesses = 16;
    std::vector<std::thread> threads;
    std::vector<int> codes(kGuesses, -1);
    for (int i = 0; i < kGuesses; ++i)
        threads.emplace_back([&, i] {
            try {
                std::unique_ptr<AppServerSession> s = PgServerSession::open(config, *server);
                // Every guess comes from a different address, so only a count kept by user can
                // stop them.
                codes[size_t(i)] = login(*s, "NADIE", 1, nullptr, QStringLiteral("mala"),
                                         QStringLiteral("10.9.0.%1").arg(i + 1));
            } catch (const Exception&) {
                codes[size_t(i)] = -2;
            }
        });
    for (std::thread& t : threads)
        t.join();
    // A guess that was checked and one that met the lock give the caller the same code. A -2 here
    // would mean that a session failed instead of refusing.
    for (int c : codes)
        EXPECT_EQ(c, LoginCall::kRefused);
    PgSettings asAdmin = *admin;
    asAdmin.database = name;
    {
        QSqlDatabase a = asAdmin.open(QStringLiteral("sesion-intentos"));
        QSqlQuery q(a);
        // Grouping by kind gives one row for each kind present. A single row "U" with the sum 5
        // means that 5 of the 16 guesses were counted and that nothing of another kind remains.
        ASSERT_TRUE(q.exec("SELECT TIP_FALL, SUM(CAN_FALL) FROM sv.SV_FALLO WHERE COD_FALL = "
                           "'NADIE' GROUP BY TIP_FALL ORDER BY TIP_FALL"));
        ASSERT_TRUE(q.next());
        EXPECT_EQ(q.value(0).toString(), "U"); // none left under way
        EXPECT_EQ(q.value(1).toInt(), 5);
        EXPECT_FALSE(q.next());
        // The database is shared, so the failures are cleared to keep them from weighing on the
        // logins of other tests.
        ASSERT_TRUE(q.exec("DELETE FROM sv.SV_FALLO"));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("sesion-intentos"));
}

TEST_F(PgSessionTest, ALostDatabaseConnectionIsReportedAndTheNextRequestIsServed)
{
    std::unique_ptr<AppServerSession> pg = PgServerSession::open(config, *server);
    ASSERT_EQ(login(*pg, "DEMO", 1, nullptr), LoginCall::kLoggedIn);
    const int month = rowsOf(openOn(*pg, "DtsPNmRiret", kSelection, monthParams(1))).size();
    ASSERT_GT(month, 0);
    // PostgreSQL ends the server's connections, as when it is restarted.
    PgSettings asAdmin = *admin;
    asAdmin.database = name;
    {
        QSqlDatabase a = asAdmin.open(QStringLiteral("sesion-corte"));
        QSqlQuery q(a);
        // The filter takes only the server role's connections to this copy, leaving alone the
        // admin connection that runs the query and other databases on the same PostgreSQL server.
        ASSERT_TRUE(q.exec(QStringLiteral("SELECT pg_terminate_backend(pid) FROM "
                                          "pg_stat_activity WHERE datname = '%1' AND usename = "
                                          "'zentar_servidor'")
                               .arg(name)));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("sesion-corte"));
    // The first request after the cut is the one that finds the connection gone. It is answered
    // with the message and is not repeated by itself.
    const Variant lost = openOn(*pg, "DtsPNmRiret", kSelection, monthParams(1));
    ASSERT_FALSE(lost[0].toBool());
    EXPECT_TRUE(VarToStr(lost[1]).startsWith(
        QStringLiteral("Se perdió la conexión del servidor de aplicaciones con PostgreSQL")))
        << VarToStr(lost[1]).toStdString();
    // The next request finds the connection again, the login kept, and the same rows.
    EXPECT_EQ(rowsOf(openOn(*pg, "DtsPNmRiret", kSelection, monthParams(1))).size(), month);
    // No second login is made: changing to company 2 works only if the session still knows its
    // user.
    VariantArray none{Variant::fromSmallInt(2)};
    EXPECT_NO_THROW(pg->callMethod(QStringLiteral("AsignaEmpresa"), none));
}

// A login waits for no write but those of its own user: with the server's one write lock held
// by someone else (a session stuck, a program with the server's key) it goes on; with its user's
// lock held it waits as long as the write wait, then is refused in words, never hangs, and once
// the lock is free it goes on. A hostile text cannot take a lock at all.
TEST_F(PgSessionTest, ALoginWaitsOnlyForItsOwnUsersWritesAndNeverHangs)
{
    std::unique_ptr<AppServerSession> pg = PgServerSession::open(config, *server);
    // In milliseconds: 200 is the "0.2 segundos" of the refusal checked below. A short wait keeps
    // the test quick.
    pg->database().setWriteWait(200);
    ASSERT_EQ(login(*pg, "DEMO", 1, nullptr), LoginCall::kLoggedIn);
    const Variant locked =
        openOn(*pg, "DtsPTemporal", QStringLiteral("SELECT pg_advisory_lock(1515081298)"), {});
    ASSERT_FALSE(locked[0].toBool());
    // The refusal must name the function, which shows that the text was turned down for calling it
    // and not for some other error.
    EXPECT_TRUE(VarToStr(locked[1]).contains(QStringLiteral("pg_advisory_lock no está permitida")))
        << VarToStr(locked[1]).toStdString();

    PgSettings asAdmin = *admin;
    asAdmin.database = name;
    {
        // The lock must be held from another connection, since PostgreSQL lets the holder of an
        // advisory lock take it again. It lasts until it is released or the connection closes, not
        // just for one statement.
        QSqlDatabase holder = asAdmin.open(QStringLiteral("sesion-cerrojo"));
        QSqlQuery q(holder);
        std::unique_ptr<AppServerSession> other = PgServerSession::open(config, *server);
        other->database().setWriteWait(200);
        ASSERT_TRUE(q.exec(QStringLiteral("SELECT pg_advisory_lock(1515081298)")));
        EXPECT_EQ(login(*other, "DEMO", 1, nullptr), LoginCall::kLoggedIn)
            << "the server's one lock held";
        ASSERT_TRUE(q.exec(QStringLiteral("SELECT pg_advisory_unlock(1515081298)")));

        // The key is worked out with the server's own functions, so it follows any change in how
        // they derive it.
        const QString userLock =
            QString::number(ServerDatabase::lockKey(LoginLock::userKey(QStringLiteral("DEMO"))));
        ASSERT_TRUE(q.exec(QStringLiteral("SELECT pg_advisory_lock(%1)").arg(userLock)));
        QString refusal;
        // login() goes through callMethod, so this refusal arrives as an Exception. If none comes,
        // refusal stays empty and the check below fails.
        try {
            login(*other, "DEMO", 1, nullptr);
        } catch (const Exception& e) {
            refusal = e.Message();
        }
        EXPECT_TRUE(refusal.startsWith(QStringLiteral("Otra sesión del servidor de aplicaciones "
                                                      "lleva más de 0.2 segundos escribiendo")))
            << refusal.toStdString();
        ASSERT_TRUE(q.exec(QStringLiteral("SELECT pg_advisory_unlock(%1)").arg(userLock)));
        // The same session that was refused is used again, so the wait that ran out must have left
        // it in working order.
        EXPECT_EQ(login(*other, "DEMO", 1, nullptr), LoginCall::kLoggedIn);
    }
    QSqlDatabase::removeDatabase(QStringLiteral("sesion-cerrojo"));
}

TEST_F(PgSessionTest, UnreachableServerIsAClearError)
{
    // Only the database name is wrong; the rest is as in the working settings, so the error comes
    // from connecting and not from the role.
    PgSettings wrong = *server;
    wrong.database = QStringLiteral("no_existe_zentar");
    try {
        PgServerSession::open(config, wrong);
        // Reached only if open() returns. FAIL records and returns without throwing, so the catch
        // does not swallow it, and an exception of another type would fail the test as well.
        FAIL() << "la sesión se abrió";
    } catch (const EDatabaseError& e) {
        EXPECT_TRUE(
            e.Message().startsWith(QStringLiteral("No fue posible conectarse a PostgreSQL")))
            << e.Message().toStdString();
    }
}

} // namespace

int main(int argc, char** argv)
{
    // Must exist before the tests run, because Qt's SQL drivers are plugins that need an
    // application object.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
