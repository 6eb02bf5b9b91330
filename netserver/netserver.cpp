// Accepting connections, starting and ending their worker threads, and the clean stop.
#include "netserver/netserver.h"

#include "netserver/netsession.h"
#include "netserver/serverlog.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHostAddress>
#include <QThread>

#include <openssl/crypto.h>
#include <unistd.h>

#include <algorithm>
#include <sys/socket.h>

namespace {

// The thread of one session. What the session left to delete (its TLS socket) goes when its
// event loop ends, and then OpenSSL's state of the thread (its random generators, its error
// queue): OpenSSL would free that only as the thread itself ends, which may come after the
// server has waited for the thread and exited.
class SessionThread final : public QThread
{
protected:
    void run() override
    {
        exec();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        OPENSSL_thread_stop();
    }
};

// The client's address of an accepted socket, as NetSession names it (an IPv4 address reached
// over IPv6 without its "::ffff:"); empty when the system cannot tell.
QString peerAddressOf(qintptr descriptor)
{
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    if (::getpeername(int(descriptor), reinterpret_cast<sockaddr*>(&peer), &length) != 0)
        return QString();
    QString text = QHostAddress(reinterpret_cast<const sockaddr*>(&peer)).toString();
    if (text.startsWith(QLatin1String("::ffff:")))
        text = text.mid(7);
    return text;
}

} // namespace

NetServer::NetServer(const NetSettings& settings, const ServerCertificate& certificate,
                     PeerSessionFactory sessions, QObject* parent)
    : QTcpServer(parent), settings_(settings), certificate_(certificate),
      sessions_(std::move(sessions))
{
    setMaxPendingConnections(128);
}

NetServer::~NetServer()
{
    for (auto it = workers_.begin(); it != workers_.end(); ++it) {
        it.key()->quit();
        it.key()->wait();
        delete it.value().session;
        delete it.key();
    }
}

bool NetServer::start(QString* error)
{
    QHostAddress address;
    // "*" and "::" listen on every address of both families.
    if (settings_.address == QLatin1String("*") || settings_.address == QLatin1String("::"))
        address = QHostAddress::Any;
    else if (!address.setAddress(settings_.address)) {
        *error = QStringLiteral("La dirección \"%1\" del servidor de aplicaciones no es válida.")
                     .arg(settings_.address);
        return false;
    }
    // The kernel's queue of connections not yet accepted holds as many as the server serves,
    // so that a crowd of clients arriving at once is not made to retry after a second.
    setListenBacklogSize(std::max(50, settings_.maxSessions));
    if (!listen(address, settings_.port)) {
        *error = QStringLiteral("No fue posible escuchar en %1:%2: %3")
                     .arg(settings_.address)
                     .arg(settings_.port)
                     .arg(errorString());
        return false;
    }
    ServerLog(QStringLiteral("escuchando en %1:%2 (TLS)")
                  .arg(serverAddress().toString())
                  .arg(serverPort()));
    return true;
}

void NetServer::incomingConnection(qintptr socketDescriptor)
{
    if (stopping_ || workers_.size() >= settings_.maxSessions) {
        ServerLog(stopping_ ? QStringLiteral("conexión rechazada: el servidor se detiene")
                            : QStringLiteral("conexión rechazada: %1 sesiones abiertas, el "
                                             "máximo")
                                  .arg(workers_.size()));
        ::close(int(socketDescriptor));
        return;
    }
    const QString address = peerAddressOf(socketDescriptor);
    const int fromAddress = perAddress_.value(address);
    if (fromAddress >= settings_.maxPerAddress) {
        ServerLog(QStringLiteral("%1: conexión rechazada: %2 conexiones abiertas desde la "
                                 "dirección, el máximo (MaxConexionesDireccion)")
                      .arg(address.isEmpty() ? QStringLiteral("-") : address)
                      .arg(fromAddress));
        ::close(int(socketDescriptor));
        return;
    }
    auto* thread = new SessionThread;
    auto* session =
        new NetSession(socketDescriptor, settings_, certificate_, sessions_, &throttle_);
    session->moveToThread(thread);
    connect(thread, &QThread::started, session, &NetSession::start);
    // The session object outlives its thread's end, so stop() may always post to it; it is
    // deleted here once the thread has ended.
    connect(session, &NetSession::finished, thread, &QThread::quit, Qt::DirectConnection);
    connect(thread, &QThread::finished, this, [this, thread] { workerEnded(thread); });
    workers_.insert(thread, Worker{session, address});
    perAddress_[address] = fromAddress + 1;
    thread->start();
}

void NetServer::workerEnded(QThread* thread)
{
    thread->wait();
    const Worker worker = workers_.take(thread);
    delete worker.session;
    if (--perAddress_[worker.address] <= 0)
        perAddress_.remove(worker.address);
    thread->deleteLater();
    if (stopping_ && workers_.isEmpty())
        emit stopped();
}

void NetServer::stop()
{
    if (stopping_)
        return;
    stopping_ = true;
    close();
    ServerLog(QStringLiteral("deteniendo: %1 sesiones abiertas").arg(workers_.size()));
    for (const Worker& worker : std::as_const(workers_))
        QMetaObject::invokeMethod(worker.session, &NetSession::stop, Qt::QueuedConnection);
    if (workers_.isEmpty())
        emit stopped();
}
