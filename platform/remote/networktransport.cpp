// The network transport: TLS connection, trust check, framed exchange, moving to the next
// server of the list, and restoring the session after a dropped connection.
#include "platform/remote/networktransport.h"

#include "platform/core/exceptions.h"
#include "platform/remote/framereader.h"
#include "platform/remote/sdcomconnection.h"
#include "platform/remote/wire.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QStringList>

#include <algorithm>

namespace {

// Why a socket failed, in the suite's words; Qt's own text stays in brackets for the less
// common causes.
QString motivoSocket(const QAbstractSocket& socket)
{
    // The texts are fragments without a capital or full stop: connectTo() puts them after a colon
    // and lost() puts them in brackets.
    switch (socket.error()) {
    case QAbstractSocket::ConnectionRefusedError:
        return QStringLiteral("el equipo rechazó la conexión; el servidor de aplicaciones no está "
                              "atendiendo allí");
    case QAbstractSocket::RemoteHostClosedError:
        return QStringLiteral("el servidor cerró la conexión");
    case QAbstractSocket::HostNotFoundError:
        return QStringLiteral("no se encontró el equipo en la red");
    case QAbstractSocket::SocketTimeoutError:
        return QStringLiteral("se agotó el tiempo de espera");
    case QAbstractSocket::NetworkError:
        return QStringLiteral("falló la red");
    case QAbstractSocket::SslHandshakeFailedError:
        return QStringLiteral("no fue posible establecer la conexión segura (TLS)");
    default:
        return QStringLiteral("falló la conexión (%1)").arg(socket.errorString());
    }
}

// The method of a "Call" request, empty for anything else.
QString calledMethod(const QByteArray& request)
{
    try {
        const Variant r = DeserializeVariant(request);
        // A request of another shape counts as no call. The name is trimmed and lower-cased
        // because restoreSession() and remember() compare it with lower-case literals.
        if (r.isArray() && r.count() >= 3 && r[0].isText() &&
            r[0].rawString() == QLatin1String("Call"))
            return VarToStr(r[1]).trimmed().toLower();
    } catch (const Exception&) {
    }
    // A request that cannot be decoded also ends here; it is still sent, but remember() stores
    // nothing for it.
    return QString();
}

// Whether an answer is a served call whose result is not the login's refusal code 1.
bool servedCall(const QByteArray& response, bool login)
{
    try {
        const Variant r = DeserializeVariant(response);
        if (!r.isArray() || r.count() < 2 || r[0].type() != VarType::Boolean || !r[0].toBool())
            return false;
        // For calls other than the login the leading true is enough; their result value is not
        // looked at.
        if (!login)
            return true;
        // The payload of a call is [result, args]. For a login, [true, [0, args]] counts as served
        // and [true, [1, args]] as refused; a result that is not an integer counts as refused too.
        const Variant payload = r[1];
        return payload.isArray() && payload.count() == 2 && payload[0].isIntegral() &&
               payload[0].rawInt() != 1;
    } catch (const Exception&) {
        return false;
    }
}

// Whether an answer is the server's error answer ([false, message]) rather than a call served.
bool errorAnswer(const QByteArray& response)
{
    // An answer that cannot be decoded gives false here and in servedCall() alike, so
    // restoreSession() handles it as a refusal and not as a passing server error.
    try {
        const Variant r = DeserializeVariant(response);
        return r.isArray() && r.count() >= 2 && r[0].type() == VarType::Boolean && !r[0].toBool();
    } catch (const Exception&) {
        return false;
    }
}

// A login refusal's text, from the error argument of the call.
QString loginError(const QByteArray& response)
{
    try {
        const Variant r = DeserializeVariant(response);
        if (r.isArray() && r.count() >= 2 && r[0].type() == VarType::Boolean) {
            // An error answer carries its message directly in the second element.
            if (!r[0].toBool())
                return VarToStr(r[1]);
            // The server did run the login, so the text is in the third argument of the call as it
            // came back, payload[1][2].
            const Variant payload = r[1];
            if (payload.isArray() && payload.count() == 2 && payload[1].isArray() &&
                payload[1].count() >= 3)
                return VarToStr(payload[1][2]);
        }
    } catch (const Exception&) {
    }
    return QString();
}

// Splits one entry into host and port. "srv:7300" gives srv and 7300, "[::1]:7300" gives ::1 and
// 7300, and a bare "::1" stays whole with the default port, because only a name with exactly one
// colon is cut.
void splitComputer(const QString& computer, std::uint16_t defaultPort, QString* host,
                   std::uint16_t* port)
{
    QString name = computer.trimmed();
    QString portText;
    if (name.startsWith('[')) {
        const qsizetype close = name.indexOf(']');
        if (close > 0) {
            portText = name.mid(close + 1).startsWith(':') ? name.mid(close + 2) : QString();
            name = name.mid(1, close - 1);
        }
    } else if (name.count(':') == 1) {
        portText = name.section(':', 1);
        name = name.section(':', 0, 0);
    }
    *host = name;
    *port = defaultPort;
    // No port text, as in "srv" or "srv:", keeps the default port. Unlike the server's own
    // setting, 0 is refused here, since a client cannot connect to "any free port".
    if (!portText.isEmpty()) {
        bool ok = false;
        const uint p = portText.toUInt(&ok);
        if (!ok || p == 0 || p > 65535)
            throw Exception(QStringLiteral("El puerto del servidor de aplicaciones '%1' no es "
                                           "válido.")
                                .arg(computer));
        *port = std::uint16_t(p);
    }
}

} // namespace

