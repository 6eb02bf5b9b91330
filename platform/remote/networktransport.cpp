// The network transport: TLS connection, trust check, framed exchange, and restoring the
// session after a dropped connection.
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

#include <algorithm>

namespace {

// Why a socket failed, in the suite's words; Qt's own text stays in brackets for the less
// common causes.
QString motivoSocket(const QAbstractSocket& socket)
{
    // The texts are fragments that callers embed in a longer sentence, so they have no capital and
    // no final stop.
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
    // A request is an array with the text "Call" first and the method name second. The name is
    // trimmed and lower-cased because remember and roundTrip compare it with lower-case literals.
    // A request that cannot be decoded counts as no call, so it is still sent but never
    // remembered.
    try {
        const Variant r = DeserializeVariant(request);
        if (r.isArray() && r.count() >= 3 && r[0].isText() &&
            r[0].rawString() == QLatin1String("Call"))
            return VarToStr(r[1]).trimmed().toLower();
    } catch (const Exception&) {
    }
    return QString();
}

// Whether an answer is a served call whose result is not the login's refusal code 1.
bool servedCall(const QByteArray& response, bool login)
{
    // The answer's first element is a Boolean that says whether the call was served; anything of
    // another shape counts as not served.
    try {
        const Variant r = DeserializeVariant(response);
        if (!r.isArray() || r.count() < 2 || r[0].type() != VarType::Boolean || !r[0].toBool())
            return false;
        // For calls other than the login the flag alone decides; the method's own result is not
        // looked at.
        if (!login)
            return true;
        // A login's payload is a pair: the result code and the array of arguments. Only code 1
        // (LoginCall::kRefused) fails, so 0 and 2 both count as a login that can be repeated
        // later.
        const Variant payload = r[1];
        return payload.isArray() && payload.count() == 2 && payload[0].isIntegral() &&
               payload[0].rawInt() != 1;
    } catch (const Exception&) {
        return false;
    }
}

// A login refusal's text, from the error argument of the call.
QString loginError(const QByteArray& response)
{
    // The text sits in one of two places. With a false flag it is the second element of the
    // answer; with a true flag the method ran, and the text is its third argument
    // (LoginCall::Error) inside the payload.
    try {
        const Variant r = DeserializeVariant(response);
        if (r.isArray() && r.count() >= 2 && r[0].type() == VarType::Boolean) {
            if (!r[0].toBool())
                return VarToStr(r[1]);
            const Variant payload = r[1];
            if (payload.isArray() && payload.count() == 2 && payload[1].isArray() &&
                payload[1].count() >= 3)
                return VarToStr(payload[1][2]);
        }
    } catch (const Exception&) {
    }
    // An empty result makes the caller leave the reason out of its message.
    return QString();
}

// Splits "srv:8000" into srv and 8000, and "[fe80::1]:8000" into fe80::1 and 8000. A bare
// "fe80::1" has more than one colon, so it is taken whole as the host with the default port.
void splitComputer(const QString& computer, std::uint16_t defaultPort, QString* host,
                   std::uint16_t* port)
{
    QString name = computer.trimmed();
    QString portText;
    if (name.startsWith('[')) {
        // Without a closing bracket the name is kept as written and the default port applies.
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
    // "srv:" has an empty port text and so gets the default port. Port 0 is refused here although
    // the settings file accepts it, since it means "any free port" to a listener but is no
    // destination for a client.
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

// Only works out host and port, and raises Exception on an invalid port; the connection is made by
// connectNow or by the first roundTrip.
NetworkTransport::NetworkTransport(const QString& computer, const NetSettings& settings)
    : settings_(settings)
{
    splitComputer(computer, settings.port, &host_, &port_);
}

// Closes in an orderly way but waits at most 200 ms, so an unresponsive server cannot hold up the
// destruction for long.
NetworkTransport::~NetworkTransport()
{
    if (socket_) {
        socket_->disconnectFromHost();
        if (socket_->state() != QAbstractSocket::UnconnectedState)
            socket_->waitForDisconnected(200);
    }
}

QString NetworkTransport::serverText() const
{
    // An IPv6 host is put back in brackets, so that its own colons are not confused with the one
    // before the port.
    return host_.contains(':') ? QStringLiteral("[%1]:%2").arg(host_).arg(port_)
                               : QStringLiteral("%1:%2").arg(host_).arg(port_);
}

bool NetworkTransport::connected() const
{
    // A null socket means that no connection was made yet, that the last attempt failed, or that
    // drop discarded it.
    return socket_ && socket_->state() == QAbstractSocket::ConnectedState;
}

void NetworkTransport::install()
{
    SDCOMConnection::setRemoteTransportFactory([](const SDCOMConnection& connection) {
        auto transport = std::make_unique<NetworkTransport>(connection.RemoteComputer(),
                                                            NetSettings::fromInstallation());
        // Connecting inside the factory makes a failure surface as an exception there, so the
        // caller does not receive a transport that is not connected.
        transport->connectNow();
        // The explicit base type fixes the lambda's return type as a pointer to Transport.
        return std::unique_ptr<Transport>(std::move(transport));
    });
}

void NetworkTransport::connectNow()
{
    // The old socket goes first, so a failure in any later step leaves no socket behind.
    socket_.reset();
    if (!QSslSocket::supportsSsl())
        throw Exception(QStringLiteral("Este equipo no tiene soporte de TLS; no es posible "
                                       "conectarse al servidor de aplicaciones %1.")
                            .arg(serverText()));
    // Checked apart from the loading below, because fromPath gives an empty list both for a
    // missing file and for one without certificates, and the user needs a different remedy for
    // each.
    if (!QFileInfo::exists(settings_.trustFile))
        throw Exception(QStringLiteral("No se encontró el certificado de confianza del servidor "
                                       "de aplicaciones (%1); cópielo del servidor a esta "
                                       "instalación.")
                            .arg(settings_.trustFile));
    const QList<QSslCertificate> trusted =
        QSslCertificate::fromPath(settings_.trustFile, QSsl::Pem);
    if (trusted.isEmpty())
        throw Exception(QStringLiteral("El archivo %1 no contiene un certificado de confianza "
                                       "del servidor de aplicaciones.")
                            .arg(settings_.trustFile));

    auto socket = std::make_unique<QSslSocket>();
    QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
    // Replaces the system's certificate authorities instead of adding to them, so a certificate
    // issued by a public authority is not accepted unless the trust file holds that authority.
    conf.setCaCertificates(trusted);
    conf.setPeerVerifyMode(QSslSocket::VerifyPeer);
    conf.setProtocol(QSsl::TlsV1_2OrLater);
    socket->setSslConfiguration(conf);
    // Set by the handler below, which runs while waitForEncrypted blocks; it lets the failure
    // branch tell an untrusted certificate from other handshake errors.
    bool mismatch = false;
    QSslSocket* s = socket.get();
    // A certificate of the trust file itself is accepted whatever name it was made for; any
    // other certificate must pass the full check against the trusted ones.
    QObject::connect(s, &QSslSocket::sslErrors, s, [s, &trusted, &mismatch] {
        // ignoreSslErrors has to be called while the signal is being delivered; without it
        // VerifyPeer ends the handshake in failure.
        if (trusted.contains(s->peerCertificate()))
            s->ignoreSslErrors();
        else
            mismatch = true;
    });
    // Only starts the connection. host_ is also the name that the server's certificate is checked
    // against.
    socket->connectToHostEncrypted(host_, port_);
    const int ms = settings_.connectSeconds * 1000;
    // One time limit covers both the TCP connection and the TLS handshake.
    if (!socket->waitForEncrypted(ms)) {
        // Tested first, because the socket itself would report just a general handshake failure.
        if (mismatch)
            throw Exception(QStringLiteral("El certificado del servidor de aplicaciones %1 no "
                                           "coincide con el certificado de confianza de esta "
                                           "instalación (%2); la conexión fue rechazada.")
                                .arg(serverText(), settings_.trustFile));
        const QString why =
            socket->error() == QAbstractSocket::SocketTimeoutError
                ? QStringLiteral("no respondió en %1 segundos").arg(settings_.connectSeconds)
                : motivoSocket(*socket);
        throw Exception(QStringLiteral("No es posible conectarse al servidor de aplicaciones "
                                       "%1: %2")
                            .arg(serverText(), why));
    }
    // Stored only after the handshake has succeeded, so exchange is never given a socket that is
    // still unencrypted.
    socket_ = std::move(socket);
}

// Uses abort, which closes at once and discards unsent data, because the stream is no longer in a
// usable state.
void NetworkTransport::drop()
{
    if (socket_) {
        socket_->abort();
        socket_.reset();
    }
}

// Never returns. Callers pass motivoSocket(*socket_), which is evaluated before drop destroys the
// socket, so the reason is still readable. Setting dropped_ makes the next roundTrip restore the
// session.
void NetworkTransport::lost(const QString& why)
{
    drop();
    dropped_ = true;
    throw Exception(QStringLiteral("Se perdió la conexión con el servidor de aplicaciones %1 "
                                   "(%2). La próxima acción se conectará de nuevo.")
                        .arg(serverText(), why));
}

// Sends one request and blocks until its whole answer has arrived. It expects a connected socket,
// and every failure after the frame is built drops the connection, since a half-read stream cannot
// serve another request.
QByteArray NetworkTransport::exchange(const QByteArray& request)
{
    // A request too long for the header raises here, before a byte is written, and leaves the
    // connection intact.
    const QByteArray frame = FrameReader::frame(request);
    if (socket_->write(frame) != frame.size())
        lost(motivoSocket(*socket_));
    // The limit covers the whole answer, not each wait, so a server that sends a few bytes at a
    // time does not extend it. The widening comes before the multiplication to avoid int overflow.
    QDeadlineTimer deadline(std::int64_t(settings_.answerSeconds) * 1000);
    FrameReader reader(settings_.maxResponse);
    QByteArray answer;
    for (;;) {
        // Arrived bytes are read before the state of the connection is tested, so an answer sent
        // just before the server closed is still returned.
        if (socket_->bytesAvailable() > 0)
            reader.append(socket_->readAll());
        switch (reader.next(&answer)) {
        case FrameReader::Status::Frame:
            return answer;
        case FrameReader::Status::Empty:
            // lost does not return, so control does not run on into the next case.
            lost(QStringLiteral("respuesta vacía"));
        case FrameReader::Status::TooLarge: {
            // The payload of the oversized answer is still arriving, and would be taken for the
            // next answer if the connection stayed open.
            const std::int64_t length = reader.pendingLength();
            drop();
            dropped_ = true;
            throw Exception(QStringLiteral("La respuesta del servidor de aplicaciones (%1 bytes) "
                                           "excede el tamaño máximo de %2 bytes.")
                                .arg(length)
                                .arg(settings_.maxResponse));
        }
        case FrameReader::Status::Incomplete:
            break;
        }
        // A closed socket with nothing left to read can no longer complete the frame.
        if (socket_->state() != QAbstractSocket::ConnectedState && socket_->bytesAvailable() == 0)
            lost(motivoSocket(*socket_));
        // The connection is dropped because the late answer would otherwise be read as the reply
        // to the next request.
        if (deadline.hasExpired()) {
            drop();
            dropped_ = true;
            throw Exception(QStringLiteral("El servidor de aplicaciones %1 no respondió en %2 "
                                           "segundos.")
                                .arg(serverText())
                                .arg(settings_.answerSeconds));
        }
        // Waits in steps of 1 to 1000 ms: with 600000 ms left it waits 1000, with 250 left it
        // waits 250. The lower bound keeps the wait positive when the deadline has just passed.
        const std::int64_t step = std::clamp<std::int64_t>(deadline.remainingTime(), 1, 1000);
        // A false result may just mean that the step ran out, so it counts as a loss only when the
        // socket is also disconnected and empty.
        if (!socket_->waitForReadyRead(int(step)) && socket_->bytesAvailable() == 0 &&
            socket_->state() != QAbstractSocket::ConnectedState)
            lost(motivoSocket(*socket_));
    }
}

// Repeats the kept requests in the order that built the session: application server, login,
// company. It stops at the first one that is not served.
void NetworkTransport::restoreSession()
{
    // Goes through exchange and not roundTrip, so a repeated request neither triggers another
    // reconnection nor passes through remember.
    auto replay = [this](const QByteArray& request, bool login) {
        const QByteArray answer = exchange(request);
        if (!servedCall(answer, login)) {
            const QString why = loginError(answer);
            // The refused login is forgotten, so it is not sent again at a later reconnection.
            login_.clear();
            company_.clear();
            throw Exception(
                QStringLiteral("Se perdió la conexión con el servidor de "
                               "aplicaciones %1 y no fue posible restablecer la "
                               "sesión%2. Cierre el programa y vuelva a abrirlo.")
                    .arg(serverText(), why.isEmpty() ? QString() : QStringLiteral(": ") + why));
        }
    };
    if (!setAppserver_.isEmpty())
        replay(setAppserver_, false);
    // The company choice has meaning only within a login, so it is not repeated without one.
    if (!login_.isEmpty()) {
        replay(login_, true);
        if (!company_.isEmpty())
            replay(company_, false);
    }
}

// Keeps the exact bytes of the requests that shape the session, for restoreSession to send again.
// Calls to other methods change nothing.
void NetworkTransport::remember(const QByteArray& request, const QByteArray& response)
{
    const QString method = calledMethod(request);
    if (method.isEmpty())
        return;
    if (method == QLatin1String("set_appserver")) {
        if (servedCall(response, false))
            setAppserver_ = request;
    } else if (method == QLatin1String("programlogin")) {
        // Every login attempt discards the earlier company choice, and a refused one discards the
        // earlier login too.
        company_.clear();
        login_ = servedCall(response, true) ? request : QByteArray();
    } else if (method == QLatin1String("asignaempresa")) {
        // The last served choice wins; a failed one leaves the previous company in place.
        if (servedCall(response, false))
            company_ = request;
    } else if (method == QLatin1String("actualizarsalidas")) {
        // The session ended on the server's side: nothing to restore after this.
        login_.clear();
        company_.clear();
    }
}

// Reconnects if needed, restores the session when there was one, then sends the request once. A
// failure in exchange propagates without a retry, and remember is then not reached.
QByteArray NetworkTransport::roundTrip(const QByteArray& request)
{
    if (!connected()) {
        // A connection found closed before this request was sent is a drop as well.
        const bool restore = dropped_ || socket_ != nullptr;
        // restore is worked out before this point because connectNow resets socket_.
        try {
            connectNow();
        } catch (const Exception& e) {
            throw Exception(QStringLiteral("Se perdió la conexión con el servidor de "
                                           "aplicaciones %1 y no fue posible conectarse de "
                                           "nuevo: %2")
                                .arg(serverText(), e.Message()));
        }
        // Cleared before the session is restored, so that a loss during the replay can set it
        // again through lost.
        dropped_ = false;
        // A login or Set_Appserver request establishes the session itself, so it goes out without
        // a replay before it.
        const QString method = calledMethod(request);
        if (restore && method != QLatin1String("programlogin") &&
            method != QLatin1String("set_appserver"))
            restoreSession();
    }
    const QByteArray response = exchange(request);
    remember(request, response);
    return response;
}
