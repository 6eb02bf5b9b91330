// One client session of the application server: the object the module's connection reaches.
// It answers the requests of the connection (see platform/remote/endpoint.h):
//   Open: a provider, an optional statement text and typed named parameters -> all rows
//         (providerservice.h);
//   Prefetch: an announcement of an Open to come, which older clients send; refused at once
//         without reading anything (kPrefetchRefusal), so that the Open reads as any Open;
//   Call: a remote method by name with positional arguments, some of them outputs
//         (remotemethods.h).
// Session state (sessionstate.h) is checked on every request: before a successful ProgramLogin
// only ProgramLogin and Set_Appserver are served; a change of users, grants or permissions made
// meanwhile (by anyone, on either engine) is read into it first (LoginService::keepCurrent). Errors
// come back as [false, message, kind] in Spanish, never as a crash.
#pragma once

#include "appserver/appserverconfig.h"
#include "appserver/providerservice.h"
#include "appserver/remotefunctionregistry.h"
#include "appserver/remotemethods.h"
#include "appserver/sessionstate.h"
#include "platform/core/variant.h"
#include "platform/remote/endpoint.h"

#include <QString>

#include <memory>

class ClientConnection;
class ProviderEngine;
class ServerDatabase;

class AppServerSession final : public ServerEndpoint
{
public:
    // The answer to a Prefetch request. Every request is read when it is asked for, within its
    // limits, on the session's one connection: nothing read ahead outlives a request.
    static const char* const kPrefetchRefusal;

    // Over the SQLite database of the settings (the only engine opened here).
    explicit AppServerSession(const AppServerConfig& config);
    // Over a database another engine's code opened (PostgreSQL: pgsql/pgserversession.h); the
    // providers run through its engine. The login answers db's engine kind.
    AppServerSession(const AppServerConfig& config, std::unique_ptr<ServerDatabase> db,
                     std::unique_ptr<ProviderEngine> engine);
    ~AppServerSession() override;

    QByteArray handle(const QByteArray& request) override;
    bool loggedIn() const override { return state_.loggedIn; }
    // The same without the serialisation: request and response as Variants.
    Variant dispatch(const Variant& request);
    // One remote method, as a Call request runs it (raises the method's error).
    Variant callMethod(const QString& method, VariantArray& args);

    const SessionState& state() const { return state_; }
    // The client's address as the transport sees it; the login's lock counts failures by it
    // instead of the address the client states.
    void setPeerAddress(const QString& address) { state_.peerAddress = address; }
    ServerDatabase& database() { return *db_; }

    using RemoteFunction = RemoteFunctionRegistry::RemoteFunction;
    static void registerRemoteFunction(const QString& name, RemoteFunction fn)
    {
        RemoteFunctionRegistry::add(name, std::move(fn));
    }

private:
    AppServerConfig config_;
    std::unique_ptr<ServerDatabase> db_;
    std::unique_ptr<ClientConnection> client_;
    std::unique_ptr<ProviderEngine> engine_;
    SessionState state_;
    std::unique_ptr<ProviderService> providers_;
    std::unique_ptr<RemoteMethods> methods_;
};
