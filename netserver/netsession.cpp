// Serving one connection: handshake, frames, refusals, the time to log in, idle time and the end
// of the session.
#include "netserver/netsession.h"

#include "netserver/serverlog.h"
#include "platform/core/exceptions.h"
#include "platform/remote/wire.h"

#include <QSslConfiguration>
#include <QSslSocket>
#include <QThread>
#include <QtEndian>

#include <algorithm>
#include <limits>

namespace {

// Runs one TLS connection on its own thread, from handshake to close. start() takes the socket,
// onReadyRead() cuts the incoming bytes into frames, and serve() passes each request to the
// endpoint, which is made at the first valid one, and sends back its answer. Logins also go
// through the shared throttle, before and after they are handled. One timer limits first the
// handshake and then the idle time. Every ending passes through finish(), which releases the
// endpoint and socket on this thread and emits finished() once.
QByteArray errorAnswer(const QString& message)
{
    return SerializeVariant(
        Variant(VariantArray{Variant(false), Variant::fromOleStr(message),
                             Variant::fromInteger(int(Exception::Kind::Other))}));
}

// Whether a request is a call of ProgramLogin; the request has already been decoded once.
bool isLogin(const Variant& request)
{
    // The procedure name is compared trimmed and without case, so " programlogin " is counted as a
    // login too.
    return request.isArray() && request.count() >= 2 && request[0].isText() &&
           request[0].rawString() == QLatin1String("Call") &&
           VarToStr(request[1])
                   .trimmed()
                   .compare(QLatin1String("ProgramLogin"), Qt::CaseInsensitive) == 0;
}

// A login answered with a refusal (result 1). An error answer (the database unreachable, say)
// checked no credential, and is not counted: an outage must not slow everyone's next logins.
bool loginRefused(const QByteArray& response)
{
    try {
        const Variant r = DeserializeVariant(response);
        // An answer that cannot be understood counts as a refusal, here and in the catch below.
        if (!r.isArray() || r.count() < 2 || r[0].type() != VarType::Boolean)
            return true;
        if (!r[0].toBool())
            return false;
        const Variant payload = r[1];
        // Only a two-element payload starting with an integer other than 1 passes as accepted:
        // [true, [0, x]] is not refused, while [true, [1, x]] or a payload of another shape is.
        return !(payload.isArray() && payload.count() == 2 && payload[0].isIntegral() &&
                 payload[0].rawInt() != 1);
    } catch (const Exception&) {
        return true;
    }
}

// Tells a login that failed with an error from one that succeeded, for the log; loginRefused()
// returns false for both.
bool isErrorAnswer(const QByteArray& response)
{
    try {
        const Variant r = DeserializeVariant(response);
        return r.isArray() && r.count() >= 1 && r[0].type() == VarType::Boolean && !r[0].toBool();
    } catch (const Exception&) {
        return false;
    }
}

} // namespace

NetSession::NetSession(qintptr socketDescriptor, const NetSettings& settings,
                       const ServerCertificate& certificate, PeerSessionFactory factory,
                       LoginThrottle* throttle)
    : descriptor_(socketDescriptor), settings_(settings), certificate_(certificate),
      factory_(std::move(factory)), throttle_(throttle), reader_(settings.maxRequest),
      timer_(new QTimer(this)), loginTimer_(new QTimer(this))
{
    timer_->setSingleShot(true);
    connect(timer_, &QTimer::timeout, this, [this] {
        close(encrypted_ ? QStringLiteral("sesión inactiva por %1 s").arg(settings_.idleSeconds)
                         : QStringLiteral("el saludo TLS no terminó a tiempo"));
    });
    // A request is served whole on this thread, so the login time can only end between
    // requests: a login that arrived in time is always answered.
    loginTimer_->setSingleShot(true);
    connect(loginTimer_, &QTimer::timeout, this, [this] {
        if (!loggedInOnce_)
            close(QStringLiteral("sin sesión iniciada %1 s después de conectarse")
                      .arg(settings_.loginSeconds));
    });
}

NetSession::~NetSession()
{
    // The session's server logic ends on the thread that made it (its database connection
    // belongs to that thread).
    endpoint_.reset();
}