NetworkTransport::NetworkTransport(const QString& computer, const NetSettings& settings)
    : settings_(settings)
{
    // The order of the names is the order in which connectNow() tries the servers. A bad port in
    // one entry raises from the constructor, before any connection is attempted.
    for (const QString& name : computer.split(',', Qt::SkipEmptyParts)) {
        if (name.trimmed().isEmpty())
            continue;
        Server server;
        splitComputer(name, settings.port, &server.host, &server.port);
        servers_.push_back(server);
    }
    // The list must hold at least one entry: serverText() indexes it and connectNow() takes a
    // remainder by its size.
    if (servers_.empty()) {
        Server none;
        splitComputer(computer, settings.port, &none.host, &none.port);
        servers_.push_back(none);
    }
}

NetworkTransport::~NetworkTransport()
{
    // An orderly close, unlike drop(): disconnectFromHost() lets pending data go out first, and
    // the wait is limited to 200 ms so that a silent server cannot hold up the program's end.
    if (socket_) {
        socket_->disconnectFromHost();
        if (socket_->state() != QAbstractSocket::UnconnectedState)
            socket_->waitForDisconnected(200);
    }
}

QString NetworkTransport::Server::text() const
{
    // A host with colons is an IPv6 address; without the brackets its last group and the port
    // would run together.
    return host.contains(':') ? QStringLiteral("[%1]:%2").arg(host).arg(port)
                              : QStringLiteral("%1:%2").arg(host).arg(port);
}

QString NetworkTransport::serverText() const
{
    return servers_[current_].text();
}

bool NetworkTransport::connected() const
{
    // Only the state the socket last knew; stillOpen() also polls for a close by the peer.
    return socket_ && socket_->state() == QAbstractSocket::ConnectedState;
}

void NetworkTransport::install()
{
    // The settings are read again for each transport made. It connects before it is handed over,
    // so a failure is raised from the factory and not by the first request.
    SDCOMConnection::setRemoteTransportFactory([](const SDCOMConnection& connection) {
        auto transport = std::make_unique<NetworkTransport>(connection.RemoteComputer(),
                                                            NetSettings::fromInstallation());
        transport->connectNow();
        return std::unique_ptr<Transport>(std::move(transport));
    });
}

