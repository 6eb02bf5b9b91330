// zentar-appserver's listener: accepts TCP connections on the configured address and port and
// gives each one a NetSession on a worker thread of its own, at most MaxSesiones at once (a
// connection over that is closed at once, logged). One slow request therefore holds only its own
// connection. Stopping closes the listener, lets every request in progress finish, refuses new
// ones and ends the sessions; stopped() follows when the last worker has ended.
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
    void workerEnded(QThread* thread);

    NetSettings settings_;
    ServerCertificate certificate_;
    PeerSessionFactory sessions_;
    LoginThrottle throttle_;
    QHash<QThread*, NetSession*> workers_;
    bool stopping_ = false;
};
