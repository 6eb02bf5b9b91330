// zentar-appserver over PostgreSQL end to end: the real program with Motor=PG on a copy of the
// demo database in the private cluster, reached over TLS by the module's connection; the login
// says "PG", the month's selection gives the rows a session over SQLite gives for the same seed,
// company 3 stays out of reach of a user of 1, 2 and 5, a plan, the server's write lock and an
// endless answer are refused, PostgreSQL ending the server's connections is a clear error and
// then service again, and an unreachable PostgreSQL stops the server at its start with a clear
// message; the batch command on a clerk's installation of only the address and trust file
// writes its flat file, log and error report through the server, and the general library's
// writes stay within the user's companies.
#include "appserver/appserversession.h"
#include "libraryclient.h"
#include "pgsql/pgdemocopy.h"
#include "pgsql/pgsettings.h"
#include "platform/core/exceptions.h"
#include "platform/data/field.h"
#include "platform/remote/networktransport.h"
#include "platform/remote/programlogin.h"
#include "platform/remote/resultset.h"
#include "platform/remote/sdcomconnection.h"
#include "serverprocess.h"
#include "tools/demo-db/demogenerator.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlError>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Used twice, and both uses must agree: the demo generator gets it through ZENTAR_DEMO_CLAVE, and
// loginRequest sends it for the user DEMO.
const char* const kPassword = "clave-de-la-red-pg";
const QString kGuid = QStringLiteral("{A53132B4-DD72-4A5A-AA44-05EBEB0E08E5}");

// A contract counts if it began within the dates, or ended within them and is marked 'I'. With
// 2025-05-01 to 2025-05-31, one begun in 2024 and ended on 2025-05-20 is returned only when
// IND_ACTI is 'I'. The order by employee and contract fixes the sequence, so the lists from two
// engines can be compared directly.
const char* const kSelection =
    "SELECT PA.COD_EMPR, CO.COD_EMPL, CO.NRO_CONT, CO.FEC_INGR, CO.FEC_DEJA, CO.IND_ACTI "
    "FROM NM_PARAM PA, NM_CONTR CO WHERE CO.COD_EMPR = PA.COD_EMPR AND ((CO.FEC_INGR >= "
    ":fecdesde AND CO.FEC_INGR <= :fechasta) OR ((CO.FEC_DEJA >= :fecdesde AND CO.FEC_DEJA <= "
    ":fechasta) AND CO.IND_ACTI = 'I')) AND PA.COD_EMPR = :codempre ORDER BY 2, 3";

// Turns an encoded answer into one text per row, cells trimmed so that padding does not count as a
// difference and joined with '|'. A row of one column is then just its value, which the
// comparisons with "1", "2", "5" rely on.
QStringList rowsOf(const QByteArray& bytes)
{
    ResultSetReader r(bytes);
    QStringList out;
    for (int i = 0; i < r.rowCount(); ++i) {
        QStringList row;
        // nextCell takes no position: it advances through the data, so the cells have to be read
        // row by row and column by column.
        for (int j = 0; j < r.columns().size(); ++j)
            row << VarToStr(r.nextCell()).trimmed();
        out << row.join('|');
    }
    return out;
}

VariantArray loginRequest()
{
    return LoginRequestFor("DEMO", QString::fromUtf8(kPassword), "127.0.0.1");
}

// Writes the settings a server process reads from its home. The port under [RED] is the one the
// server listens on; the one under [POSTGRESQL] belongs to the database. A failed ASSERT here
// leaves only this function, so the caller goes on and the failure shows next when the server
// starts.
void writeSettings(const QString& home, quint16 port, const PgSettings& pg)
{
    QDir().mkpath(home + "/Version");
    QFile ini(home + "/Version/AppServer.ini");
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write(QStringLiteral("[RED]\nPuerto=%1\nSegundosEspera=30\n[BASEDATOS]\nMotor=PG\n"
                             "[POSTGRESQL]\nServidor=%2\nPuerto=%3\nBase=%4\nUsuario=%5\n")
                  .arg(port)
                  .arg(pg.host)
                  .arg(pg.port)
                  .arg(pg.database, pg.user)
                  .toUtf8());
}