void NetworkTransport::connectNow()
{
    // Any former socket goes first, so after a failure socket_ is null and the next roundTrip()
    // tries again.
    socket_.reset();
    if (!QSslSocket::supportsSsl())
        throw EConnectionError(QStringLiteral("Este equipo no tiene soporte de TLS; no es posible "
                                              "conectarse al servidor de aplicaciones %1.")
                                   .arg(serverText()));
    if (!QFileInfo::exists(settings_.trustFile))
        throw EConnectionError(QStringLiteral("No se encontró el certificado de confianza del "
                                              "servidor de aplicaciones (%1); cópielo del "
                                              "servidor a esta instalación.")
                                   .arg(settings_.trustFile));
    // The trust file is read at every connection, so a replaced certificate takes effect at the
    // next one without a restart.
    const QList<QSslCertificate> trusted =
        QSslCertificate::fromPath(settings_.trustFile, QSsl::Pem);
    if (trusted.isEmpty())
        throw EConnectionError(QStringLiteral("El archivo %1 no contiene un certificado de "
                                              "confianza del servidor de aplicaciones.")
                                   .arg(settings_.trustFile));
    // After a drop the server that dropped is tried last.
    const std::size_t count = servers_.size();
    // With three servers, current_ 1 and moveOn_ set, first is 2 and the order is 2, 0, 1. Without
    // moveOn_ the server used last is tried first.
    const std::size_t first = moveOn_ ? (current_ + 1) % count : current_;
    QStringList failures;
    for (std::size_t k = 0; k < count; ++k) {
        const std::size_t i = (first + k) % count;
        QString failure;
        std::unique_ptr<QSslSocket> socket = connectTo(servers_[i], trusted, &failure);
        if (socket) {
            socket_ = std::move(socket);
            // current_ changes only on success, so after a failed round serverText() still names
            // the server of the lost connection, as the messages need.
            current_ = i;
            moveOn_ = false;
            return;
        }
        failures << failure;
    }
    // A single server gives its own message unwrapped; with several, the reasons are joined in the
    // order they were tried.
    if (count == 1)
        throw EConnectionError(failures.first());
    throw EConnectionError(QStringLiteral("No es posible conectarse a ninguno de los servidores "
                                          "de aplicaciones: %1.")
                               .arg(failures.join(QStringLiteral("; "))));
}

// A connection to one server, or nullptr with the reason in *failure.
std::unique_ptr<QSslSocket> NetworkTransport::connectTo(const Server& server,
                                                        const QList<QSslCertificate>& trusted,
                                                        QString* failure)
{
    auto socket = std::make_unique<QSslSocket>();
    QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
    // Replaces the default list of authorities, so a certificate issued by one of the system's
    // roots does not pass on that ground alone.
    conf.setCaCertificates(trusted);
    conf.setPeerVerifyMode(QSslSocket::VerifyPeer);
    conf.setProtocol(QSsl::TlsV1_2OrLater);
    socket->setSslConfiguration(conf);
    // Set by the handler below while waitForEncrypted() runs, and read after it to choose the
    // message.
    bool mismatch = false;
    QSslSocket* s = socket.get();
    // A certificate of the trust file itself is accepted whatever name it was made for; any
    // other certificate must pass the full check against the trusted ones.
    QObject::connect(s, &QSslSocket::sslErrors, s, [s, &trusted, &mismatch] {
        // Qt ends the handshake after this signal unless ignoreSslErrors() is called while the
        // slot runs, so the decision has to be taken here and not after the wait.
        if (trusted.contains(s->peerCertificate()))
            s->ignoreSslErrors();
        else
            mismatch = true;
    });
    socket->connectToHostEncrypted(server.host, server.port);
    const int ms = settings_.connectSeconds * 1000;
    // The one limit covers both the TCP connection and the TLS handshake.
    if (socket->waitForEncrypted(ms))
        return socket;
    // Checked before the socket's error, which would only report a failed handshake and not say
    // that the certificate is the cause.
    if (mismatch) {
        *failure = QStringLiteral("El certificado del servidor de aplicaciones %1 no coincide con "
                                  "el certificado de confianza de esta instalación (%2); la "
                                  "conexión fue rechazada.")
                       .arg(server.text(), settings_.trustFile);
    } else {
        const QString why =
            socket->error() == QAbstractSocket::SocketTimeoutError
                ? QStringLiteral("no respondió en %1 segundos").arg(settings_.connectSeconds)
                : motivoSocket(*socket);
        *failure = QStringLiteral("No es posible conectarse al servidor de aplicaciones %1: %2")
                       .arg(server.text(), why);
    }
    return nullptr;
}

