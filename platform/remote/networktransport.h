// The transport to a network application server (zentar-appserver): one TLS connection per
// session, every request and answer one length-prefixed frame of the wire form
// (framereader.h). The server's certificate must be one of the installation's trusted
// certificates (NetSettings::trustFile), or be issued by one of them for the computer's name;
// anything else is refused before a byte of the session is sent.
//
// The computer may name several servers over one database, separated by commas
// ("srv1:7211, srv2:7211, srv3"): the session uses the first that answers, and when the one in
// use drops it moves to the next (wrapping round), so one server stopped leaves its clerks to
// the others.
//
// A dropped connection (the server stopped, restarted or closed an idle session) is reported at
// the request that meets it, with "Se perdió la conexión con el servidor de aplicaciones ...";
// nothing is sent again on its own, since a request may have been served before the drop. A
// connection found closed before a request is sent is no lost request: the request goes to the
// connection made anew. Whenever a new connection is made for a session that had logged in,
// what made the session (Set_Appserver, the login, the company chosen last) is repeated on it
// first, so that the form goes on where it was; that holds however many attempts failed before
// it. When the server refuses that login the user is asked to open the program again; when it
// answers an error instead (its database out of reach, say), the error is shown and the next
// action tries again. The login request (with the host's credential) is kept in memory for that
// purpose only, as the form keeps it. Every failure to reach a server or to keep the
// connection is an EConnectionError.
#pragma once

#include "platform/remote/netsettings.h"
#include "platform/remote/transport.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>
#include <vector>

class QSslCertificate;
class QSslSocket;

class NetworkTransport final : public Transport
{
public:
    // computer is a host name or address, optionally with ":port" ("[v6]:port" for IPv6), or
    // several of them separated by commas.
    NetworkTransport(const QString& computer, const NetSettings& settings);
    ~NetworkTransport() override;

    // Connects now (the connection's Open) to the first server that answers, from the one in
    // use (or the next one after a drop); raises EConnectionError with the reason in Spanish.
    void connectNow();
    QByteArray roundTrip(const QByteArray& request) override;

    bool connected() const;
    // The text naming the server in use in messages: host:port.
    QString serverText() const;
    // The servers the computer names, in order, and the position of the one in use.
    int serverCount() const { return int(servers_.size()); }
    int serverInUse() const { return int(current_); }

    // Makes the connection use this transport for other computers, with the installation's
    // settings read at each connect.
    static void install();

private:
    struct Server
    {
        QString host;
        std::uint16_t port = 0;
        QString text() const;
    };

    std::unique_ptr<QSslSocket> connectTo(const Server& server,
                                          const QList<QSslCertificate>& trusted, QString* failure);
    bool stillOpen();
    QByteArray exchange(const QByteArray& request);
    void restoreSession(const QString& method);
    void remember(const QByteArray& request, const QByteArray& response);
    void drop();
    [[noreturn]] void lost(const QString& why);

    std::vector<Server> servers_;
    std::size_t current_ = 0;
    NetSettings settings_;
    std::unique_ptr<QSslSocket> socket_;
    bool moveOn_ = false; // the server in use dropped: the next connect starts at the next one
    QByteArray setAppserver_;
    QByteArray login_;
    QByteArray company_;
};
