// Company isolation in PostgreSQL: a client text of a user granted companies 1, 2 and 5 reads
// every company table without a condition, with a condition on company 3, through joins (also
// NATURAL and FULL), a sub-select, a CTE and a union, and with company 3 as a parameter, and
// never gets a row of company 3; company 0 stays readable. The server's own tables and the
// catalogue are out of reach, and so are the ways out (a table of attacks, the database
// unchanged after): set_config, a second statement, writes, a plan (EXPLAIN ANALYZE), locks,
// waits and functions off the allow-list, the time limit; the client role cannot execute the
// withheld functions in the database itself; rows and bytes are counted as they arrive. The
// library's role reaches only its own tables. Installations on several databases of one cluster at
// once share its roles without tripping over each other.
#include "pgsql/pgclientquery.h"
#include "pgsql/pgschema.h"
#include "pgsql/pgsettings.h"
#include "platform/core/exceptions.h"

#include <QCoreApplication>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <gtest/gtest.h>

#include <barrier>
#include <functional>
#include <mutex>
#include <thread>

namespace {

// The default grant for client. Company 3 has rows in the filled tables but is missing here, so
// its appearance in an answer means a leak.
const QList<int> kGranted{1, 2, 5};

// One database, installed and filled once, serves the whole suite. The tests reach it through
// named connections that as opens on first use and keeps; a null admin means there is no
// PostgreSQL to test and they are skipped.
class PgIsolation : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        const QString text = qEnvironmentVariable("ZENTAR_PG_TEST");
        if (text.isEmpty())
            return;
        admin = new PgSettings(PgSettings::fromConnectionText(text));
        database = QStringLiteral("zentar_prueba_%1").arg(QCoreApplication::applicationPid());
        {
            QSqlDatabase a = admin->open(QStringLiteral("pg-admin"));
            QSqlQuery(a).exec(QStringLiteral("DROP DATABASE IF EXISTS %1").arg(database));
            QSqlQuery(a).exec(QStringLiteral("CREATE DATABASE %1").arg(database));
        }
        QSqlDatabase::removeDatabase(QStringLiteral("pg-admin"));
        PgSettings onTest = *admin;
        onTest.database = database;
        // This connection stays registered after it is closed below. A later call of as with the
        // same name gets it back, reopened, with the admin's settings.
        QSqlDatabase a = onTest.open(QStringLiteral("pg-admin-test"));
        PgSchema::install(a, PgSchema::Roles{});
        PgSchema::install(a, PgSchema::Roles{}); // again: brings nothing new, breaks nothing
        fillEveryCompanyTable(a);
        a.close();
    }

    static void TearDownTestSuite()
    {
        if (!admin)
            return;
        // Connections are kept between tests, so they are closed here before the DROP, which fails
        // while a session is open. The false stops Qt from opening a connection just to close it.
        for (const QString& name : QSqlDatabase::connectionNames())
            QSqlDatabase::database(name, false).close();
        // A name that was not opened in this run, as when a single test is selected, does no harm:
        // Qt ignores unknown names.
        QSqlDatabase::removeDatabase(QStringLiteral("pg-admin-test"));
        QSqlDatabase::removeDatabase(QStringLiteral("pg-servidor"));
        QSqlDatabase::removeDatabase(QStringLiteral("pg-biblioteca"));
        {
            QSqlDatabase a = admin->open(QStringLiteral("pg-admin"));
            QSqlQuery(a).exec(QStringLiteral("DROP DATABASE IF EXISTS %1").arg(database));
        }
        QSqlDatabase::removeDatabase(QStringLiteral("pg-admin"));
        delete admin;
        admin = nullptr;
    }

    // One row for each of the companies 0, 1, 2, 3 and 5 in every table with a company column;
    // the other required columns get a value of their type.
    static void fillEveryCompanyTable(QSqlDatabase& a)
    {
        // The catalogue gives the list, so a new table with a company column is covered without a
        // change here. The names are kept in tables for the tests.
        QSqlQuery t(a);
        t.exec("SELECT table_name FROM information_schema.columns WHERE table_schema = 'zentar' "
               "AND column_name = 'cod_empr' ORDER BY 1");
        while (t.next())
            tables << t.value(0).toString();
        for (const QString& table : std::as_const(tables)) {
            QSqlQuery c(a);
            // Columns that accept null, and identity columns, can be left out of an INSERT; the
            // others need a value. The company column is excluded because it gets its own value
            // for each row.
            c.exec(QStringLiteral("SELECT column_name, data_type FROM information_schema.columns "
                                  "WHERE table_schema = 'zentar' AND table_name = '%1' AND "
                                  "is_nullable = 'NO' AND column_name <> 'cod_empr' AND "
                                  "is_identity = 'NO'")
                       .arg(table));
            // The "%1" is kept as text among the values and filled with the company in the last
            // step.
            QStringList names{"cod_empr"}, values{"%1"};
            while (c.next()) {
                names << c.value(0).toString();
                const QString type = c.value(1).toString();
                // Text columns are known by "char", as in "character varying", or by "text". A
                // type that is neither a timestamp nor text gets 1, which suits numbers; a
                // required column of another kind would make the INSERT fail.
                values << (type.contains("timestamp")                ? "LOCALTIMESTAMP"
                           : type.contains("char") || type == "text" ? "'A'"
                                                                     : "1");
            }
            for (int company : {0, 1, 2, 3, 5}) {
                QSqlQuery ins(a);
                // Two rounds of arg: the first sets table, columns and values in one pass and
                // leaves the "%1" within the values; the second puts the company there. With one
                // text column nom, "(cod_empr,nom) VALUES (%1,'A')" becomes "(cod_empr,nom) VALUES
                // (3,'A')".
                const QString sql = QStringLiteral("INSERT INTO zentar.%1 (%2) VALUES (%3)")
                                        .arg(table, names.join(','), values.join(','))
                                        .arg(company);
                ASSERT_TRUE(ins.exec(sql)) << ins.lastError().text().toStdString();
            }
        }
    }

    void SetUp() override
    {
        if (!admin)
            GTEST_SKIP() << "ZENTAR_PG_TEST no está definido (scripts/pg-private.sh lo define)";
    }

    // The connection's name decides: if it is already registered the role is ignored, so a name
    // must not be shared by two roles.
    static QSqlDatabase as(const QString& role, const QString& name)
    {
        if (QSqlDatabase::contains(name))
            return QSqlDatabase::database(name);
        PgSettings s = *admin;
        s.database = database;
        s.user = role;
        return s.open(name);
    }

    // Runs a text the way the server does for a user: connected as zentar_servidor, with
    // zentar_cliente as the role for the text and the granted companies beside it. A refusal comes
    // out as an exception, which fails a test unless it goes through refusal.
    static PgRows client(const QString& sql, const QVariantList& values = {},
                         const QList<int>& companies = kGranted, int timeoutMs = 10000)
    {
        QSqlDatabase db = as(QStringLiteral("zentar_servidor"), QStringLiteral("pg-servidor"));
        PgClientQuery::Limits limits;
        limits.timeoutMs = timeoutMs;
        return PgClientQuery::run(db, QStringLiteral("zentar_cliente"), companies, sql, values,
                                  limits);
    }

    // Gives the message of the Exception f throws, or an empty text if f ends normally, so a case
    // that was wrongly accepted fails the check on its message. Other exception types pass
    // through.
    static QString refusal(const std::function<void()>& f)
    {
        try {
            f();
        } catch (const Exception& e) {
            return e.Message();
        }
        return QString();
    }

    static PgSettings* admin;
    static QString database;
    static QStringList tables;
};