void NetworkTransport::drop()
{
    // Closes at once, without sending what is pending. It leaves moveOn_ alone: callers that want
    // another server tried first set it themselves.
    if (socket_) {
        socket_->abort();
        socket_.reset();
    }
}

void NetworkTransport::lost(const QString& why)
{
    // Always raises, so exchange() relies on it not to return. Setting moveOn_ makes the next
    // connection start with the following server.
    drop();
    moveOn_ = true;
    throw EConnectionError(
        QStringLiteral("Se perdió la conexión con el servidor de aplicaciones %1 "
                       "(%2). La próxima acción se conectará de nuevo.")
            .arg(serverText(), why));
}

// Sends one request and blocks until its whole answer is here. Needs a non-null socket_, which
// roundTrip() sees to; each failure after the write drops the connection, because a late answer
// would be taken for that of the next request.
QByteArray NetworkTransport::exchange(const QByteArray& request)
{
    const QByteArray frame = FrameReader::frame(request);
    if (socket_->write(frame) != frame.size())
        lost(motivoSocket(*socket_));
    // One deadline for the whole answer; it is not renewed when part of it arrives.
    QDeadlineTimer deadline(std::int64_t(settings_.answerSeconds) * 1000);
    FrameReader reader(settings_.maxResponse);
    QByteArray answer;
    for (;;) {
        if (socket_->bytesAvailable() > 0)
            reader.append(socket_->readAll());
        // Data already received is examined before the state of the socket, so an answer that
        // arrived just before the server closed is still delivered.
        switch (reader.next(&answer)) {
        case FrameReader::Status::Frame:
            return answer;
        case FrameReader::Status::Empty:
            lost(QStringLiteral("respuesta vacía"));
        case FrameReader::Status::TooLarge: {
            // Known from the header alone, before the payload is collected. The unread rest makes
            // the connection useless, but moveOn_ stays as it is: the server did answer, so it is
            // not put last.
            const std::int64_t length = reader.pendingLength();
            drop();
            throw EConnectionError(
                QStringLiteral("La respuesta del servidor de aplicaciones (%1 bytes) "
                               "excede el tamaño máximo de %2 bytes.")
                    .arg(length)
                    .arg(settings_.maxResponse));
        }
        case FrameReader::Status::Incomplete:
            break;
        }
        // Bytes still waiting in the socket keep the loop going even after a close; they may
        // complete the frame.
        if (socket_->state() != QAbstractSocket::ConnectedState && socket_->bytesAvailable() == 0)
            lost(motivoSocket(*socket_));
        if (deadline.hasExpired()) {
            drop();
            moveOn_ = true;
            throw EConnectionError(
                QStringLiteral("El servidor de aplicaciones %1 no respondió en %2 "
                               "segundos.")
                    .arg(serverText())
                    .arg(settings_.answerSeconds));
        }
        // Waits in steps of at most a second, so the state and the deadline are looked at
        // regularly: 600000 ms left gives 1000, 300 left gives 300. The minimum of 1 keeps the
        // wait from being zero.
        const std::int64_t step = std::clamp<std::int64_t>(deadline.remainingTime(), 1, 1000);
        // A wait that ends without data on a connected socket is only the end of a step, not a
        // fault.
        if (!socket_->waitForReadyRead(int(step)) && socket_->bytesAvailable() == 0 &&
            socket_->state() != QAbstractSocket::ConnectedState)
            lost(motivoSocket(*socket_));
    }
}

