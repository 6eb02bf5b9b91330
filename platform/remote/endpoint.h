// The seam between the connection and an application server. A connection talks to one
// ServerEndpoint (one session on the server): it hands it serialised request bytes and gets
// serialised response bytes back. The in-process transport calls the endpoint directly; a network
// transport frames the same bytes over a socket.
//
// Request (a Variant array, serialised with SerializeVariant):
//   ["Open", provider, commandText, params]   params: array of [name, dataType (Integer, the
//                                            FieldType code), value]
//   ["Prefetch", provider, commandText, params, mostRows]
//                                            sent by older clients before the Open of the same
//                                            provider, text and params (mostRows: Integer); the
//                                            server reads nothing ahead and answers [false,
//                                            message], after which such a client opens as ever
//   ["Call", method, args]                    args: array of the positional arguments; outputs are
//                                            sent as whatever the caller holds (usually Empty)
// Response (a Variant array):
//   [true,  payload]   Open: payload is Binary, the ResultSetWriter bytes;
//                      Call: payload is [result, args], args being every argument after the call
//                      (outputs filled in)
//   [false, message]   the server's error message (Spanish); the client raises it unchanged,
//                      as EDatabaseError for an Open and as a plain Exception for a Call
//   [false, message, kind]  the same with the error kind chosen by the server (an Integer,
//                      the code of Exception::Kind)
#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

class ServerEndpoint
{
public:
    virtual ~ServerEndpoint() = default;
    virtual QByteArray handle(const QByteArray& request) = 0;
    // Whether a user's session is open on it now (a login succeeded and has not ended); a
    // network server closes connections that stay without one. An endpoint that has no logins
    // always has its session.
    virtual bool loggedIn() const { return true; }
};

// How the connection finds an in-process server for a class identifier (or server name).
// The application server registers its factory at start; tests register their own.
using ServerFactory = std::function<std::unique_ptr<ServerEndpoint>()>;

namespace InProcessServers {
void registerFactory(const QString& classIdOrName, ServerFactory factory);
void unregisterFactory(const QString& classIdOrName);
// An endpoint for the first registered key that matches (case-insensitive), else nullptr.
std::unique_ptr<ServerEndpoint> create(const QString& classId, const QString& serverName);
// The factory create() would use, else an empty one.
ServerFactory find(const QString& classId, const QString& serverName);
} // namespace InProcessServers