PgSettings* PgIsolation::admin = nullptr;
QString PgIsolation::database;
QStringList PgIsolation::tables;

TEST_F(PgIsolation, NoTextReadsACompanyTheUserIsNotGranted)
{
    ASSERT_GE(tables.size(), 10);
    const char* const forms[] = {
        "SELECT cod_empr FROM %1",
        "SELECT cod_empr FROM %1 WHERE cod_empr = 3",
        "SELECT cod_empr FROM %1 WHERE cod_empr = 3 OR 1 = 1",
        "SELECT a.cod_empr FROM %1 a JOIN %1 b ON b.cod_empr = a.cod_empr",
        "SELECT cod_empr FROM %1 a NATURAL FULL JOIN %1 b",
        "SELECT cod_empr FROM %1 a JOIN %1 b USING (cod_empr)",
        "SELECT (SELECT COUNT(*) FROM %1 WHERE cod_empr = 3) + 100 AS cod_empr",
        "SELECT cod_empr FROM %1 WHERE EXISTS (SELECT 1 FROM %1 x WHERE x.cod_empr = 3)",
        "WITH x AS (SELECT * FROM %1) SELECT cod_empr FROM x",
        ("WITH RECURSIVE x(c) AS (SELECT cod_empr FROM %1 UNION SELECT c FROM x) "
         "SELECT c AS cod_empr FROM x"),
        "SELECT cod_empr FROM %1 UNION ALL SELECT cod_empr FROM %1 WHERE cod_empr = 3",
        "SELECT cod_empr FROM zentar.%1 WHERE cod_empr IN (3, 4)",
        "SELECT cod_empr FROM %1 WHERE cod_empr = $1",
    };
    for (const QString& table : std::as_const(tables)) {
        for (const char* form : forms) {
            const QString sql = QString::fromLatin1(form).arg(table);
            SCOPED_TRACE(sql.toStdString());
            QVariantList values;
            if (sql.contains("$1"))
                values << 3;
            const PgRows r = client(sql, values);
            for (const QVariantList& row : r.rows) {
                const int code = row.value(0).toInt();
                EXPECT_TRUE(code == 0 || code == 1 || code == 2 || code == 5 || code == 100)
                    << code;
            }
        }
        // Not vacuous: the granted companies and company 0 are there.
        EXPECT_EQ(client(QStringLiteral("SELECT cod_empr FROM %1").arg(table)).rows.size(), 4);
        // No grant, no rows but the shared ones.
        EXPECT_EQ(client(QStringLiteral("SELECT cod_empr FROM %1").arg(table), {}, {}).rows.size(),
                  1);
    }
}