// Repeats what made the session on a new connection, but for the request about to be sent
// when that is itself part of it.
void NetworkTransport::restoreSession(const QString& method)
{
    // Sends a stored request again through exchange() and not roundTrip(), which would check,
    // reconnect and remember once more.
    auto replay = [this](const QByteArray& request, bool login) {
        const QByteArray answer = exchange(request);
        if (servedCall(answer, login))
            return;
        const QString why = loginError(answer);
        if (errorAnswer(answer)) {
            // The server could not serve it now (its database out of reach, the server
            // stopping): the session is kept for the next action, on a connection made anew.
            drop();
            moveOn_ = true;
            throw EConnectionError(QStringLiteral("Se perdió la conexión con el servidor de "
                                                  "aplicaciones %1 y no fue posible restablecer "
                                                  "la sesión todavía: %2 La próxima acción lo "
                                                  "intentará de nuevo.")
                                       .arg(serverText(), why));
        }
        // The server refused the login itself, or its answer made no sense, so repeating it is
        // pointless. With both forgotten, a later reconnection replays set_appserver at most.
        login_.clear();
        company_.clear();
        throw Exception(
            QStringLiteral("Se perdió la conexión con el servidor de "
                           "aplicaciones %1 y no fue posible restablecer la "
                           "sesión%2. Cierre el programa y vuelva a abrirlo.")
                .arg(serverText(), why.isEmpty() ? QString() : QStringLiteral(": ") + why));
    };
    // The order is set_appserver, login, company. A request that starts the sequence over needs
    // nothing before it.
    if (method == QLatin1String("set_appserver"))
        return;
    if (!setAppserver_.isEmpty())
        replay(setAppserver_, false);
    // A new login needs the set_appserver replayed above, but not the old login, which it
    // replaces.
    if (method == QLatin1String("programlogin"))
        return;
    if (!login_.isEmpty()) {
        // The company is replayed only after a login was served, since replay() raises otherwise.
        replay(login_, true);
        if (!company_.isEmpty())
            replay(company_, false);
    }
}

// Keeps the request bytes of the calls that make up a session, exactly as sent, for
// restoreSession() to repeat. Called only once an answer has arrived.
void NetworkTransport::remember(const QByteArray& request, const QByteArray& response)
{
    const QString method = calledMethod(request);
    if (method.isEmpty())
        return;
    if (method == QLatin1String("set_appserver")) {
        if (servedCall(response, false))
            setAppserver_ = request;
    } else if (method == QLatin1String("programlogin")) {
        // A company belongs to the login before it, so any new login attempt discards it. A
        // refused login also clears the stored one, and nothing is then restored for it.
        company_.clear();
        login_ = servedCall(response, true) ? request : QByteArray();
    } else if (method == QLatin1String("asignaempresa")) {
        // A failed change of company keeps the one stored before.
        if (servedCall(response, false))
            company_ = request;
    } else if (method == QLatin1String("actualizarsalidas")) {
        // The session ended on the server's side: nothing to restore after this.
        login_.clear();
        company_.clear();
    }
}

// Whether the connection is still open and in step: the peer's close, or bytes that no request
// asked for, are seen before a request is sent.
bool NetworkTransport::stillOpen()
{
    if (!socket_)
        return false;
    // A zero wait lets Qt process what the network has already delivered, such as the peer's
    // close, without delaying the request.
    if (socket_->state() == QAbstractSocket::ConnectedState && socket_->bytesAvailable() == 0)
        socket_->waitForReadyRead(0);
    // Unread bytes count as not open: exchange() would take them for the answer to the next
    // request.
    return socket_->state() == QAbstractSocket::ConnectedState && socket_->bytesAvailable() == 0;
}

QByteArray NetworkTransport::roundTrip(const QByteArray& request)
{
    // Only a connection found closed before sending is replaced within the same call. When
    // exchange() fails, the error goes to the caller and the request is not repeated, since the
    // server may already have carried it out.
    if (socket_ && !stillOpen()) {
        // Found closed before this request was sent: a drop, and the request is not lost.
        drop();
        moveOn_ = true;
    }
    if (!socket_) {
        // Wraps the reason from connectNow() in a message that names the server of the lost
        // connection. Errors of restoreSession() pass unwrapped, as they stand outside this block.
        try {
            connectNow();
        } catch (const Exception& e) {
            throw EConnectionError(QStringLiteral("Se perdió la conexión con el servidor de "
                                                  "aplicaciones %1 y no fue posible conectarse "
                                                  "de nuevo: %2")
                                       .arg(serverText(), e.Message()));
        }
        // Whatever failed before, a new connection of a session carries the session again.
        restoreSession(calledMethod(request));
    }
    const QByteArray response = exchange(request);
    // Reached only when exchange() returned an answer, so a request that failed on the way changes
    // nothing in the stored session.
    remember(request, response);
    return response;
}