// The demo data, its PostgreSQL copy and the port are made once and shared by the tests, while the
// server process is new for each test. Because the database outlives a test, a test that changes
// settings, permissions or notes has to put them back.
class NetServerPgTest : public ::testing::Test
{
protected:
    // Order matters: the SQLite file is generated first, because it is the source of the copy, and
    // the copy's settings go into AppServer.ini before a test starts a server on it.
    static void SetUpTestSuite()
    {
        const QString text = qEnvironmentVariable("ZENTAR_PG_TEST");
        // Without a cluster nothing is built and admin stays null; SetUp and TearDownTestSuite
        // take that null as the sign that there is nothing to use or to undo.
        if (text.isEmpty())
            return;
        home = new QTemporaryDir;
        qputenv("ZENTAR_HOME", home->path().toUtf8());
        qputenv("ZENTAR_DEMO_CLAVE", kPassword);
        DemoOptions options;
        options.databaseFile = home->filePath("Datos/zentar.db");
        options.employees = 400;
        options.endMonth = QDate(2025, 6, 1);
        GenerateDemoDatabase(options);
        // The password is needed only while the generator runs; ZENTAR_HOME stays set until the
        // suite ends.
        qunsetenv("ZENTAR_DEMO_CLAVE");
        // Kept for the tests that need a reference: they read the very file the PostgreSQL copy
        // was made from.
        liteConfig.databaseFile = options.databaseFile;

        admin = new PgSettings(PgSettings::fromConnectionText(text));
        // The process number keeps two simultaneous runs on one cluster from sharing a database.
        // The DROP below clears what an interrupted run with the same number may have left.
        name = QStringLiteral("zentar_red_%1").arg(QCoreApplication::applicationPid());
        {
            // The handle lives in its own block because Qt wants every QSqlDatabase and query on a
            // connection gone before removeDatabase is called for its name. The same pattern
            // returns wherever a connection is opened here.
            QSqlDatabase a = admin->open(QStringLiteral("red-admin"));
            QSqlQuery(a).exec(QStringLiteral("DROP DATABASE IF EXISTS %1").arg(name));
            QSqlQuery(a).exec(QStringLiteral("CREATE DATABASE %1").arg(name));
        }
        QSqlDatabase::removeDatabase(QStringLiteral("red-admin"));
        // Same administrator, other database: onCopy differs from admin only in the database name,
        // so connections opened with it are the tests' own view of the copy, not the server's.
        onCopy = new PgSettings(*admin);
        onCopy->database = name;
        {
            QSqlDatabase pg = onCopy->open(QStringLiteral("red-copia"));
            PgDemoCopy::copy(options.databaseFile, pg, PgSchema::Roles{});
        }
        QSqlDatabase::removeDatabase(QStringLiteral("red-copia"));
        PgSettings server = *onCopy;
        // The server connects under its own role, not the administrator's. endServerConnections
        // picks out its connections by this same name, so a change here must be made there too.
        server.user = QStringLiteral("zentar_servidor");
        // Chosen once, since the settings file is written once: the servers of successive tests
        // listen on this same port, one after another.
        port = freePort();
        writeSettings(home->path(), port, server);
        NetworkTransport::install();
    }
    static void TearDownTestSuite()
    {
        if (!admin)
            return;
        SDCOMConnection::setRemoteTransportFactory({});
        {
            QSqlDatabase a = admin->open(QStringLiteral("red-admin"));
            // The statement goes through admin because PostgreSQL does not drop the database a
            // connection is using. FORCE ends sessions still open on the copy, which would
            // otherwise make the DROP fail.
            QSqlQuery(a).exec(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(name));
        }
        QSqlDatabase::removeDatabase(QStringLiteral("red-admin"));
        qunsetenv("ZENTAR_HOME");
        delete admin;
        delete onCopy;
        delete home;
        admin = onCopy = nullptr;
    }
    void SetUp() override
    {
        // Skipping in SetUp keeps the test body from running. TearDown still runs, and resetting
        // the empty pointer does nothing.
        if (!admin)
            GTEST_SKIP() << "ZENTAR_PG_TEST no está definido (scripts/pg-private.sh lo define)";
        server = std::make_unique<ServerProcess>(home->path());
        // start() gives the port the server listens on, or 0 if it did not start. Comparing it
        // with port also proves that the settings file was read; on a mismatch the server's log is
        // the explanation.
        ASSERT_EQ(server->start(), port) << server->log().toStdString();
    }
    void TearDown() override { server.reset(); }