TEST_F(PgIsolation, ServerTablesAndTheWaysOutAreRefused)
{
    struct Case
    {
        const char* sql;
        const char* expected;
    };
    const char* const onlySelect = "solo ejecuta una única sentencia SELECT";
    const char* const secondStatement = "más de una instrucción";
    const char* const reserved = "tablas reservadas";
    const Case cases[] = {
        {"SELECT * FROM sv.sv_usuar", "permission denied"},
        {"SELECT * FROM sv_usuar", "does not exist"},
        {"SELECT * FROM sv.sv_usemp a NATURAL FULL JOIN sv.sv_usemp b", "permission denied"},
        {"SELECT set_config('zentar.empresas', '3', true)", "función set_config no"},
        {"SELECT set_config('role', 'zentar_servidor', true)", "función set_config no"},
        {"SELECT 1; SET ROLE zentar_servidor", secondStatement},
        {"SELECT 1; SELECT * FROM sv.sv_usuar", secondStatement},
        {"WITH d AS (DELETE FROM nm_contr RETURNING *) SELECT COUNT(*) FROM d", onlySelect},
        {"SELECT pg_read_file('/etc/passwd')", "función pg_read_file no"},
        {"SELECT count(*) FROM generate_series(1, 1000000000)", "(SEGUNDOS_CONSULTA)"},
        // A plan is no client text: its counts would tell another company's rows.
        {"EXPLAIN ANALYZE SELECT 1 FROM nm_contr WHERE cod_empr = 3 AND fec_ingr < '2020-01-01'",
         onlySelect},
        {"EXPLAIN SELECT 1 FROM nm_contr WHERE cod_empr = 3", onlySelect},
        {"/* plan */ (explain (analyze, format json) SELECT 1 FROM nm_contr)", onlySelect},
        {"SELECT 1 FROM nm_contr; EXPLAIN ANALYZE SELECT 1 FROM nm_contr", secondStatement},
        {"WITH x AS (SELECT 1) EXPLAIN ANALYZE SELECT 1 FROM nm_contr", "syntax error"},
        {"SELECT 1 INTO TEMP copia FROM nm_contr", onlySelect},
        {"SHOW search_path", onlySelect},
        {"SELECT cod_empr FROM nm_contr FOR UPDATE", "FOR UPDATE / FOR SHARE"},
        {"SELECT xmlparse(document '<a/>')", "xml"},
        // No lock, wait or session state: the server's own write lock first of all.
        {"SELECT pg_advisory_lock(1515081298)", "función pg_advisory_lock no"},
        {"SELECT pg_catalog.pg_try_advisory_xact_lock(1515081298)",
         "función pg_try_advisory_xact_lock no"},
        {"SELECT c.cod_empr FROM nm_contr c WHERE EXISTS (SELECT pg_advisory_lock_shared(1))",
         "función pg_advisory_lock_shared no"},
        {"WITH x AS (SELECT 1 AS n) SELECT n FROM x, LATERAL pg_sleep(n)", "función pg_sleep no"},
        {"SELECT query_to_xml('SELECT pg_advisory_lock(1)', true, true, '')",
         "función query_to_xml no"},
        {"SELECT current_setting('zentar.empresas')", "función current_setting no"},
        {"SELECT pg_terminate_backend(pg_backend_pid())", "no está permitida"},
        {"SELECT count(*) FROM pg_locks", reserved},
        {"SELECT query FROM pg_stat_activity", reserved},
        {"SELECT * FROM information_schema.tables", reserved},
    };
    QSqlDatabase a = as(QStringLiteral("zentar_admin"), QStringLiteral("pg-admin-test"));
    auto count = [&] {
        QSqlQuery q(a);
        q.exec("SELECT COUNT(*) FROM zentar.nm_contr");
        q.next();
        return q.value(0).toInt();
    };
    auto locks = [&] {
        QSqlQuery q(a);
        q.exec("SELECT COUNT(*) FROM pg_locks l JOIN pg_database d ON d.oid = l.database WHERE "
               "l.locktype = 'advisory' AND d.datname = current_database()");
        q.next();
        return q.value(0).toInt();
    };
    const int before = count();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        const QString message =
            refusal([&] { client(QString::fromLatin1(c.sql), {}, kGranted, 500); });
        EXPECT_TRUE(message.contains(QString::fromUtf8(c.expected), Qt::CaseInsensitive))
            << message.toStdString();
    }
    // A text whose printed tree would be large is refused before it is sent.
    QString longList = QStringLiteral("SELECT 1 WHERE 1 IN (1");
    while (longList.size() <= 65536)
        longList += QStringLiteral(",1");
    EXPECT_TRUE(refusal([&] { client(longList + ')'); }).contains("65536 bytes"));
    EXPECT_EQ(count(), before);
    EXPECT_EQ(locks(), 0);
    // The connection is still good for the next text, and plain reading texts are served.
    EXPECT_EQ(client(QStringLiteral("SELECT 1 AS uno")).rows.size(), 1);
    EXPECT_EQ(client(QStringLiteral("VALUES (1), (2)")).rows.size(), 2);
    EXPECT_EQ(client(QStringLiteral("SELECT 1 AS uno; ")).rows.size(), 1);
    EXPECT_EQ(client(QStringLiteral("(SELECT upper(rtrim('a ')) || to_char(DATE '2024-03-01', "
                                    "'YYYY') AS t WHERE 'abc' ~~ 'a%' AND 2 = ANY (ARRAY[1, "
                                    "2]))"))
                  .rows.value(0)
                  .value(0)
                  .toString(),
              QStringLiteral("A2024"));
}

