// The second server identity: the session's first request, Set_Appserver, decides whether it is
// served by this process or by the network server of the computer it names, through the same
// factory a "DCOM" connection naming that computer uses.
#include "platform/remote/sdcomconnection.h"
#include "testserver.h"

#include <gtest/gtest.h>

namespace {

const QString kGuidNet = QStringLiteral("{7A1B2C3D-0000-4000-8000-00000000B002}");
const QString kNameNet = QStringLiteral("Prueba.Red");

// What the network factory was asked for, and a transport that answers from a TestServer.
struct RemoteLog
{
    QStringList computers;
    std::shared_ptr<TestServerStats> stats = std::make_shared<TestServerStats>();
};

class RoutedConnection : public ::testing::Test
{
protected:
    void SetUp() override
    {
        local = TestServer::install(kGuidNet, kNameNet);
        SDCOMConnection::setRemoteTransportFactory([this](const SDCOMConnection& c) {
            remote.computers << c.RemoteComputer();
            return std::make_unique<InProcessTransport>(std::make_unique<TestServer>(remote.stats));
        });
    }
    void TearDown() override
    {
        SDCOMConnection::setRemoteTransportFactory({});
        InProcessServers::unregisterFactory(kGuidNet);
        InProcessServers::unregisterFactory(kNameNet);
    }
    static void secondIdentity(SDCOMConnection& c)
    {
        c.setServerGUID(kGuidNet);
        c.setServerName(kNameNet);
        c.setServerGUIDNet(kGuidNet);
        c.setServerNameNet(kNameNet);
    }
    static void setAppserver(SDCOMConnection& c, const QString& server)
    {
        c.AppServerCall(QStringLiteral("Set_Appserver"),
                        VariantArray{Variant("TCP"), Variant(server)});
    }
    std::shared_ptr<TestServerStats> local;
    RemoteLog remote;
};

TEST_F(RoutedConnection, SetAppserverNamingAnotherComputerMovesTheSessionThere)
{
    SDCOMConnection net;
    secondIdentity(net);
    net.Open();
    EXPECT_EQ(local->sessions, 0); // nothing is made before the first request
    setAppserver(net, QStringLiteral("srv-nomina:7211"));
    VariantArray args{Variant(7), Variant()};
    net.AppServerCall(QStringLiteral("Echo"), args);
    EXPECT_EQ(remote.computers, QStringList{QStringLiteral("srv-nomina:7211")});
    EXPECT_EQ(net.RemoteComputer(), QStringLiteral("srv-nomina:7211"));
    EXPECT_EQ(remote.stats->requests, 2);
    EXPECT_EQ(local->sessions, 0);

    // "DCOM" naming the same computer asks the same factory with the same name.
    SDCOMConnection dcom;
    dcom.setComputerName(QStringLiteral("srv-nomina:7211"));
    dcom.setServerGUID(kGuidNet);
    dcom.Open();
    EXPECT_EQ(remote.computers.size(), 2);
    EXPECT_EQ(remote.computers.last(), QStringLiteral("srv-nomina:7211"));
}

TEST_F(RoutedConnection, ThisMachineOrAnotherFirstRequestStaysInProcess)
{
    const QString servers[] = {QString(), QStringLiteral("localhost"), QStringLiteral("127.0.0.1")};
    for (const QString& server : servers) {
        SCOPED_TRACE(server.toStdString());
        SDCOMConnection c;
        secondIdentity(c);
        setAppserver(c, server);
        EXPECT_TRUE(c.RemoteComputer().isEmpty());
    }
    SDCOMConnection noSetAppserver;
    secondIdentity(noSetAppserver);
    VariantArray args{Variant(1), Variant()};
    noSetAppserver.AppServerCall(QStringLiteral("Echo"), args);
    EXPECT_EQ(local->sessions, 4);
    EXPECT_TRUE(remote.computers.isEmpty());
}

} // namespace
