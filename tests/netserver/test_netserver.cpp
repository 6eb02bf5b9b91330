// zentar-appserver end to end: the real program on loopback over a small demo database, reached
// by the module's connection through both routes (a "DCOM" computer name, and Set_Appserver on
// the second identity); its certificate checked against the trust file; framing errors, requests
// before the login, half-sent frames, connections that never log in or crowd from one address,
// slow requests, large answers, a killed and restarted server, SIGTERM, and a damaged database;
// the batch command on a clerk's installation of only the address and trust file, and the
// general library's writes bounded by the user's companies.
#include "appserver/appserversession.h"
#include "appserver/serverdatabase.h"
#include "library/UGnLibre.h"
#include "libraryclient.h"
#include "netserver/servercertificate.h"
#include "platform/core/exceptions.h"
#include "platform/data/field.h"
#include "platform/db/sdatabase.h"
#include "platform/remote/framereader.h"
#include "platform/remote/netsettings.h"
#include "platform/remote/networktransport.h"
#include "platform/remote/programlogin.h"
#include "platform/remote/resultset.h"
#include "platform/remote/sdcomconnection.h"
#include "platform/remote/wire.h"
#include "serverprocess.h"
#include "tools/demo-db/demogenerator.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// The same value creates the demo user in SetUpTestSuite and logs in afterwards, so the two cannot
// drift apart. It is also searched for in the server's log, so it must stay a text that would not
// turn up there by chance.
const char* const kPassword = "clave-de-la-red";
// Identity for the computer name route. The two constants below are the second identity, which the
// test of both routes pairs with Set_Appserver instead of a computer name.
const QString kGuid = QStringLiteral("{A53132B4-DD72-4A5A-AA44-05EBEB0E08E5}");
const QString kGuidNet = QStringLiteral("{29500CDF-7280-4A70-8A7A-32A2635463E7}");
const QString kNameNet = QStringLiteral("ZNmRiretBD.ZNmRiret");

// Takes contracts that began in the range, whatever their state, and those that ended in it with
// IND_ACTI 'I'. With May 2025, one begun in 2023 and left on 10 May counts if it is 'I' and is
// skipped if it is 'A'. Each date name appears twice in the text, while monthParams sends it once.
const char* const kSelection =
    "SELECT PA.COD_EMPR, CO.COD_EMPL, CO.NRO_CONT, CO.FEC_INGR, CO.FEC_DEJA, CO.IND_ACTI "
    "FROM NM_PARAM PA, NM_CONTR CO WHERE CO.COD_EMPR = PA.COD_EMPR AND ((CO.FEC_INGR >= "
    ":fecdesde AND CO.FEC_INGR <= :fechasta) OR ((CO.FEC_DEJA >= :fecdesde AND CO.FEC_DEJA <= "
    ":fechasta) AND CO.IND_ACTI = 'I')) AND PA.COD_EMPR = :codempre";

// A text that keeps the server busy for a second or more.
const char* const kSlow = "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c "
                          "WHERE x < 6000000) SELECT COUNT(*) AS n FROM c";

Variant companyParam(int company)
{
    return Variant(VariantArray{param("PSM_COD_EMPR", TFieldType::ftSmallint,
                                      Variant::fromSmallInt(std::int16_t(company)))});
}

// Counts by reading the packet the provider returned, so a packet that ResultSetReader cannot read
// fails here too.
int rowsOf(const QByteArray& bytes)
{
    return ResultSetReader(bytes).rowCount();
}

// ProgramLogin as the base form sends it; the result code, and the server's text in *error.
int login(SDCOMConnection& c, const char* user, const char* password, QString* error = nullptr)
{
    // The address is what the client claims; the server records the socket's.
    VariantArray args{Variant(LoginRequestFor(user, QString::fromUtf8(password), "10.9.8.7")),
                      Variant(), Variant()};
    // The call writes its results back into args, so the array has to be a named variable that
    // outlives the call; the error text is read from it below.
    const int rc = c.AppServerCall(QStringLiteral("ProgramLogin"), args).toInteger();
    if (error)
        *error = VarToStr(args[LoginCall::Error]);
    return rc;
}

