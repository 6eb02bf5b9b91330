// The transport of the second server identity (any protocol other than "DCOM"). Such a
// connection opens with an empty computer name, and the form then hands the server its
// protocol and server name through Set_Appserver. The first request decides where the session
// lives: a Set_Appserver naming another computer (or a "host:port") moves it to the network
// server there, the same server that a "DCOM" connection naming that computer reaches;
// anything else is served by the in-process server. The choice holds for the session.
#pragma once

#include "platform/remote/endpoint.h"
#include "platform/remote/transport.h"

#include <QString>

#include <functional>
#include <memory>

class RoutedTransport final : public Transport
{
public:
    using RemoteFactory = std::function<std::unique_ptr<Transport>(const QString& computer)>;
    // local may be empty when no in-process server is registered; remote may be empty when no
    // network transport is installed.
    RoutedTransport(ServerFactory local, RemoteFactory remote);
    ~RoutedTransport() override;

    QByteArray roundTrip(const QByteArray& request) override;
    // The computer Set_Appserver named, when the session moved to its network server.
    const QString& remoteComputer() const { return remoteComputer_; }

private:
    ServerFactory local_;
    RemoteFactory remote_;
    QString remoteComputer_;
    std::unique_ptr<Transport> chosen_;
};
