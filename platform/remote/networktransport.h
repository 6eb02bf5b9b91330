// The transport to a network application server (zentar-appserver): one TLS connection per
// session, every request and answer one length-prefixed frame of the wire form
// (framereader.h). The server's certificate must be one of the installation's trusted
// certificates (NetSettings::trustFile), or be issued by one of them for the computer's name;
// anything else is refused before a byte of the session is sent.
//
// A dropped connection (the server stopped, restarted or closed an idle session) is reported at
// the request that finds it, with "Se perdió la conexión con el servidor de aplicaciones ...";
// nothing is sent again on its own, since a request may have been served before the drop. The
// next request connects again and, when the session had logged in, first repeats what made the
// session (Set_Appserver, the login, the company chosen last), so that the form goes on where it
// was; when that login is refused the user is asked to open the program again. The login request
// (with the host's credential) is kept in memory for that purpose only, as the form keeps it.
#pragma once

#include "platform/remote/netsettings.h"
#include "platform/remote/transport.h"

#include <QByteArray>
#include <QString>

#include <memory>

class QSslSocket;

class NetworkTransport final : public Transport
{
public:
    // computer is a host name or address, optionally with ":port" ("[v6]:port" for IPv6).
    NetworkTransport(const QString& computer, const NetSettings& settings);
    ~NetworkTransport() override;

    // Connects now (the connection's Open); raises Exception with the reason in Spanish.
    void connectNow();
    QByteArray roundTrip(const QByteArray& request) override;

    bool connected() const;
    // The text naming the server in messages: host:port.
    QString serverText() const;

    // Makes the connection use this transport for other computers, with the installation's
    // settings read at each connect.
    static void install();

private:
    QByteArray exchange(const QByteArray& request);
    void restoreSession();
    void remember(const QByteArray& request, const QByteArray& response);
    void drop();
    [[noreturn]] void lost(const QString& why);

    QString host_;
    std::uint16_t port_ = 0;
    NetSettings settings_;
    std::unique_ptr<QSslSocket> socket_;
    bool dropped_ = false; // the connection was lost after serving this session
    QByteArray setAppserver_;
    QByteArray login_;
    QByteArray company_;
};