class NetServerTest : public ::testing::Test
{
protected:
    static QString settingsText(const QString& extra = QString())
    {
        return QStringLiteral("[RED]\nPuerto=%1\nSegundosInactividad=3\nSegundosConexion=3\n"
                              "SegundosEspera=30\n%2")
            .arg(port)
            .arg(extra);
    }
    static void writeSettings(const QString& text)
    {
        QFile ini(home->filePath("Version/AppServer.ini"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ini.write(text.toUtf8());
    }

    static void SetUpTestSuite()
    {
        home = new QTemporaryDir;
        qputenv("ZENTAR_HOME", home->path().toUtf8());
        qputenv("ZENTAR_DEMO_CLAVE", kPassword);
        DemoOptions options;
        options.databaseFile = home->filePath("Datos/zentar.db");
        options.employees = 400;
        options.endMonth = QDate(2025, 6, 1);
        GenerateDemoDatabase(options);
        qunsetenv("ZENTAR_DEMO_CLAVE");
        port = freePort();
        QDir().mkpath(home->filePath("Version"));
        writeSettings(settingsText());
        NetworkTransport::install();
    }
    static void TearDownTestSuite()
    {
        SDCOMConnection::setRemoteTransportFactory({});
        qunsetenv("ZENTAR_HOME");
        delete home;
    }

    void SetUp() override
    {
        server = std::make_unique<ServerProcess>(home->path());
        // start() returns the port read from the server's log, or 0 on failure, so this checks
        // both that it started and that it obeyed the settings file. A failure here skips the
        // test's body.
        ASSERT_EQ(server->start(), port) << server->log().toStdString();
    }
    // Destroying the process object kills a server that is still running, so an orderly stop is
    // seen just where a test calls terminate().
    void TearDown() override { server.reset(); }

    static QString address() { return QStringLiteral("127.0.0.1:%1").arg(port); }

    // The server started again over the suite's settings with these lines added; the suite's
    // own come back at the test's end.
    void restartWith(const QString& extra)
    {
        server.reset();
        writeSettings(settingsText(extra));
        server = std::make_unique<ServerProcess>(home->path());
        const quint16 started = server->start();
        writeSettings(settingsText());
        ASSERT_EQ(started, port) << server->log().toStdString();
    }

    // A raw TLS connection that trusts the server's certificate (for sending bad frames), from
    // the given loopback address.
    std::unique_ptr<QSslSocket> rawConnection(const char* from = "127.0.0.1")
    {
        auto s = std::make_unique<QSslSocket>();
        s->bind(QHostAddress(QString::fromLatin1(from)));
        QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
        conf.setCaCertificates(
            QSslCertificate::fromPath(NetSettings::defaultCertificateFile(), QSsl::Pem));
        s->setSslConfiguration(conf);
        s->connectToHostEncrypted(QStringLiteral("127.0.0.1"), port);
        EXPECT_TRUE(s->waitForEncrypted(5000)) << s->errorString().toStdString();
        return s;
    }

    // The error message of the one answer frame the server sends before closing.
    static QString refusalOf(QSslSocket& s)
    {
        FrameReader reader(1 << 20);
        QByteArray answer;
        QElapsedTimer t;
        t.start();
        // The reader is asked before each wait, so a frame that is already complete ends the loop
        // at once and one that arrives in pieces is put together over several turns. Without a
        // full frame it gives up after about 5 seconds.
        while (reader.next(&answer) != FrameReader::Status::Frame && t.elapsed() < 5000) {
            s.waitForReadyRead(200);
            reader.append(s.readAll());
        }
        // A refusal is an array whose first item is false and whose second is the text.
        const Variant v = DeserializeVariant(answer);
        EXPECT_FALSE(v[0].toBool());
        return VarToStr(v[1]);
    }

    static QTemporaryDir* home;
    static quint16 port;
    std::unique_ptr<ServerProcess> server;
};

// A pointer, so the folder is created in SetUpTestSuite and removed in TearDownTestSuite instead
// of during static initialization and exit.
QTemporaryDir* NetServerTest::home = nullptr;
quint16 NetServerTest::port = 0;

TEST_F(NetServerTest, BothRoutesReachTheServerAndServeTheModule)
{
    // "DCOM" with a computer name naming the server.
    SDCOMConnection dcom;
    dcom.setComputerName(address());
    dcom.setServerGUID(kGuid);
    dcom.Open();
    EXPECT_EQ(dcom.RemoteComputer(), address());
    QString error;
    EXPECT_NE(login(dcom, "DEMO", kPassword, &error), LoginCall::kRefused) << error.toStdString();
    // The nested array is deliberate: the method takes one argument, which is itself an array
    // holding the company.
    dcom.AppServerCall(QStringLiteral("AsignaEmpresa"),
                       VariantArray{Variant(VariantArray{Variant::fromInteger(1)})});
    EXPECT_EQ(rowsOf(dcom.OpenProvider("DtsGnEmpre", QString(), companyParam(1))), 1);
    // Kept to compare with the second route, which must return the same number of rows for the
    // same selection.
    const int month = rowsOf(dcom.OpenProvider("DtsPNmRiret", kSelection, monthParams(1)));
    EXPECT_GT(month, 0);

    // Any other protocol: empty computer name, the second identity, and Set_Appserver naming
    // the server. No server of this process answers to it, so only the network one can.
    SDCOMConnection other;
    other.setServerGUID(kGuidNet);
    other.setServerName(kNameNet);
    other.setServerGUIDNet(kGuidNet);
    other.setServerNameNet(kNameNet);
    other.Open();
    other.AppServerCall(QStringLiteral("Set_Appserver"),
                        VariantArray{Variant("TCP"), Variant(address())});
    EXPECT_EQ(other.RemoteComputer(), address());
    EXPECT_NE(login(other, "DEMO", kPassword, &error), LoginCall::kRefused) << error.toStdString();
    EXPECT_EQ(rowsOf(other.OpenProvider("DtsPNmRiret", kSelection, monthParams(1))), month);

    // A wrong password is the server's refusal, not a transport error.
    SDCOMConnection wrong;
    wrong.setComputerName(address());
    wrong.setServerGUID(kGuid);
    // There is no Open() before this login: the call makes the connection itself.
    EXPECT_EQ(login(wrong, "DEMO", "otra", &error), LoginCall::kRefused);
    EXPECT_FALSE(error.isEmpty());

    const QString log = server->log();
    // One for each accepted login, dcom and other; the refused one must not add a third. The log
    // belongs to this test's own server, so earlier tests do not change the count.
    EXPECT_EQ(log.count(QStringLiteral("sesión iniciada")), 2) << log.toStdString();

    // The sessions are recorded with the address the socket saw, not the one claimed.
    {
        // The inner block makes the query and the database handle go out of scope before
        // removeDatabase, which needs the connection to be out of use.
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "sesiones");
        db.setDatabaseName(ServerDatabase::ServerFileFor(home->filePath("Datos/zentar.db")));
        // Must be set before open(). Read-only, since the server is still running over the same
        // file.
        db.setConnectOptions("QSQLITE_OPEN_READONLY");
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec("SELECT DISTINCT DIR_IPLO FROM SV_SESIO"));
        QStringList seen;
        while (q.next())
            seen << q.value(0).toString();
        EXPECT_EQ(seen, QStringList{QStringLiteral("127.0.0.1")});
        db.close();
    }
    QSqlDatabase::removeDatabase("sesiones");
    EXPECT_FALSE(log.contains(QLatin1String(kPassword)));
}