void NetSession::start()
{
    socket_ = new QSslSocket(this);
    if (!socket_->setSocketDescriptor(descriptor_)) {
        ServerLog(QStringLiteral("no se pudo tomar la conexión: %1").arg(socket_->errorString()));
        finish();
        return;
    }
    peer_ = socket_->peerAddress().toString();
    if (peer_.startsWith(QLatin1String("::ffff:")))
        peer_ = peer_.mid(7);
    QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
    conf.setLocalCertificate(certificate_.certificate);
    conf.setPrivateKey(certificate_.key);
    conf.setProtocol(QSsl::TlsV1_2OrLater);
    conf.setPeerVerifyMode(QSslSocket::VerifyNone);
    socket_->setSslConfiguration(conf);
    connect(socket_, &QSslSocket::encrypted, this, [this] {
        encrypted_ = true;
        timer_->start(settings_.idleSeconds * 1000);
        onReadyRead();
    });
    connect(socket_, &QSslSocket::readyRead, this, &NetSession::onReadyRead);
    connect(socket_, &QSslSocket::encryptedBytesWritten, this, &NetSession::sendMore);
    connect(socket_, &QSslSocket::disconnected, this, &NetSession::finish);
    connect(socket_, &QAbstractSocket::errorOccurred, this, [this](QAbstractSocket::SocketError e) {
        if (e != QAbstractSocket::RemoteHostClosedError && !closing_)
            close(socket_->errorString());
    });
    timer_->start(settings_.connectSeconds * 1000);
    loginTimer_->start(settings_.loginSeconds * 1000);
    socket_->startServerEncryption();
}

// Arrives as a queued call on this thread, so it runs between requests and never in the middle of
// serve(). stopping_ is set first so that serve() refuses what is still waiting.
void NetSession::stop()
{
    stopping_ = true;
    if (socket_ && encrypted_ && reader_.buffered() > 0)
        onReadyRead(); // a whole request waiting is answered with the refusal
    close(QStringLiteral("el servidor se detiene"));
}

void NetSession::onReadyRead()
{
    if (!encrypted_ || closing_)
        return;
    reader_.append(socket_->readAll());
    QByteArray request;
    // One read may bring several frames, or only part of one, so the loop goes on until the reader
    // has no whole frame left or a request has closed the session.
    while (!closing_) {
        switch (reader_.next(&request)) {
        case FrameReader::Status::Incomplete:
            return;
        case FrameReader::Status::Empty:
            refuseAndClose(QStringLiteral("La solicitud al servidor de aplicaciones está vacía."));
            return;
        case FrameReader::Status::TooLarge:
            refuseAndClose(QStringLiteral("La solicitud de %1 bytes excede el tamaño máximo de %2 "
                                          "bytes del servidor de aplicaciones.")
                               .arg(reader_.pendingLength())
                               .arg(reader_.maxFrame()));
            return;
        case FrameReader::Status::Frame:
            serve(request);
            break;
        }
    }
}

void NetSession::serve(const QByteArray& request)
{
    timer_->stop();
    if (stopping_) {
        refuseAndClose(QStringLiteral("El servidor de aplicaciones se está deteniendo; intente "
                                      "de nuevo en un momento."));
        return;
    }
    Variant decoded;
    try {
        decoded = DeserializeVariant(request);
        if (!decoded.isArray() || decoded.count() < 2 || !decoded[0].isText())
            throw EConvertError(QStringLiteral("no es una solicitud"));
    } catch (const Exception& e) {
        refuseAndClose(
            QStringLiteral("La solicitud no tiene el formato del servidor de aplicaciones: %1")
                .arg(e.Message()));
        return;
    }
    const bool login = isLogin(decoded);
    if (login && throttle_) {
        const int wait = throttle_->delayMs(peer_);
        if (wait > 0)
            QThread::msleep(ulong(wait)); // this connection's thread only
    }
    QByteArray response;
    try {
        if (!endpoint_)
            endpoint_ = factory_(peer_);
        if (!endpoint_)
            throw Exception(QStringLiteral("El servidor de aplicaciones no tiene sesiones."));
        response = endpoint_->handle(request);
    } catch (const Exception& e) {
        ServerLog(QStringLiteral("%1: error al atender: %2").arg(peer_, e.Message()));
        response = errorAnswer(e.Message());
    } catch (const std::exception& e) {
        ServerLog(QStringLiteral("%1: error interno al atender").arg(peer_));
        response = errorAnswer(QStringLiteral("Error interno del servidor de aplicaciones."));
    }
    if (login && throttle_ && loginRefused(response)) {
        const int failures = throttle_->failed(peer_);
        ServerLog(QStringLiteral("%1: inicio de sesión rechazado (%2 en la ventana)")
                      .arg(peer_)
                      .arg(failures));
    } else if (login && isErrorAnswer(response)) {
        ServerLog(
            QStringLiteral("%1: inicio de sesión no atendido (error del servidor)").arg(peer_));
    } else if (login) {
        ServerLog(QStringLiteral("%1: sesión iniciada").arg(peer_));
    }
    answer(response);
    if (!loggedInOnce_ && endpoint_ && endpoint_->loggedIn()) {
        loggedInOnce_ = true;
        loginTimer_->stop();
    }
    if (!closing_)
        timer_->start(settings_.idleSeconds * 1000);
}

