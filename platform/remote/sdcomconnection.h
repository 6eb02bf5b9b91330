// SDCOMConnection: the module's one connection to its application server. It names the server
// (computer, class identifier and server name, and the second identity used over the network
// protocols: class identifier, server name and public token), opens one session on it, and
// carries the two kinds of access the module makes: late-bound calls of the server's methods and
// opening of its providers (for the remote datasets).
//
// Finding the server: a computer name that is empty or names this machine ("localhost",
// "127.0.0.1" or the host name, without regard to case) is served by a server registered in this
// process (InProcessServers), looked up by class identifier or server name, then by the second
// pair. Another computer (or a "host:port") needs a network transport; until one is installed
// with setRemoteTransportFactory, opening raises an error naming the computer.
//
// The second identity (any protocol other than "DCOM": class identifier and server name both
// the second pair, computer name empty) reaches the same network server when a transport is
// installed: the session's first request, Set_Appserver with the protocol and server name,
// decides, and a server name naming another computer moves the session to the network server
// there (RoutedTransport). Both routes ask the one installed factory, with RemoteComputer().
//
// Every request and response is a Variant passed through SerializeVariant/DeserializeVariant,
// whatever the transport, so the values the module sees are exactly those a network server would
// send. A call or an open on a closed connection connects first.
#pragma once

#include "platform/core/exceptions.h"
#include "platform/core/variant.h"
#include "platform/remote/transport.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class SDCOMConnection : public QObject
{
    Q_OBJECT

public:
    explicit SDCOMConnection(QObject* parent = nullptr);
    ~SDCOMConnection() override;

    const QString& ComputerName() const { return computerName_; }
    void setComputerName(const QString& v) { computerName_ = v; }
    const QString& ServerGUID() const { return serverGUID_; }
    void setServerGUID(const QString& v) { serverGUID_ = v; }
    const QString& ServerName() const { return serverName_; }
    void setServerName(const QString& v) { serverName_ = v; }
    const QString& ServerGUIDNet() const { return serverGUIDNet_; }
    void setServerGUIDNet(const QString& v) { serverGUIDNet_ = v; }
    const QString& ServerNameNet() const { return serverNameNet_; }
    void setServerNameNet(const QString& v) { serverNameNet_ = v; }
    const QString& PublicToken() const { return publicToken_; }
    void setPublicToken(const QString& v) { publicToken_ = v; }

    // Raises Exception when no server answers to the identity.
    void Open();
    // Ends the session; harmless when closed.
    void Close();
    bool Connected() const { return transport_ != nullptr; }
    void setConnected(bool on) { on ? Open() : Close(); }

    // Calls a server method with positional arguments. The server's values of every argument
    // after the call are copied back into args (that is how outputs come back); the method's
    // result is returned. A server error raises an Exception carrying the server's message.
    Variant AppServerCall(const QString& method, VariantArray& args);
    // The same for a call whose arguments are all inputs.
    Variant AppServerCall(const QString& method, const VariantArray& args);

    // Opens a provider: params is an array of [name, dataType, value]. Returns the rows in the
    // ResultSetWriter form. A server error raises EDatabaseError carrying the server's message.
    QByteArray OpenProvider(const QString& provider, const QString& commandText,
                            const Variant& params);

    // The computer whose network server the session uses: the computer name, or the server
    // named by Set_Appserver on the second identity; empty for an in-process session.
    const QString& RemoteComputer() const { return remoteComputer_; }

    // True for an empty name or one that names this machine.
    static bool IsLocalComputer(const QString& computerName);

    // The transport used for other computers (a network transport installs itself here).
    using TransportFactory = std::function<std::unique_ptr<Transport>(const SDCOMConnection&)>;
    static void setRemoteTransportFactory(TransportFactory factory);

signals:
    void AfterConnect();
    void AfterDisconnect();

private:
    Variant exchange(const Variant& request, Exception::Kind errorKind);
    static Variant payloadOf(const Variant& response, Exception::Kind errorKind);

    QString computerName_;
    QString serverGUID_;
    QString serverName_;
    QString serverGUIDNet_;
    QString serverNameNet_;
    QString publicToken_;
    QString remoteComputer_;
    std::unique_ptr<Transport> transport_;
};