TEST_F(NetServerTest, TheBatchWorksThroughTheServerWithOnlyItsAddressAndTrustFile)
{
    const QString connection = QStringLiteral("lote-datos");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", connection);
        db.setDatabaseName(home->filePath("Datos/zentar.db"));
        db.setConnectOptions("QSQLITE_BUSY_TIMEOUT=10000");
        ASSERT_TRUE(db.open());
    }
    BatchThroughServer b;
    b.serverHome = home->path();
    b.address = address();
    b.password = kPassword;
    b.query = [&connection](const QString& sql) {
        QSqlQuery q(QSqlDatabase::database(connection));
        EXPECT_TRUE(q.exec(sql)) << sql.toStdString();
        QStringList out;
        while (q.next())
            out << q.value(0).toString();
        return out;
    };
    b.exec = [&connection](const QString& sql) {
        QSqlQuery q(QSqlDatabase::database(connection));
        EXPECT_TRUE(q.exec(sql)) << sql.toStdString();
    };
    RunBatchThroughServer(b);
    QSqlDatabase::removeDatabase(connection);
}

// The library goes through a network session unless the installation names its direct
// connection; a session that dropped keeps the library on the server, never on a local file.
TEST_F(NetServerTest, TheLibraryGoesThroughANetworkSessionUnlessADirectConnectionIsNamed)
{
    SDCOMConnection c;
    c.setComputerName(address());
    c.setServerGUID(kGuid);
    c.Open();
    QString error;
    ASSERT_NE(login(c, "DEMO", kPassword, &error), LoginCall::kRefused) << error.toStdString();
    const Variant key(
        VariantArray{Variant::fromSmallInt(1), Variant("GN_RGPRO"), Variant("RMT_IPRO")});
    const QString settings = home->filePath("Version/Conexion.ini");
    QFile::remove(settings);
    {
        TDtmGnLibre lib;
        lib.UsarSesion(&c);
        ASSERT_TRUE(lib.DBGnLibrePorServidor());
        const std::int32_t n = lib.GenerarRMT(key);
        EXPECT_EQ(lib.GenerarRMT(key), n + 1);
        EXPECT_FALSE(lib.DBGnLibre->Connected());
        c.Close();
        EXPECT_TRUE(lib.DBGnLibrePorServidor());
    }
    {
        QFile f(settings);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[DBGnLibre]\nDriverID=SQLITE\n");
    }
    c.Open();
    ASSERT_NE(login(c, "DEMO", kPassword, &error), LoginCall::kRefused) << error.toStdString();
    {
        TDtmGnLibre lib;
        lib.UsarSesion(&c);
        EXPECT_FALSE(lib.DBGnLibrePorServidor());
    }
    QFile::remove(settings);
    c.Close();
}

// The attack cases of the library's path over the network: refusals travel back as the
// server's answers, nothing of company 3 is written or read.
TEST_F(NetServerTest, TheLibrarysWritesStayWithinTheUsersCompanies)
{
    const QString connection = QStringLiteral("ataques-datos");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", connection);
        db.setDatabaseName(home->filePath("Datos/zentar.db"));
        db.setConnectOptions("QSQLITE_BUSY_TIMEOUT=10000");
        ASSERT_TRUE(db.open());
        QSqlQuery(db).exec(QStringLiteral("ATTACH DATABASE '%1' AS sv")
                               .arg(ServerDatabase::ServerFileFor(db.databaseName())));
        for (const QString& sql : LibraryAttacks::seed())
            ASSERT_TRUE(QSqlQuery(db).exec(sql)) << sql.toStdString();
    }
    SDCOMConnection c;
    c.setComputerName(address());
    c.setServerGUID(kGuid);
    c.Open();
    QString error;
    ASSERT_NE(login(c, "DEMO", kPassword, &error), LoginCall::kRefused) << error.toStdString();
    LibraryAttacks::Run(NetworkLibraryChannel(c, [&connection] {
        QStringList values;
        for (const QString& sql : LibraryAttacks::snapshotQueries()) {
            QSqlQuery q(QSqlDatabase::database(connection));
            values << (q.exec(sql) && q.next() ? q.value(0).toString() : QString("?"));
        }
        return values.join(' ');
    }));
    c.Close();
    QSqlDatabase::removeDatabase(connection);
}