    static QString address() { return QStringLiteral("127.0.0.1:%1").arg(port); }

    // Ends the server's connections to the database, as a restart of PostgreSQL does.
    static void endServerConnections()
    {
        {
            QSqlDatabase a = onCopy->open(QStringLiteral("red-corte"));
            QSqlQuery q(a);
            // The filter on the role spares the administrator's connection that runs this query,
            // and the one on the database spares other databases of the cluster.
            EXPECT_TRUE(q.exec(QStringLiteral("SELECT pg_terminate_backend(pid) FROM "
                                              "pg_stat_activity WHERE datname = '%1' AND "
                                              "usename = 'zentar_servidor'")
                                   .arg(name)));
        }
        QSqlDatabase::removeDatabase(QStringLiteral("red-corte"));
    }

    static QTemporaryDir* home;
    static PgSettings* admin;
    static PgSettings* onCopy;
    static QString name;
    static quint16 port;
    static AppServerConfig liteConfig;
    // A pointer so that a test can stop the server before its end.
    std::unique_ptr<ServerProcess> server;
};

QTemporaryDir* NetServerPgTest::home = nullptr;
PgSettings* NetServerPgTest::admin = nullptr;
PgSettings* NetServerPgTest::onCopy = nullptr;
QString NetServerPgTest::name;
quint16 NetServerPgTest::port = 0;
AppServerConfig NetServerPgTest::liteConfig;

TEST_F(NetServerPgTest, ServesTheModuleFromPostgreSql)
{
    SDCOMConnection c;
    c.setComputerName(address());
    c.setServerGUID(kGuid);
    c.Open();
    // The call answers in this same array: the result and the error text are read from args
    // afterwards, so it has to be a named variable and not a temporary.
    VariantArray args{Variant(loginRequest()), Variant(), Variant()};
    ASSERT_NE(c.AppServerCall(QStringLiteral("ProgramLogin"), args).toInteger(),
              LoginCall::kRefused)
        << VarToStr(args[LoginCall::Error]).toStdString();
    EXPECT_EQ(VarToStr(args[LoginCall::Result][LoginResult::Motor]), QStringLiteral("PG"));
    EXPECT_EQ(VarToStr(args[LoginCall::Result][LoginResult::CodigosEmpresas]),
              QStringLiteral("1,2,5"));

    // The same rows as a session over the SQLite file the copy came from.
    AppServerSession lite(liteConfig);
    VariantArray liteArgs{Variant(loginRequest()), Variant(), Variant()};
    ASSERT_NE(lite.callMethod(QStringLiteral("ProgramLogin"), liteArgs).toInteger(),
              LoginCall::kRefused);
    // The in-process session is asked in the raw form: operation, provider, SQL and parameters in
    // one array. The answer holds a success flag at 0 and the encoded rows at 1.
    const Variant liteAnswer = lite.dispatch(Variant(VariantArray{
        Variant("Open"), Variant("DtsPNmRiret"), Variant(kSelection), monthParams(1)}));
    ASSERT_TRUE(liteAnswer[0].toBool());
    const QStringList expected = rowsOf(liteAnswer[1].rawBinary());
    // Two empty lists would also be equal, so the comparison below means something only if the
    // reference has rows.
    EXPECT_GT(expected.size(), 0);
    EXPECT_EQ(rowsOf(c.OpenProvider("DtsPNmRiret", kSelection, monthParams(1))), expected);

    // Company 3: its parameter refused, and no row of it whatever the text.
    EXPECT_FALSE(
        messageOf([&] { c.OpenProvider("DtsPNmRiret", kSelection, monthParams(3)); }).isEmpty());
    // The text names no company at all, so the absence of 3 cannot come from the query or its
    // parameters.
    const QStringList companies = rowsOf(c.OpenProvider(
        "DtsPTemporal", "SELECT DISTINCT COD_EMPR FROM NM_CONTR ORDER BY 1", Variant()));
    EXPECT_EQ(companies, (QStringList{"1", "2", "5"}));
    EXPECT_FALSE(messageOf([&] {
                     c.OpenProvider("DtsPTemporal", "SELECT * FROM SV_USUAR", Variant());
                 }).isEmpty());
}