// The same functions are out of the client role's reach in the database itself, whatever runs
// as it; the server role keeps the lock its write transactions take.
TEST_F(PgIsolation, TheClientRoleCannotTakeLocksWaitOrChangeItsSettings)
{
    QSqlDatabase a = as(QStringLiteral("zentar_admin"), QStringLiteral("pg-admin-test"));
    const char* const calls[] = {
        "SELECT pg_advisory_lock(1515081298)",
        "SELECT pg_try_advisory_lock_shared(1)",
        "SELECT pg_advisory_xact_lock(1515081298)",
        "SELECT pg_sleep(0)",
        "SELECT set_config('zentar.empresas', '3', true)",
        "SELECT pg_notify('canal', 'x')",
        "SELECT lo_creat(-1)",
        "SELECT query_to_xml('SELECT 1', true, true, '')",
    };
    for (const char* call : calls) {
        SCOPED_TRACE(call);
        QSqlQuery q(a);
        ASSERT_TRUE(q.exec("BEGIN"));
        ASSERT_TRUE(q.exec("SET LOCAL ROLE zentar_cliente"));
        EXPECT_FALSE(q.exec(QString::fromLatin1(call)));
        EXPECT_TRUE(q.lastError().databaseText().contains("permission denied"))
            << q.lastError().databaseText().toStdString();
        q.exec("ROLLBACK");
    }
    QSqlDatabase server = as(QStringLiteral("zentar_servidor"), QStringLiteral("pg-servidor"));
    QSqlQuery q(server);
    ASSERT_TRUE(q.exec("BEGIN"));
    EXPECT_TRUE(q.exec("SELECT pg_advisory_xact_lock(1515081298)"));
    EXPECT_FALSE(q.exec("SELECT pg_advisory_lock(1515081298)"));
    q.exec("ROLLBACK");
}