// Tries both kinds of request, opening a provider and calling a method, then logs in with the same
// object to show that the refusals did not leave it unusable.
TEST_F(NetServerTest, RequestsBeforeTheLoginAreRefusedAndTheConnectionGoesOn)
{
    SDCOMConnection c;
    c.setComputerName(address());
    c.setServerGUID(kGuid);
    const QString open =
        messageOf([&] { c.OpenProvider("DtsGnEmpre", QString(), companyParam(1)); });
    EXPECT_TRUE(open.contains(QStringLiteral("No hay una sesión iniciada"))) << open.toStdString();
    const QString call = messageOf([&] {
        c.AppServerCall(QStringLiteral("AsignaEmpresa"),
                        VariantArray{Variant(VariantArray{Variant::fromInteger(1)})});
    });
    EXPECT_TRUE(call.contains(QStringLiteral("No hay una sesión iniciada"))) << call.toStdString();
    EXPECT_NE(login(c, "DEMO", kPassword), LoginCall::kRefused);
    EXPECT_EQ(rowsOf(c.OpenProvider("DtsGnEmpre", QString(), companyParam(1))), 1);
}

// An older client announces its Open before it makes it: over the network the announcement is
// refused at once and reads nothing, and the client's Open is served on the same connection.
TEST_F(NetServerTest, AnAnnouncedOpenIsRefusedAndTheOpenIsServed)
{
    NetworkTransport t(address(), NetSettings::fromInstallation());
    t.connectNow();
    const auto send = [&t](VariantArray request) {
        return t.roundTrip(SerializeVariant(Variant(std::move(request))));
    };
    const Variant logged = DeserializeVariant(
        send({Variant("Call"), Variant("ProgramLogin"),
              Variant(VariantArray{
                  Variant(LoginRequestFor("DEMO", QString::fromUtf8(kPassword), "10.9.8.7")),
                  Variant(), Variant()})}));
    ASSERT_TRUE(logged[0].toBool());
    ASSERT_NE(logged[1][0].toInteger(), LoginCall::kRefused);
    const VariantArray params{
        param("fecdesde", TFieldType::ftDateTime, Variant(EncodeDate(2025, 5, 1))),
        param("fechasta", TFieldType::ftDateTime, Variant(EncodeDate(2025, 5, 31))),
        param("codempre", TFieldType::ftSmallint, Variant::fromSmallInt(1))};
    const QString endless =
        "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r) SELECT COUNT(*) FROM r";
    for (const QString& text : {endless, QString::fromLatin1(kSelection)}) {
        const Variant answer =
            DeserializeVariant(send({Variant("Prefetch"), Variant("DtsPNmRiret"), Variant(text),
                                     Variant(params), Variant::fromInteger(25000)}));
        EXPECT_FALSE(answer[0].toBool());
        EXPECT_EQ(VarToStr(answer[1]), QString::fromUtf8(AppServerSession::kPrefetchRefusal));
    }
    QByteArray rows = send({Variant("Open"), Variant("DtsPNmRiret"),
                            Variant(QString::fromLatin1(kSelection)), Variant(params)});
    ASSERT_TRUE(TakeOpenAnswer(rows)) << VarToStr(DeserializeVariant(rows)[1]).toStdString();
    EXPECT_GT(rowsOf(rows), 0);
}