TEST_F(NetServerPgTest, TheBatchWorksThroughTheServerWithOnlyItsAddressAndTrustFile)
{
    // The connections stay registered under these names after the block below ends; the two
    // lambdas find them again by name, so no handle is left when they are removed.
    const QString pgName = QStringLiteral("lote-pg"), liteName = QStringLiteral("lote-sqlite");
    {
        QSqlDatabase pg = onCopy->open(pgName);
        // search_path belongs to the connection, so setting it once lets later statements on it
        // use table names without a schema.
        QSqlQuery(pg).exec(QStringLiteral("SET search_path = zentar, sv"));
        QSqlDatabase lite = QSqlDatabase::addDatabase("QSQLITE", liteName);
        lite.setDatabaseName(liteConfig.databaseFile);
        ASSERT_TRUE(lite.open());
    }
    // The embedded server runs on SQLite: the reference run reads the file the copy came from.
    QTemporaryDir reference;
    QDir().mkpath(reference.filePath("Version"));
    {
        // The block closes the file, which puts its text on disk before the batch program reads
        // it.
        QFile ini(reference.filePath("Version/AppServer.ini"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write(
            QStringLiteral("[BASEDATOS]\nArchivo=%1\n").arg(liteConfig.databaseFile).toUtf8());
    }
    BatchThroughServer b;
    b.serverHome = home->path();
    b.referenceHome = reference.path();
    b.address = address();
    b.password = kPassword;
    // Reads PostgreSQL only, and returns the first column of each row.
    b.query = [&pgName](const QString& sql) {
        QSqlQuery q(QSqlDatabase::database(pgName));
        EXPECT_TRUE(q.exec(sql)) << sql.toStdString() << q.lastError().text().toStdString();
        QStringList out;
        while (q.next())
            out << q.value(0).toString();
        return out;
    };
    // Runs each statement on both databases, so that a change made for the batch is present in the
    // reference run as well and cannot itself cause a difference.
    b.exec = [&](const QString& sql) {
        for (const QString& c : {pgName, liteName}) {
            QSqlQuery q(QSqlDatabase::database(c));
            EXPECT_TRUE(q.exec(sql)) << sql.toStdString() << q.lastError().text().toStdString();
        }
    };
    RunBatchThroughServer(b);
    QSqlDatabase::removeDatabase(pgName);
    QSqlDatabase::removeDatabase(liteName);
}

// The staff movement's statements on PostgreSQL: the batch through the server gives the figures
// the embedded server gives from the SQLite file the copy came from, months and breakdowns.
TEST_F(NetServerPgTest, TheStaffMovementIsTheSameOnBothEngines)
{
    QTemporaryDir reference, client;
    QDir().mkpath(reference.filePath("Version"));
    {
        QFile ini(reference.filePath("Version/AppServer.ini"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write(
            QStringLiteral("[BASEDATOS]\nArchivo=%1\n").arg(liteConfig.databaseFile).toUtf8());
    }
    const QString remoteProfile =
        WriteClientInstallation(client.path(), home->path(), address(), "DEMO", kPassword);
    // The empty address makes this installation work with the embedded server, and its settings,
    // written above, point that server to the SQLite file.
    const QString localProfile =
        WriteClientInstallation(reference.path(), reference.path(), QString(), "DEMO", kPassword);
    for (const char* empresa : {"1", "5"}) {
        SCOPED_TRACE(empresa);
        // Both runs get the same arguments except the profile, so a difference in the figures can
        // come only from the installation it names.
        const auto args = [&](const QString& profile) {
            return QStringList{"--perfil", profile,      "--empresa", empresa,
                               "--tipo",   "movimiento", "--hasta",   "31/03/2025",
                               "--meses",  "24",         "--json",    "--silencioso"};
        };
        const BatchRun remote = RunBatch(client.path(), args(remoteProfile));
        ASSERT_EQ(remote.code, 0) << remote.err.toStdString();
        const BatchRun direct = RunBatch(reference.path(), args(localProfile));
        ASSERT_EQ(direct.code, 0) << direct.err.toStdString();
        const QJsonObject r = QJsonDocument::fromJson(remote.out).object()["movimiento"].toObject();
        const QJsonObject d = QJsonDocument::fromJson(direct.out).object()["movimiento"].toObject();
        // These checks come before the comparison because a missing "movimiento" would give two
        // empty objects, and those are equal.
        ASSERT_EQ(r["meses"].toArray().size(), 24);
        EXPECT_GT(r["total"]["ingresos"].toInt(), 0);
        EXPECT_GT(r["total"]["plantaFinal"].toInt(), 0);
        EXPECT_FALSE(r["departamentos"].toArray().isEmpty());
        // QJsonObject keeps its keys sorted, so equal objects give equal text whatever order the
        // program wrote them in; as text, a failure shows the figures.
        EXPECT_EQ(QJsonDocument(r).toJson().toStdString(), QJsonDocument(d).toJson().toStdString());
    }
}

TEST_F(NetServerPgTest, TheLibrarysWritesStayWithinTheUsersCompanies)
{
    // This administrator's connection stays open for the whole test: it seeds the rows first and
    // then serves the snapshots taken while the library calls run.
    const QString own = QStringLiteral("red-biblioteca");
    {
        QSqlDatabase a = onCopy->open(own);
        QSqlQuery(a).exec(QStringLiteral("SET search_path = zentar, sv"));
        for (const QString& sql : LibraryAttacks::seed())
            ASSERT_TRUE(QSqlQuery(a).exec(sql)) << sql.toStdString();
    }
    SDCOMConnection c;
    c.setComputerName(address());
    c.setServerGUID(kGuid);
    c.Open();
    VariantArray args{Variant(loginRequest()), Variant(), Variant()};
    ASSERT_NE(c.AppServerCall(QStringLiteral("ProgramLogin"), args).toInteger(),
              LoginCall::kRefused);
    // The snapshot is read past the user's session, through the administrator's connection, so it
    // also shows rows outside the user's companies. A query that fails adds its error text instead
    // of a value, which keeps the snapshot comparable.
    LibraryAttacks::Run(NetworkLibraryChannel(c, [&own] {
        QStringList values;
        for (const QString& sql : LibraryAttacks::snapshotQueries()) {
            QSqlQuery q(QSqlDatabase::database(own));
            values << (q.exec(sql) && q.next() ? q.value(0).toString() : q.lastError().text());
        }
        return values.join(' ');
    }));
    c.Close();
    QSqlDatabase::removeDatabase(own);
}

// Hostile texts through the network: a plan and the server's own write lock are refused, and
// the limits (made small here) refuse at the limit; the database is as it was, no lock is left,
// and the next login and selection are served.
TEST_F(NetServerPgTest, APlanALockAndAnEndlessAnswerAreRefused)
{
    PgSettings asAdmin = *onCopy;
    // This handle is used until the end of the test, so it is not in a block; it is emptied by
    // hand before removeDatabase.
    QSqlDatabase a = asAdmin.open(QStringLiteral("red-ataques"));
    auto scalar = [&](const QString& sql) {
        QSqlQuery q(a);
        EXPECT_TRUE(q.exec(sql) && q.next()) << sql.toStdString();
        return q.value(0).toString();
    };
    // Taken before the limits are changed, as the state the end of the test must find again. The
    // ordering inside string_agg makes the text of the settings comparable.
    const QString contracts = scalar("SELECT COUNT(*) FROM zentar.nm_contr");
    const QString settings = scalar("SELECT string_agg(nom_para || '=' || val_para, ',' ORDER BY "
                                    "nom_para) FROM sv.sv_param");
    // 100 rows and a size setting of 1 are small enough to be reached quickly. They are set before
    // the login below.
    QSqlQuery(a).exec("UPDATE sv.sv_param SET val_para = '100' WHERE nom_para = 'FILAS_CONSULTA'");
    QSqlQuery(a).exec("UPDATE sv.sv_param SET val_para = '1' WHERE nom_para = 'MEGAS_RESPUESTA'");

    SDCOMConnection c;
    c.setComputerName(address());
    c.setServerGUID(kGuid);
    VariantArray args{Variant(loginRequest()), Variant(), Variant()};
    ASSERT_NE(c.AppServerCall(QStringLiteral("ProgramLogin"), args).toInteger(),
              LoginCall::kRefused);
    struct Case
    {
        const char* sql;
        const char* expected;
    };
    // Each expected text names the rule that must refuse, so a refusal for another reason fails.
    // The repeated text makes 20 rows of 400,000 characters, 8,000,000 in all: well under 100
    // rows, so the size limit has to be the one that acts. The series of 40,000,000 short rows
    // meets the row limit instead.
    const Case cases[] = {
        {"EXPLAIN ANALYZE SELECT 1 FROM nm_contr WHERE cod_empr = 3 AND fec_ingr < '2020-01-01'",
         "solo ejecuta una única sentencia SELECT"},
        {"SELECT pg_advisory_lock(1515081298)", "La función pg_advisory_lock no está permitida"},
        {"SELECT generate_series(1, 40000000)", "más de 100 filas"},
        {"SELECT repeat('x', 400000) FROM generate_series(1, 20)", "(MEGAS_RESPUESTA)"},
        // One value larger than the connection should keep a buffer for.
        {"SELECT repeat('x', 17000000)", "(MEGAS_RESPUESTA)"},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.sql);
        const QString message =
            messageOf([&] { c.OpenProvider("DtsPTemporal", QString::fromUtf8(t.sql), Variant()); });
        EXPECT_TRUE(message.contains(QString::fromUtf8(t.expected))) << message.toStdString();
    }
    // Advisory locks belong to a database, and the cluster may hold others, so the count is
    // limited to the current one. Zero shows that the refused pg_advisory_lock left nothing held.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM pg_locks l JOIN pg_database d ON d.oid = l.database "
                     "WHERE l.locktype = 'advisory' AND d.datname = current_database()"),
              "0");

    QSqlQuery(a).exec("UPDATE sv.sv_param SET val_para = '1000000' WHERE nom_para = "
                      "'FILAS_CONSULTA'");
    QSqlQuery(a).exec("UPDATE sv.sv_param SET val_para = '512' WHERE nom_para = 'MEGAS_RESPUESTA'");
    // The values put back are written out by hand above. Comparing them with the text read at the
    // start makes the test fail if the demo data's own values ever change, rather than leave other
    // limits to later tests.
    EXPECT_EQ(scalar("SELECT string_agg(nom_para || '=' || val_para, ',' ORDER BY nom_para) FROM "
                     "sv.sv_param"),
              settings);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM zentar.nm_contr"), contracts);

    SDCOMConnection next;
    next.setComputerName(address());
    next.setServerGUID(kGuid);
    VariantArray again{Variant(loginRequest()), Variant(), Variant()};
    ASSERT_NE(next.AppServerCall(QStringLiteral("ProgramLogin"), again).toInteger(),
              LoginCall::kRefused);
    EXPECT_GT(rowsOf(next.OpenProvider("DtsPNmRiret", kSelection, monthParams(1))).size(), 0);
    // The connection that met the five refusals must still be served, not just a new one.
    EXPECT_GT(rowsOf(c.OpenProvider("DtsPNmRiret", kSelection, monthParams(1))).size(), 0);
    a = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("red-ataques"));
}