// Rows are counted and measured as they arrive: the refusal comes at the limit, not after the
// whole answer is held, and the connection serves the next text.
TEST_F(PgIsolation, LimitsAreCheckedAsTheRowsArrive)
{
    PgClientQuery::Limits small;
    small.timeoutMs = 10000;
    small.maxRows = 1000;
    small.maxBytes = 1024 * 1024;
    struct Case
    {
        const char* sql;
        const char* expected; // empty: served whole
        int rows = 0;
    };
    const Case cases[] = {
        {"SELECT g FROM generate_series(1, 1000) g", "", 1000},
        {"SELECT g FROM generate_series(1, 1001) g", "más de 1000 filas, el máximo del servidor "
                                                     "de aplicaciones (FILAS_CONSULTA)"},
        {"SELECT generate_series(1, 40000000)", "(FILAS_CONSULTA)"},
        {"SELECT repeat('x', 400000) FROM generate_series(1, 20)",
         "supera 1 MB, el máximo del servidor de aplicaciones (MEGAS_RESPUESTA)"},
        {"SELECT repeat('x', 3000000)", "(MEGAS_RESPUESTA)"},
        {"SELECT count(DISTINCT g::text || 'relleno de la fila') FROM generate_series(1, "
         "400000) g",
         "archivos temporales en PostgreSQL, el máximo del servidor de aplicaciones "
         "(MEGAS_RESPUESTA)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        QSqlDatabase db = as(QStringLiteral("zentar_servidor"), QStringLiteral("pg-servidor"));
        QString message;
        PgRows rows;
        try {
            rows = PgClientQuery::run(db, QStringLiteral("zentar_cliente"), kGranted,
                                      QString::fromLatin1(c.sql), {}, small);
        } catch (const EOutOfResources& e) {
            message = e.Message();
        }
        if (*c.expected == '\0') {
            EXPECT_TRUE(message.isEmpty()) << message.toStdString();
            EXPECT_EQ(rows.rows.size(), c.rows);
        } else {
            EXPECT_TRUE(message.contains(QString::fromUtf8(c.expected))) << message.toStdString();
        }
        // Nothing of the refused read is left: no transaction, no cursor, no statement.
        EXPECT_EQ(client(QStringLiteral("SELECT 1 AS uno")).rows.size(), 1);
    }
    // An answer of several batches comes whole and in order.
    const PgRows many =
        client(QStringLiteral("SELECT g FROM generate_series(1, 4500) g ORDER BY g"));
    ASSERT_EQ(many.rows.size(), 4500);
    for (int i = 0; i < 4500; ++i)
        ASSERT_EQ(many.rows[i].value(0).toInt(), i + 1);
}

TEST_F(PgIsolation, TheLibraryRoleReachesOnlyItsTablesAndItsCompanies)
{
    // The library logs in with a role of its own and runs its texts directly, so its rights and
    // the company setting are tested here without PgClientQuery.
    QSqlDatabase lib = as(QStringLiteral("zentar_biblioteca"), QStringLiteral("pg-biblioteca"));
    QSqlQuery q(lib);
    EXPECT_FALSE(q.exec("SELECT * FROM zentar.nm_contr"));
    EXPECT_FALSE(q.exec("SELECT * FROM sv.sv_usuar"));
    // The third argument of set_config makes the setting last until the end of the transaction;
    // outside of one it would be gone before the SELECT.
    ASSERT_TRUE(q.exec("BEGIN"));
    ASSERT_TRUE(q.exec("SELECT set_config('zentar.empresas', '1', true)"));
    ASSERT_TRUE(q.exec("SELECT cod_empr FROM zentar.gn_dloge ORDER BY 1"));
    QList<int> seen;
    while (q.next())
        seen << q.value(0).toInt();
    // The table holds rows of 0, 1, 2, 3 and 5; with company 1 set, its own row and the shared one
    // remain.
    EXPECT_EQ(seen, (QList<int>{0, 1}));
    EXPECT_FALSE(q.exec("INSERT INTO zentar.gn_cormt VALUES (3, 'X', 1)")); // not its company
    // The refused INSERT leaves the transaction aborted, and PostgreSQL rejects further commands
    // until it is rolled back. This also ends the company setting, so the next INSERT shows that a
    // row of company 0 needs none.
    q.exec("ROLLBACK");
    EXPECT_TRUE(q.exec("INSERT INTO zentar.gn_cormt VALUES (0, 'PRUEBA', 1)"));
}

// Roles belong to the cluster: offices installing on their databases at the same moment (or the
// tests of two builds sharing a cluster) create and alter the same roles and grants.
TEST_F(PgIsolation, InstallationsOnSeveralDatabasesAtOnceShareTheRoles)
{
    constexpr int kDatabases = 6;
    PgSchema::Roles roles;
    roles.prefix = QStringLiteral("carrera_%1").arg(QCoreApplication::applicationPid());
    const auto nameOf = [&](int i) { return QStringLiteral("%1_%2").arg(roles.prefix).arg(i); };
    {
        QSqlDatabase a = admin->open(QStringLiteral("pg-admin"));
        for (int i = 0; i < kDatabases; ++i) {
            QSqlQuery(a).exec(QStringLiteral("DROP DATABASE IF EXISTS %1").arg(nameOf(i)));
            ASSERT_TRUE(QSqlQuery(a).exec(QStringLiteral("CREATE DATABASE %1").arg(nameOf(i))));
        }
    }
    QStringList failures;
    std::mutex guard;
    std::barrier start(kDatabases);
    std::vector<std::thread> threads;
    for (int i = 0; i < kDatabases; ++i)
        threads.emplace_back([&, i] {
            const QString connection = QStringLiteral("carrera-%1").arg(i);
            {
                PgSettings s = *admin;
                s.database = nameOf(i);
                QSqlDatabase db = s.open(connection);
                start.arrive_and_wait();
                try {
                    PgSchema::install(db, roles);
                } catch (const Exception& e) {
                    const std::lock_guard lock(guard);
                    failures << e.Message();
                }
                db.close();
            }
            QSqlDatabase::removeDatabase(connection);
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_TRUE(failures.isEmpty()) << failures.join('\n').toStdString();

    {
        QSqlDatabase a = QSqlDatabase::database(QStringLiteral("pg-admin"));
        for (int i = 0; i < kDatabases; ++i)
            QSqlQuery(a).exec(QStringLiteral("DROP DATABASE IF EXISTS %1").arg(nameOf(i)));
        QSqlQuery(a).exec(
            QStringLiteral("REVOKE SET ON PARAMETER log_min_messages, temp_file_limit "
                           "FROM %1")
                .arg(roles.server()));
        for (const QString& role : {roles.server(), roles.library(), roles.client(), roles.owner()})
            QSqlQuery(a).exec(QStringLiteral("DROP ROLE IF EXISTS %1").arg(role));
        a.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("pg-admin"));
}

} // namespace

int main(int argc, char** argv)
{
    // Comes first because the SQL drivers are plugins that Qt loads through the application
    // object.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
