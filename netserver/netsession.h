// One client connection of the network server, living on its own worker thread: the TLS
// handshake, the frames of the connection, and one session of the server logic (a
// ServerEndpoint, made on the worker thread at the first request and ended with the
// connection). Requests of a connection are served one at a time, in order; connections never
// wait for each other.
//
// Refusals: a frame stating zero bytes or more than the limit, or bytes that are not one
// request of the wire form, get an error answer and the connection is closed. A handshake not
// done in time, no session logged in within the login time from the accept (the handshake
// included; bytes trickling in do not extend it), or no request for the idle time (a half-sent
// frame included), closes it too.
// While the server stops, a request that arrives is answered with a refusal and the connection
// closed; the request in progress always finishes first. An answer counts against the server's
// memory bound (MEGAS_SERVIDOR) until the socket has sent it. Answers go to the socket a slice
// at a time (the TLS buffers of an idle connection stay the size of a slice), in order, and a
// connection that closes sends the rest first.
#pragma once

#include "appserver/querymemory.h"
#include "netserver/loginthrottle.h"
#include "netserver/servercertificate.h"
#include "platform/remote/endpoint.h"
#include "platform/remote/framereader.h"
#include "platform/remote/netsettings.h"

#include <QByteArrayList>
#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>

class QSslSocket;

// Makes the server logic of one connection; peer is the client's address as the socket sees it
// (the server's lock-out by address counts it, not the address a client claims).
using PeerSessionFactory = std::function<std::unique_ptr<ServerEndpoint>(const QString& peer)>;

class NetSession final : public QObject
{
    Q_OBJECT

public:
    NetSession(qintptr socketDescriptor, const NetSettings& settings,
               const ServerCertificate& certificate, PeerSessionFactory factory,
               LoginThrottle* throttle);
    ~NetSession() override;

public slots:
    // Takes the socket and starts the handshake (on the worker thread).
    void start();
    // The server stops: close once nothing is being served.
    void stop();

signals:
    void finished();

private:
    void onReadyRead();
    void serve(const QByteArray& request);
    void answer(const QByteArray& response);
    // The next slice of the answers waiting, once the socket has sent the last one.
    void sendMore();
    // Up to room bytes of the answers waiting, into the socket.
    void writeOutgoing(qint64 room);
    void refuseAndClose(const QString& message);
    void close(const QString& why);
    void finish();

    qintptr descriptor_;
    NetSettings settings_;
    ServerCertificate certificate_;
    PeerSessionFactory factory_;
    LoginThrottle* throttle_;
    QSslSocket* socket_ = nullptr;
    FrameReader reader_;
    QTimer* timer_;      // a child, so that it moves to the worker thread with the session
    QTimer* loginTimer_; // the same; from the accept until a session is logged in
    QString peer_;
    std::unique_ptr<ServerEndpoint> endpoint_;
    QueryMemory::Hold sending_; // the answers not yet sent
    QByteArrayList outgoing_;   // frames (header, answer) not yet given to the socket, in order
    qint64 sent_ = 0;           // of the first of them
    static constexpr qint64 kSliceBytes = 64 * 1024;
    bool encrypted_ = false;
    bool loggedInOnce_ = false;
    bool stopping_ = false;
    bool closing_ = false;
    bool finished_ = false;
};