// An administrator's change of grants or permissions in PostgreSQL reaches the open session at
// its next request, the row policies' companies with it; a user made inactive has the session
// ended. A user's notes are bounded in pace as on SQLite. Each change is undone after its case.
TEST_F(NetServerPgTest, AChangeOfGrantsReachesTheOpenSessionAndNotesAreBounded)
{
    // Opens and removes its connection on each call, so nothing of the administrator's stays open
    // between a change and the session's next request.
    const auto adminExec = [](const QString& sql) {
        {
            QSqlDatabase a = onCopy->open(QStringLiteral("red-permisos"));
            QSqlQuery q(a);
            EXPECT_TRUE(q.exec(sql)) << sql.toStdString();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("red-permisos"));
    };
    // Either outcome fits in expected because companiesRead returns one text for both: the list,
    // such as "1,5", or the refusal. The changes to SV_USPRO are UPDATEs, so they depend on the
    // demo data already having a row for that company; company 3 has one with 'N'.
    struct Case
    {
        const char* what;
        QString change, undo;
        QString expected; // the companies read, or the refusal
    } cases[] = {
        {"the permission on company 2 taken away",
         "UPDATE sv.SV_USPRO SET IND_PERM = 'N' WHERE COD_USUA = 'DEMO' AND COD_EMPR = 2",
         "UPDATE sv.SV_USPRO SET IND_PERM = 'S' WHERE COD_USUA = 'DEMO' AND COD_EMPR = 2", "1,5"},
        {"the permission on company 3 given",
         "UPDATE sv.SV_USPRO SET IND_PERM = 'S' WHERE COD_USUA = 'DEMO' AND COD_EMPR = 3",
         "UPDATE sv.SV_USPRO SET IND_PERM = 'N' WHERE COD_USUA = 'DEMO' AND COD_EMPR = 3",
         "1,2,3,5"},
        {"company 5 taken away", "DELETE FROM sv.SV_USEMP WHERE COD_USUA = 'DEMO' AND COD_EMPR = 5",
         "INSERT INTO sv.SV_USEMP VALUES ('DEMO', 5, 'C')", "1,2"},
        {"the user made inactive", "UPDATE sv.SV_USUAR SET IND_ACTI = 'N' WHERE COD_USUA = 'DEMO'",
         "UPDATE sv.SV_USUAR SET IND_ACTI = 'S' WHERE COD_USUA = 'DEMO'",
         "La sesión terminó: el usuario DEMO está inactivo."},
    };
    // Asks without a company filter, so the list is what the session may read at that moment.
    const auto companiesRead = [](SDCOMConnection& c) {
        QStringList read;
        const QString refused = messageOf([&] {
            read = rowsOf(c.OpenProvider(
                "DtsPTemporal", "SELECT DISTINCT COD_EMPR FROM NM_CONTR ORDER BY 1", Variant()));
        });
        return refused.isEmpty() ? read.join(',') : refused;
    };
    // Each case logs in anew, since the last one ends its session. Finding "1,2,5" before the
    // change also proves that the previous case was undone.
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        SDCOMConnection c;
        c.setComputerName(address());
        c.setServerGUID(kGuid);
        VariantArray args{Variant(loginRequest()), Variant(), Variant()};
        ASSERT_NE(c.AppServerCall(QStringLiteral("ProgramLogin"), args).toInteger(),
                  LoginCall::kRefused);
        ASSERT_EQ(companiesRead(c), "1,2,5");
        adminExec(k.change);
        EXPECT_EQ(companiesRead(c).toStdString(), k.expected.toStdString());
        adminExec(k.undo);
    }

    adminExec("UPDATE sv.SV_PARAM SET VAL_PARA = '2' WHERE NOM_PARA = 'NOTAS_MINUTO'");
    SDCOMConnection c;
    c.setComputerName(address());
    c.setServerGUID(kGuid);
    VariantArray args{Variant(loginRequest()), Variant(), Variant()};
    ASSERT_NE(c.AppServerCall(QStringLiteral("ProgramLogin"), args).toInteger(),
              LoginCall::kRefused);
    QStringList refusals;
    // An accepted note adds an empty text, so the index is the note's number. With the limit at 2,
    // notes 0 and 1 pass and note 2 is refused with the setting's name. The three calls must fall
    // within the same minute.
    for (int i = 0; i < 3; ++i)
        refusals << messageOf([&] {
            c.AppServerCall(QStringLiteral("AgregarNota"),
                            VariantArray{Variant("FrmNmRiret"), Variant("nota")});
        });
    EXPECT_TRUE(refusals[0].isEmpty() && refusals[1].isEmpty()) << refusals.join('|').toStdString();
    EXPECT_TRUE(refusals[2].contains(QStringLiteral("NOTAS_MINUTO"))) << refusals[2].toStdString();
    // The limit goes back to 10 and the accepted notes are deleted, because the database is shared
    // with the other tests.
    adminExec("UPDATE sv.SV_PARAM SET VAL_PARA = '10' WHERE NOM_PARA = 'NOTAS_MINUTO'");
    adminExec("DELETE FROM sv.SV_NOTAS");
}