void NetSession::answer(const QByteArray& response)
{
    if (response.size() > reader_.kLargestFrame) {
        refuseAndClose(QStringLiteral("La respuesta excede el tamaño que admite una trama."));
        return;
    }
    // The answer goes to the socket a slice at a time, the next once the socket has handed the
    // last to the system: TLS keeps a buffer as large as the most it was given at once, for as
    // long as the connection lasts, so a whole answer given at once would stay that large in
    // every idle session. The slices are copies; the answer itself is kept until sent.
    char header[FrameReader::kHeaderBytes];
    qToBigEndian<quint32>(quint32(response.size()), header);
    outgoing_.append(QByteArray(header, sizeof header));
    outgoing_.append(response);
    qint64 queued = -sent_;
    for (const QByteArray& b : std::as_const(outgoing_))
        queued += b.size();
    sending_ = QueryMemory::Hold(queued + 2 * kSliceBytes);
    sendMore();
}

void NetSession::sendMore()
{
    if (!socket_ || socket_->bytesToWrite() > 0 || socket_->encryptedBytesToWrite() > 0)
        return;
    writeOutgoing(kSliceBytes);
    if (outgoing_.isEmpty() && socket_->bytesToWrite() == 0 &&
        socket_->encryptedBytesToWrite() == 0)
        sending_ = QueryMemory::Hold();
}

void NetSession::writeOutgoing(qint64 room)
{
    while (room > 0 && !outgoing_.isEmpty()) {
        const QByteArray& next = outgoing_.constFirst();
        const qint64 n = std::min<qint64>(room, next.size() - sent_);
        socket_->write(next.constData() + sent_, n);
        sent_ += n;
        room -= n;
        if (sent_ == next.size()) {
            outgoing_.removeFirst();
            sent_ = 0;
        }
    }
}

void NetSession::refuseAndClose(const QString& message)
{
    ServerLog(QStringLiteral("%1: solicitud rechazada: %2").arg(peer_, message));
    if (socket_ && socket_->state() == QAbstractSocket::ConnectedState) {
        writeOutgoing(std::numeric_limits<qint64>::max()); // the answers before it come first
        socket_->write(FrameReader::frame(errorAnswer(message)));
    }
    close(QStringLiteral("solicitud rechazada"));
}

void NetSession::close(const QString& why)
{
    if (closing_)
        return;
    closing_ = true;
    timer_->stop();
    loginTimer_->stop();
    ServerLog(QStringLiteral("%1: conexión cerrada (%2)").arg(peer_.isEmpty() ? "-" : peer_, why));
    if (!socket_ || socket_->state() == QAbstractSocket::UnconnectedState) {
        finish();
        return;
    }
    writeOutgoing(std::numeric_limits<qint64>::max());
    socket_->disconnectFromHost(); // sends what is still buffered first
    QTimer::singleShot(2000, this, [this] {
        if (socket_)
            socket_->abort();
        finish();
    });
}

void NetSession::finish()
{
    if (finished_)
        return;
    finished_ = true;
    timer_->stop();
    loginTimer_->stop();
    if (!closing_ && !peer_.isEmpty())
        ServerLog(QStringLiteral("%1: el cliente cerró la conexión").arg(peer_));
    closing_ = true;
    // The server logic and the socket end on this thread, before it stops.
    endpoint_.reset();
    if (socket_) {
        socket_->disconnect(this);
        socket_->deleteLater();
        socket_ = nullptr;
    }
    emit finished();
}