TEST_F(NetServerTest, OnlyTheTrustedCertificateIsAccepted)
{
    QTemporaryDir other;
    // Made for the same host names as the server under test, so a refusal comes from the
    // certificate being a different one and not from its names.
    ServerCertificate::generate(other.filePath("otro.crt"), other.filePath("otro.key"),
                                {QStringLiteral("127.0.0.1"), QStringLiteral("localhost")});
    NetSettings settings = NetSettings::fromInstallation();
    struct Case
    {
        const char* what;
        QString trust;
        QString expected; // empty: connects
    };
    const Case cases[] = {
        {"the installation's certificate", NetSettings::defaultCertificateFile(), QString()},
        {"another server's certificate", other.filePath("otro.crt"),
         QStringLiteral("no coincide con el certificado de confianza")},
        {"no trust file", other.filePath("no-existe.crt"),
         QStringLiteral("No se encontró el certificado de confianza")},
        {"not a certificate", other.filePath("otro.key"),
         QStringLiteral("no contiene un certificado de confianza")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        settings.trustFile = c.trust;
        // A new transport for each case, so a connection accepted under one trust file cannot
        // carry over to the next.
        NetworkTransport t(address(), settings);
        const QString message = messageOf([&] { t.connectNow(); });
        if (c.expected.isEmpty()) {
            EXPECT_TRUE(message.isEmpty()) << message.toStdString();
            EXPECT_TRUE(t.connected());
        } else {
            EXPECT_TRUE(message.contains(c.expected)) << message.toStdString();
            EXPECT_FALSE(t.connected());
        }
    }
}

// The first two cases send a length and no body, so the server has to refuse on the announced
// length alone. The last two are complete frames: one whose content cannot be read as a value, and
// one holding a readable value, the number 5, that is not shaped as a request.
TEST_F(NetServerTest, FramingErrorsAreRefusedAndCloseTheConnection)
{
    struct Case
    {
        const char* what;
        QByteArray bytes;
        const char* expected;
    };
    // The explicit size of 4 is needed: built from the bare literal, the array would end at the
    // first zero byte.
    const Case cases[] = {
        {"zero length", QByteArray("\0\0\0\0", 4), "está vacía"},
        {"over the limit", QByteArray("\0\x40\0\x01", 4), "excede el tamaño máximo"},
        {"not the wire form", FrameReader::frame("hola"), "no tiene el formato"},
        {"a value that is no request", FrameReader::frame(SerializeVariant(Variant(5))),
         "no tiene el formato"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto s = rawConnection();
        s->write(c.bytes);
        s->flush();
        const QString refusal = refusalOf(*s);
        EXPECT_TRUE(refusal.contains(QString::fromUtf8(c.expected))) << refusal.toStdString();
        // The close may already have been noticed while the answer was being read, and
        // waitForDisconnected returns false on a socket that is no longer connected, so the state
        // is tested first.
        EXPECT_TRUE(s->state() == QAbstractSocket::UnconnectedState ||
                    s->waitForDisconnected(3000));
    }
    EXPECT_TRUE(server->log().contains(QStringLiteral("solicitud rechazada")));
}

TEST_F(NetServerTest, AHalfSentFrameTimesOutWhileOthersAreServed)
{
    auto silent = rawConnection();
    // Half of the four-byte length, so the server is left waiting for the rest of the header.
    silent->write(QByteArray("\0\0", 2));
    silent->flush();
    QElapsedTimer t;
    t.start();
    SDCOMConnection c;
    c.setComputerName(address());
    c.setServerGUID(kGuid);
    EXPECT_NE(login(c, "DEMO", kPassword), LoginCall::kRefused);
    EXPECT_GT(rowsOf(c.OpenProvider("DtsPNmRiret", kSelection, monthParams(1))), 0);
    // Below the 3 second idle time, so the second client was served while the silent one still
    // held its connection. A server that took one connection at a time would have needed the full
    // wait.
    EXPECT_LT(t.elapsed(), 2500);
    EXPECT_TRUE(silent->waitForDisconnected(6000));
    // Less than 3000 because the clock starts after the two bytes were sent, when the server may
    // already be counting.
    EXPECT_GE(t.elapsed(), 2500); // the idle time is 3 s
    EXPECT_TRUE(server->log().contains(QStringLiteral("sesión inactiva")))
        << server->log().toStdString();
}

// The answer of one request sent on a raw connection.
Variant requestOn(QSslSocket& s, const Variant& request)
{
    s.write(FrameReader::frame(SerializeVariant(request)));
    s.flush();
    FrameReader reader(1 << 20);
    QByteArray answer;
    QElapsedTimer t;
    t.start();
    while (reader.next(&answer) != FrameReader::Status::Frame && t.elapsed() < 5000) {
        s.waitForReadyRead(200);
        reader.append(s.readAll());
    }
    return DeserializeVariant(answer);
}

Variant loginCall(const char* password)
{
    return Variant(VariantArray{
        Variant("Call"), Variant("ProgramLogin"),
        Variant(VariantArray{Variant(LoginRequestFor("DEMO", QString::fromUtf8(password), "")),
                             Variant(), Variant()})});
}

// Whether the server ends the connection within ms, the socket being kept busy meanwhile as the
// case says: a byte of a TLS greeting every 200 ms (a record of a client hello of 512 bytes, its
// version and random bytes), or none.
bool closedWithin(QAbstractSocket& s, int ms, bool trickle = false)
{
    static const QByteArray greeting =
        QByteArray("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11) + QByteArray(40, '\x5a');
    int sent = 0;
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        if (s.state() == QAbstractSocket::UnconnectedState)
            return true;
        if (trickle && sent < greeting.size())
            s.write(greeting.mid(sent++, 1));
        if (s.waitForDisconnected(200))
            return true;
    }
    return s.state() == QAbstractSocket::UnconnectedState;
}

// Connections that hold a place without a session: each is closed at the login time (1 s from
// its accept), whatever it sends meanwhile; a session that logged in stays until its idle time;
// one address holds at most MaxConexionesDireccion connections, refused before any TLS, while
// other addresses are served.
TEST_F(NetServerTest, ConnectionsWithoutASessionAreClosedAndOneAddressHoldsFewPlaces)
{
    restartWith(QStringLiteral("SegundosIngreso=1\nMaxConexionesDireccion=3\n"));
    // Every case of the table at once: their times run together.
    QTcpSocket silentTcp, trickledGreeting;
    silentTcp.bind(QHostAddress(QStringLiteral("127.0.0.3")));
    silentTcp.connectToHost(QStringLiteral("127.0.0.1"), port);
    trickledGreeting.bind(QHostAddress(QStringLiteral("127.0.0.4")));
    trickledGreeting.connectToHost(QStringLiteral("127.0.0.1"), port);
    ASSERT_TRUE(silentTcp.waitForConnected(3000));
    ASSERT_TRUE(trickledGreeting.waitForConnected(3000));
    auto silentTls = rawConnection("127.0.0.5");
    auto halfFrame = rawConnection("127.0.0.6");
    halfFrame->write(QByteArray("\0\0\x10\0abc", 7));
    auto refusedLogin = rawConnection("127.0.0.7");
    const Variant refused = requestOn(*refusedLogin, loginCall("otra"));
    EXPECT_EQ(refused[1][0].toInteger(), LoginCall::kRefused);
    auto loggedIn = rawConnection("127.0.0.8");
    const Variant accepted = requestOn(*loggedIn, loginCall(kPassword));
    ASSERT_TRUE(accepted[0].toBool());
    ASSERT_EQ(accepted[1][0].toInteger(), LoginCall::kLoggedIn);

    struct Case
    {
        const char* what;
        QAbstractSocket* socket;
        bool trickle;
    };
    const Case cases[] = {
        {"a TCP connection that never greets", &silentTcp, false},
        {"a TLS greeting a byte at a time", &trickledGreeting, true},
        {"a TLS connection that sends nothing", silentTls.get(), false},
        {"half a frame, then silence", halfFrame.get(), false},
        {"a login refused, then silence", refusedLogin.get(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Well before the handshake's time (3 s) or the idle time (3 s) would.
        EXPECT_TRUE(closedWithin(*c.socket, 2500, c.trickle));
    }
    // The session that logged in is still there, and answers.
    EXPECT_EQ(loggedIn->state(), QAbstractSocket::ConnectedState);
    const Variant served =
        requestOn(*loggedIn, Variant(VariantArray{Variant("Call"), Variant("ExistenNotas"),
                                                  Variant(VariantArray{Variant("FrmNmRiret")})}));
    EXPECT_TRUE(served[0].toBool()) << VarToStr(served[1]).toStdString();
    const QString log = server->log();
    EXPECT_EQ(log.count(QStringLiteral("sin sesión iniciada 1 s después de conectarse")), 5)
        << log.toStdString();

    // One address: three places, the fourth refused as it is accepted; another address and, once
    // the three are gone, the same one are served.
    std::vector<std::unique_ptr<QTcpSocket>> crowd;
    for (int i = 0; i < 4; ++i) {
        crowd.push_back(std::make_unique<QTcpSocket>());
        crowd.back()->connectToHost(QStringLiteral("127.0.0.1"), port);
        ASSERT_TRUE(crowd.back()->waitForConnected(3000));
    }
    EXPECT_TRUE(closedWithin(*crowd[3], 500));
    EXPECT_TRUE(server->log().contains(
        QStringLiteral("127.0.0.1: conexión rechazada: 3 conexiones abiertas desde la dirección, "
                       "el máximo (MaxConexionesDireccion)")))
        << server->log().toStdString();
    auto elsewhere = rawConnection("127.0.0.9");
    EXPECT_EQ(requestOn(*elsewhere, loginCall(kPassword))[1][0].toInteger(), LoginCall::kLoggedIn);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(closedWithin(*crowd[i], 2500));
    SDCOMConnection c;
    c.setComputerName(address());
    c.setServerGUID(kGuid);
    EXPECT_NE(login(c, "DEMO", kPassword), LoginCall::kRefused);

    // The session that logged in ends at its idle time, not at the login time.
    EXPECT_TRUE(closedWithin(*loggedIn, 5000));
    EXPECT_TRUE(server->log().contains(QStringLiteral("127.0.0.8: conexión cerrada (sesión "
                                                      "inactiva por 3 s)")))
        << server->log().toStdString();
}

TEST_F(NetServerTest, ASlowRequestHoldsOnlyItsOwnConnection)
{
    std::atomic<qint64> slowEnd{0};
    QString slowError;
    QElapsedTimer clock;
    clock.start();
    // The connection is created, used and destroyed inside the thread, since Qt's sockets belong
    // to the thread that makes them. Until join() the checks are EXPECT: an ASSERT that returned
    // early would destroy a running thread and end the program.
    std::thread slow([&] {
        SDCOMConnection c;
        c.setComputerName(address());
        c.setServerGUID(kGuid);
        slowError = messageOf([&] {
            login(c, "DEMO", kPassword);
            c.OpenProvider("DtsPNmRiret", kSlow, Variant(VariantArray{}));
        });
        slowEnd = clock.elapsed();
    });
    // Gives the other thread time to log in and get its query going, so that the two requests
    // overlap.
    QThread::msleep(300);
    SDCOMConnection fast;
    fast.setComputerName(address());
    fast.setServerGUID(kGuid);
    EXPECT_NE(login(fast, "DEMO", kPassword), LoginCall::kRefused);
    EXPECT_GT(rowsOf(fast.OpenProvider("DtsPNmRiret", kSelection, monthParams(1))), 0);
    const qint64 fastEnd = clock.elapsed();
    slow.join();
    // If the slow request failed early, slowEnd would be small and this would fail too; slowError
    // then says why. Both are read after join().
    EXPECT_LT(fastEnd, slowEnd.load()) << slowError.toStdString();
}

// Answers many times larger than what the server hands the socket at once arrive whole and in
// order, one after another on the same connection, with a small one between them.
TEST_F(NetServerTest, LargeAnswersArriveWholeAndInOrder)
{
    SDCOMConnection c;
    c.setComputerName(address());
    c.setServerGUID(kGuid);
    ASSERT_NE(login(c, "DEMO", kPassword), LoginCall::kRefused);
    struct Case
    {
        int rows;
        int textBytes;
    };
    const Case cases[] = {{30000, 60}, {1, 10}, {4000, 2000}, {65536 / 16, 16}};
    for (const Case& k : cases) {
        const QString text = QStringLiteral("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT "
                                            "x + 1 FROM c WHERE x < %1) SELECT x, printf('%' || "
                                            "'0%2d', x) AS t FROM c ORDER BY x")
                                 .arg(k.rows)
                                 .arg(k.textBytes);
        ResultSetReader answer(c.OpenProvider("DtsPNmRiret", text, Variant(VariantArray{})));
        ASSERT_EQ(answer.rowCount(), k.rows) << k.rows;
        for (int row = 1; row <= k.rows; ++row) {
            ASSERT_EQ(answer.nextCell().toInteger(), row);
            const QString t = VarToStr(answer.nextCell());
            ASSERT_EQ(t.size(), k.textBytes);
            ASSERT_EQ(t.toInt(), row);
        }
        EXPECT_TRUE(answer.atEnd());
    }
}

// Client texts through the network meet the bounds of the module's connection: one function
// call, the memory and temporary storage of a request, the join SQLite answers wrongly. Each
// refusal names its limit, and the session goes on serving.
TEST_F(NetServerTest, ClientTextsAreBoundedAsTheyRun)
{
    {
        ServerDatabase db(home->filePath("Datos/zentar.db"), ServerDatabase::Creation::Refuse);
        db.setSetting("SEGUNDOS_CONSULTA", "2");
        db.setSetting("MEGAS_RESPUESTA", "1");
    }
    SDCOMConnection c;
    c.setComputerName(address());
    c.setServerGUID(kGuid);
    ASSERT_NE(login(c, "DEMO", kPassword), LoginCall::kRefused);
    struct Case
    {
        const char* text;
        const char* names;
    } cases[] = {
        {"SELECT printf('%.*c', 2500000, 'a') LIKE '%' || printf('%.*c', 49990, 'a') || 'b'",
         "El patrón de LIKE o GLOB supera 64 bytes"},
        {"SELECT printf('%.*c', 4000000, 'a'), printf('%.*c', 4000000, 'b')",
         "necesita más de 1 MB de memoria, el máximo de una consulta del servidor de "
         "aplicaciones (MEGAS_RESPUESTA)"},
        {"SELECT COUNT(DISTINCT a.NRO_CONT || b.NRO_CONT) FROM NM_CONTR a, NM_CONTR b",
         "necesita más de 1 MB de memoria"},
        {"SELECT x.COD_EMPR FROM BI_EMPLE x FULL JOIN GN_PAISE y ON 1 WHERE x.COD_EMPR = 3 OR "
         "x.COD_EMPR = 1",
         "RIGHT JOIN o FULL JOIN"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.text);
        const QString message =
            messageOf([&] { c.OpenProvider("DtsPTemporal", k.text, Variant()); });
        EXPECT_TRUE(message.contains(QString::fromUtf8(k.names))) << message.toStdString();
    }
    EXPECT_GT(rowsOf(c.OpenProvider("DtsPNmRiret", kSelection, monthParams(1))), 0);
    {
        ServerDatabase db(home->filePath("Datos/zentar.db"), ServerDatabase::Creation::Refuse);
        db.setSetting("SEGUNDOS_CONSULTA", "60");
        db.setSetting("MEGAS_RESPUESTA", "512");
    }
}

TEST_F(NetServerTest, ADroppedConnectionIsReportedAndTheNextActionLogsInAgain)
{
    SDCOMConnection c;
    c.setComputerName(address());
    c.setServerGUID(kGuid);
    ASSERT_NE(login(c, "DEMO", kPassword), LoginCall::kRefused);
    c.AppServerCall(QStringLiteral("AsignaEmpresa"),
                    VariantArray{Variant(VariantArray{Variant::fromInteger(2)})});

    // kill() waits for the process to end, so the next request meets a dead connection.
    server->kill();
    const QString lost =
        messageOf([&] { c.OpenProvider("DtsGnEmpre", QString(), companyParam(2)); });
    EXPECT_TRUE(
        lost.startsWith(QStringLiteral("Se perdió la conexión con el servidor de aplicaciones")))
        << lost.toStdString();
    // Still down: the next action says so, and nothing hangs.
    const QString down =
        messageOf([&] { c.OpenProvider("DtsGnEmpre", QString(), companyParam(2)); });
    EXPECT_TRUE(down.contains(QStringLiteral("no fue posible conectarse de nuevo")))
        << down.toStdString();

    // A new object and not a second start() on the old one: the log text accumulates in the
    // object, so start() would find the previous listening line, and the login check below would
    // match the earlier session.
    server = std::make_unique<ServerProcess>(home->path());
    ASSERT_EQ(server->start(), port);
    // The test does not call login() again. That this works, and that the new server's log shows a
    // session begun, proves the connection repeated the login with what it remembered.
    EXPECT_EQ(rowsOf(c.OpenProvider("DtsGnEmpre", QString(), companyParam(2))), 1);
    EXPECT_TRUE(server->log().contains(QStringLiteral("sesión iniciada")));
    EXPECT_TRUE(c.Connected());
}

// The data file cut to half its length (a full disk, a copy that stopped): a client's login is
// answered in the clerk's words, the file damaged and the copy to restore; a server started over
// it refuses to start saying the same. The file put back, clients are served again.
TEST_F(NetServerTest, ADamagedDatabaseIsAnsweredInTheClerksWords)
{
    const QString data = home->filePath("Datos/zentar.db");
    const QString damaged =
        QStringLiteral("La base de datos está dañada (archivos %1 y %2). Recupere la copia de "
                       "seguridad de la base de datos, con todos sus archivos, o pida al "
                       "administrador que la recupere.")
            .arg(data, ServerDatabase::ServerFileFor(data));
    QByteArray whole;
    {
        QFile f(data);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        whole = f.readAll();
        ASSERT_TRUE(f.resize(whole.size() / 2));
    }
    struct PutBack
    {
        const QString& file;
        const QByteArray& bytes;
        ~PutBack()
        {
            QFile f(file);
            if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
                f.write(bytes);
        }
    } putBack{data, whole};

    SDCOMConnection c;
    c.setComputerName(address());
    c.setServerGUID(kGuid);
    QString refused;
    const QString raised = messageOf([&] { login(c, "DEMO", kPassword, &refused); });
    EXPECT_EQ((raised.isEmpty() ? refused : raised).toStdString(), damaged.toStdString());

    EXPECT_EQ(server->terminate(), 0) << server->log().toStdString();
    ServerProcess overDamaged(home->path());
    EXPECT_EQ(overDamaged.start(), 0);
    EXPECT_TRUE(overDamaged.log().contains(damaged)) << overDamaged.log().toStdString();
    overDamaged.kill();

    {
        QFile f(data);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(whole);
    }
    server = std::make_unique<ServerProcess>(home->path());
    ASSERT_EQ(server->start(), port) << server->log().toStdString();
    SDCOMConnection again;
    again.setComputerName(address());
    again.setServerGUID(kGuid);
    EXPECT_NE(login(again, "DEMO", kPassword), LoginCall::kRefused);
}

TEST_F(NetServerTest, SigtermLetsTheRequestInProgressFinish)
{
    SDCOMConnection idle;
    idle.setComputerName(address());
    idle.setServerGUID(kGuid);
    ASSERT_NE(login(idle, "DEMO", kPassword), LoginCall::kRefused);

    // Both starting values fail the checks below, so a request that never got its answer cannot
    // pass for a finished one.
    QString slowError = QStringLiteral("sin terminar");
    int slowRows = -1;
    std::thread slow([&] {
        SDCOMConnection c;
        c.setComputerName(address());
        c.setServerGUID(kGuid);
        slowError = messageOf([&] {
            login(c, "DEMO", kPassword);
            slowRows = rowsOf(c.OpenProvider("DtsPNmRiret", kSlow, Variant(VariantArray{})));
        });
    });
    // The signal has to arrive while the query is running; sent sooner, it could stop the server
    // before the request was made.
    QThread::msleep(500);
    // Waits up to 10 seconds for the server to end, which must cover the rest of the slow query.
    // Being killed by the signal gives -1, so 0 means it left by itself.
    EXPECT_EQ(server->terminate(), 0) << server->log().toStdString();
    slow.join();
    EXPECT_TRUE(slowError.isEmpty()) << slowError.toStdString();
    // The slow text is a COUNT(*), which gives exactly one row.
    EXPECT_EQ(slowRows, 1);
    // The idle client was logged in before the stop; it learns of the loss on its next request,
    // with the same opening words as after a kill.
    const QString lost =
        messageOf([&] { idle.OpenProvider("DtsGnEmpre", QString(), companyParam(1)); });
    EXPECT_TRUE(lost.startsWith(QStringLiteral("Se perdió la conexión"))) << lost.toStdString();
    EXPECT_TRUE(server->log().contains(QStringLiteral("detenido")));
}

} // namespace

int main(int argc, char** argv)
{
    // The TLS backend is found through the application object.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    // The suite's set-up and tear-down also run in here, while app is still alive.
    return RUN_ALL_TESTS();
}