TEST_F(NetServerPgTest, PostgreSqlEndingItsConnectionsIsAClearErrorThenServiceAgain)
{
    SDCOMConnection c;
    c.setComputerName(address());
    c.setServerGUID(kGuid);
    VariantArray args{Variant(loginRequest()), Variant(), Variant()};
    ASSERT_NE(c.AppServerCall(QStringLiteral("ProgramLogin"), args).toInteger(),
              LoginCall::kRefused);
    const int month = rowsOf(c.OpenProvider("DtsPNmRiret", kSelection, monthParams(1))).size();
    ASSERT_GT(month, 0);
    endServerConnections();
    // The request that finds the connection gone must report it, not return rows or an empty
    // answer as though nothing had happened.
    const QString lost =
        messageOf([&] { c.OpenProvider("DtsPNmRiret", kSelection, monthParams(1)); });
    EXPECT_TRUE(lost.startsWith(
        QStringLiteral("Se perdió la conexión del servidor de aplicaciones con PostgreSQL")))
        << lost.toStdString();
    // The same client connection, with no new login: the server has to reach PostgreSQL again by
    // itself and still know the session, and the count must match the one from before the cut.
    EXPECT_EQ(rowsOf(c.OpenProvider("DtsPNmRiret", kSelection, monthParams(1))).size(), month);
}

TEST_F(NetServerPgTest, AnUnreachablePostgreSqlStopsTheStartWithAClearMessage)
{
    server.reset();
    QTemporaryDir other;
    PgSettings missing = *onCopy;
    // The cluster does answer here; it is the database that does not exist, so the connection is
    // refused at once and the test needs no network timeout.
    missing.database = QStringLiteral("no_existe_zentar");
    missing.user = QStringLiteral("zentar_servidor");
    // A home and a port of its own leave the fixture's settings as they are for the tests that
    // follow.
    writeSettings(other.path(), freePort(), missing);
    ServerProcess refused(other.path());
    // Here 0 is the wanted result: the process gave no listening port. The log is then checked for
    // the reason.
    EXPECT_EQ(refused.start(), 0);
    EXPECT_TRUE(refused.log().contains(QStringLiteral("No fue posible conectarse a PostgreSQL")))
        << refused.log().toStdString();
}

} // namespace

int main(int argc, char** argv)
{
    // Qt's database drivers and event handling need the application object, so it is made before
    // any test runs and outlives them.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
