// zentar-appserver's listener: accepts TCP connections on the configured address and port and
// gives each one a NetSession on a worker thread of its own, at most MaxSesiones at once and at
// most MaxConexionesDireccion from one client address (a connection over either is closed as it
// is accepted, before any TLS, and logged). One slow request therefore holds only its own
// connection, and one address cannot take every place. Stopping closes the listener, lets every
// request in progress finish, refuses new ones and ends the sessions; stopped() follows when the
// last worker has ended.
#pragma once

#include "netserver/loginthrottle.h"
#include "netserver/netsession.h"
#include "netserver/servercertificate.h"
#include "platform/remote/endpoint.h"
#include "platform/remote/netsettings.h"

#include <QSet>
#include <QTcpServer>

class NetSession;
class QThread;

class NetServer final : public QTcpServer
{
    Q_OBJECT

public:
    NetServer(const NetSettings& settings, const ServerCertificate& certificate,
              PeerSessionFactory sessions, QObject* parent = nullptr);
    ~NetServer() override;

    // Listens; false with *error (Spanish) when the address or port cannot be taken.
    bool start(QString* error);
    void stop();
    int sessionCount() const { return int(workers_.size()); }

signals:
    void stopped();

protected:
    void incomingConnection(qintptr socketDescriptor) override;

private:
    struct Worker
    {
        NetSession* session = nullptr;
        QString address;
    };
    void workerEnded(QThread* thread);

    NetSettings settings_;
    ServerCertificate certificate_;
    PeerSessionFactory sessions_;
    LoginThrottle throttle_;
    QHash<QThread*, Worker> workers_;
    QHash<QString, int> perAddress_; // open connections by client address
    bool stopping_ = false;
};
