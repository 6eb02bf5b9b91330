// The connection to the application server: finding the server, sessions, late-bound calls with
// outputs, and the errors a server answers.
#include "platform/remote/sdcomconnection.h"
#include "testserver.h"

#include <QSysInfo>

#include <gtest/gtest.h>

namespace {

// Exercises the connection to an application server that runs inside the test process. The fixture
// registers the server under an identifier and a name, and its shared counters show how many
// sessions were opened, how many are still alive and how many requests arrived. A connection opens
// its session by Open or by the first call, reuses it for later calls, even after a server error,
// and ends it on Close or destruction.
const QString kGuid = QStringLiteral("{7A1B2C3D-0000-4000-8000-00000000A001}");
const QString kName = QStringLiteral("ZentarServer.PruebaConexion");

class Connection : public ::testing::Test
{
protected:
    // Each test gets fresh registrations, and its session counts are read as starting from zero.
    void SetUp() override { stats = TestServer::install(kGuid, kName); }
    void TearDown() override
    {
        InProcessServers::unregisterFactory(kGuid);
        InProcessServers::unregisterFactory(kName);
    }
    std::shared_ptr<TestServerStats> stats;
};

TEST_F(Connection, LocalComputerNames)
{
    struct Case
    {
        QString name;
        bool local;
    };
    // An empty name means this computer, letter case is ignored, and the machine's own name counts
    // as local too.
    const Case cases[] = {
        {QString(), true},
        {QStringLiteral("localhost"), true},
        {QStringLiteral("LocalHost"), true},
        {QStringLiteral("127.0.0.1"), true},
        {QSysInfo::machineHostName().toUpper(), true},
        {QStringLiteral("SRVNOMINA01"), false},
        {QStringLiteral("10.0.0.7"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        EXPECT_EQ(SDCOMConnection::IsLocalComputer(c.name), c.local);
    }
}

// Tries each way of naming the server, then two that must fail: a name nobody registered, and a
// computer that is not this one.
TEST_F(Connection, OpenFindsTheServerByEitherIdentity)
{
    struct Case
    {
        const char* what;
        QString computer, guid, name, guidNet, nameNet;
    };
    // In the last case the first identifier matches nothing and the first name is empty, so only
    // the second pair can find the server.
    const Case found[] = {
        {"class identifier", QString(), kGuid, QString(), QString(), QString()},
        {"server name, other case", QStringLiteral("localhost"), QString(), kName.toUpper(),
         QString(), QString()},
        {"second identity", QString(), QStringLiteral("{otro}"), QString(), kGuid, kName},
    };
    for (const Case& c : found) {
        SCOPED_TRACE(c.what);
        // Declared inside the loop so that each pass destroys its connection, which is what brings
        // liveSessions back to 0 without a Close.
        SDCOMConnection con;
        con.setComputerName(c.computer);
        con.setServerGUID(c.guid);
        con.setServerName(c.name);
        con.setServerGUIDNet(c.guidNet);
        con.setServerNameNet(c.nameNet);
        EXPECT_FALSE(con.Connected());
        con.Open();
        EXPECT_TRUE(con.Connected());
    }
    EXPECT_EQ(stats->liveSessions, 0);

    SDCOMConnection unknown;
    unknown.setServerName(QStringLiteral("Nadie.Servidor"));
    EXPECT_THROW(unknown.Open(), Exception);
    EXPECT_FALSE(unknown.Connected());

    SDCOMConnection remote;
    remote.setComputerName(QStringLiteral("SRVNOMINA01"));
    // This identifier is registered in the process, so the failure comes from the computer name
    // and the server must not be taken from here.
    remote.setServerGUID(kGuid);
    try {
        remote.Open();
        FAIL() << "se esperaba un error";
    } catch (const Exception& e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("SRVNOMINA01")));
    }
    // One session for each identity found; the two failed opens must add none.
    EXPECT_EQ(stats->sessions, 3);
}

TEST_F(Connection, ProgramLoginFillsItsOutputs)
{
    SDCOMConnection con;
    con.setServerGUID(kGuid);
    // Builds the eight-element login request: the user goes in position 1, an integer in position
    // 4, and the rest stay empty texts.
    const auto request = [](const char* user) {
        VariantArray r(8, Variant(QString()));
        r[1] = Variant(QString::fromUtf8(user));
        r[4] = Variant::fromInteger(1);
        return Variant(r);
    };

    // Position 0 is the input; the server fills positions 1 and 2 in this same array.
    VariantArray args{request("ADMIN"), Variant(), Variant()};
    const Variant rc = con.AppServerCall(QStringLiteral("ProgramLogin"), args);
    EXPECT_TRUE(rc.identical(Variant::fromInteger(3)));
    ASSERT_TRUE(args[1].isArray());
    // The high bound is the last index, so 15 means sixteen elements, and 14 and 15 below are the
    // last two.
    EXPECT_EQ(args[1].highBound(), 15);
    EXPECT_TRUE(args[1][14].identical(Variant::fromSmallInt(4)));
    EXPECT_TRUE(args[1][15].identical(Variant(false)));
    EXPECT_TRUE(con.Connected()); // the call connected first

    VariantArray refused{request("OTRO"), Variant(), Variant()};
    EXPECT_EQ(con.AppServerCall(QStringLiteral("ProgramLogin"), refused).toInteger(), 1);
    // A refused login returns 1, leaves the data output empty and puts the reason in the other
    // output.
    EXPECT_TRUE(refused[1].isEmpty());
    EXPECT_TRUE(
        refused[2].identical(Variant::fromOleStr(QStringLiteral("Usuario o clave no válidos"))));
    // Both logins were requests on one session, so the second call did not reconnect.
    EXPECT_EQ(stats->requests, 2);
    EXPECT_EQ(stats->sessions, 1);
}

TEST_F(Connection, ArgumentsReachTheServerWithTheirKinds)
{
    SDCOMConnection con;
    con.setServerName(kName);
    const Variant values[] = {Variant(),
                              Variant::Null(),
                              Variant::fromSmallInt(-3),
                              Variant::fromInteger(70000),
                              Variant::fromInt64(1LL << 40),
                              Variant::fromCurrencyScaled(12345),
                              Variant::fromDate(TDateTime(2.5)),
                              Variant::fromOleStr(QStringLiteral("ñ")),
                              Variant::fromBinary(QByteArray("\0a", 2)),
                              Variant(VariantArray{Variant::fromWord(9)})};
    // Echo returns the kind number it received and copies the value to the second argument, so the
    // trip is checked both ways. A null must not become an empty value, and 1 shifted by 40 needs
    // more than 32 bits.
    for (const Variant& v : values) {
        SCOPED_TRACE(VarTypeName(v.type()).toStdString());
        VariantArray args{v, Variant()};
        EXPECT_EQ(con.AppServerCall(QStringLiteral("Echo"), args).toInteger(), int(v.type()));
        EXPECT_TRUE(args[1].identical(v));
    }
}

TEST_F(Connection, ServerErrorsCarryTheServersMessage)
{
    SDCOMConnection con;
    con.setServerGUID(kGuid);
    try {
        con.AppServerCall(QStringLiteral("Falla"), VariantArray{});
        FAIL() << "se esperaba un error";
    } catch (const Exception& e) {
        // The kind tells the two failures apart: a general one from a method is Other, an unknown
        // provider is Database.
        EXPECT_EQ(e.kind(), Exception::Kind::Other);
        EXPECT_EQ(e.Message(),
                  QStringLiteral("Error del servidor: la operación\rno se pudo hacer"));
    }
    try {
        con.OpenProvider(QStringLiteral("DtsPNoExiste"), QString(), Variant(VariantArray{}));
        FAIL() << "se esperaba un error";
    } catch (const Exception& e) {
        EXPECT_EQ(e.kind(), Exception::Kind::Database);
        EXPECT_EQ(e.Message(), QStringLiteral("El proveedor 'DtsPNoExiste' no existe"));
    }
    // The session survives its errors.
    EXPECT_TRUE(con.Connected());
    EXPECT_EQ(stats->sessions, 1);
}

// Repeated Open and Close must change nothing, while a call after Close starts a new session by
// itself.
TEST_F(Connection, CloseEndsTheSessionAndACallReconnects)
{
    SDCOMConnection con;
    con.setServerGUID(kGuid);
    con.Open();
    con.Open(); // already open: same session
    EXPECT_EQ(stats->liveSessions, 1);
    con.Close();
    EXPECT_FALSE(con.Connected());
    EXPECT_EQ(stats->liveSessions, 0);
    con.Close();
    VariantArray args{Variant(1), Variant()};
    con.AppServerCall(QStringLiteral("Echo"), args);
    // Two in total but one alive: the first ended with Close, and the second was started by the
    // Echo call.
    EXPECT_EQ(stats->sessions, 2);
    EXPECT_EQ(stats->liveSessions, 1);
}

} // namespace
