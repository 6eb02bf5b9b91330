// The connection to the application server: finding the server, the session's transport, and the
// request/response exchange of calls and provider opens.
#include "platform/remote/sdcomconnection.h"

#include "platform/remote/routedtransport.h"
#include "platform/remote/wire.h"

#include <QMutex>
#include <QMutexLocker>
#include <QSysInfo>

#include <utility>

namespace {

// A function-local static is built on first use, so a transport that installs itself during static
// initialisation already finds a working lock.
QMutex& factoryLock()
{
    static QMutex lock;
    return lock;
}

// Read and written only under factoryLock(). It starts as an empty std::function, which tests
// false; Open takes that as having no network transport.
SDCOMConnection::TransportFactory& remoteFactory()
{
    static SDCOMConnection::TransportFactory factory;
    return factory;
}

// Turns a kind back into the exception class it stands for, so callers can catch a server error by
// type. Other, and a value no case lists, ends as a plain Exception.
[[noreturn]] void raiseOfKind(Exception::Kind kind, const QString& message)
{
    switch (kind) {
    case Exception::Kind::Database:
        throw EDatabaseError(message);
    case Exception::Kind::Conversion:
        throw EConvertError(message);
    case Exception::Kind::OutOfMemory:
        throw EOutOfMemory(message);
    case Exception::Kind::OutOfResources:
        throw EOutOfResources(message);
    case Exception::Kind::Other:
        break;
    }
    throw Exception(message);
}

[[noreturn]] void badResponse()
{
    throw Exception(
        QStringLiteral("La respuesta del servidor de aplicaciones no tiene el formato esperado"));
}

} // namespace

SDCOMConnection::SDCOMConnection(QObject* parent) : QObject(parent) {}

SDCOMConnection::~SDCOMConnection() = default;

// The name is trimmed for the comparison only. A name with a port, such as "localhost:211", equals
// none of the forms and so counts as another computer.
bool SDCOMConnection::IsLocalComputer(const QString& computerName)
{
    const QString name = computerName.trimmed();
    return name.isEmpty() || name.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 ||
           name == QLatin1String("127.0.0.1") ||
           name.compare(QSysInfo::machineHostName(), Qt::CaseInsensitive) == 0;
}

void SDCOMConnection::setRemoteTransportFactory(TransportFactory factory)
{
    QMutexLocker locker(&factoryLock());
    remoteFactory() = std::move(factory);
}

void SDCOMConnection::Open()
{
    if (transport_)
        return;
    // The factory is copied under the lock and run after its release, so a slow connection does
    // not hold up other threads, and a factory that calls setRemoteTransportFactory does not
    // deadlock.
    TransportFactory factory;
    {
        QMutexLocker locker(&factoryLock());
        factory = remoteFactory();
    }
    // Built in a local first: if anything below throws, transport_ stays null, Connected() stays
    // false and the next call tries again.
    std::unique_ptr<Transport> transport;
    // True when the active pair is the network pair. An empty network identifier rules it out,
    // otherwise two unset identities would compare equal.
    const bool secondIdentity = !serverGUIDNet_.isEmpty() &&
                                serverGUID_.compare(serverGUIDNet_, Qt::CaseInsensitive) == 0 &&
                                serverName_.compare(serverNameNet_, Qt::CaseInsensitive) == 0;
    if (IsLocalComputer(computerName_) && secondIdentity && factory) {
        // The session's first request (Set_Appserver) says which server it belongs to.
        ServerFactory local = InProcessServers::find(serverGUID_, serverName_);
        // The callback may keep `this` because the connection owns the transport. It holds its own
        // copy of the factory, so a later setRemoteTransportFactory does not affect this session.
        // The computer is stored before the factory runs, since the factory reads it through
        // RemoteComputer().
        transport = std::make_unique<RoutedTransport>(std::move(local),
                                                      [this, factory](const QString& computer) {
                                                          remoteComputer_ = computer;
                                                          return factory(*this);
                                                      });
    } else if (IsLocalComputer(computerName_)) {
        std::unique_ptr<ServerEndpoint> endpoint =
            InProcessServers::create(serverGUID_, serverName_);
        if (!endpoint)
            endpoint = InProcessServers::create(serverGUIDNet_, serverNameNet_);
        if (!endpoint)
            throw Exception(
                QStringLiteral(
                    "No se encontró el servidor de aplicaciones '%1' (%2) en este equipo")
                    .arg(serverName_.isEmpty() ? serverNameNet_ : serverName_,
                         serverGUID_.isEmpty() ? serverGUIDNet_ : serverGUID_));
        transport = std::make_unique<InProcessTransport>(std::move(endpoint));
    } else {
        // Set before the factory is called, which learns its destination from RemoteComputer(). A
        // factory that returns null ends in the same error as having none.
        remoteComputer_ = computerName_;
        if (factory)
            transport = factory(*this);
        if (!transport)
            throw Exception(QStringLiteral("No es posible conectarse al servidor de aplicaciones "
                                           "del equipo '%1': solo se atienden servidores de este "
                                           "equipo")
                                .arg(computerName_));
    }
    // Stored before the signal, so a slot of AfterConnect can already make calls: their Open
    // returns at once.
    transport_ = std::move(transport);
    emit AfterConnect();
}

void SDCOMConnection::Close()
{
    if (!transport_)
        return;
    // The session is gone before the signal, so slots see Connected() as false; a call made from
    // such a slot would open a new session.
    transport_.reset();
    remoteComputer_.clear();
    emit AfterDisconnect();
}

// Sends one request and returns the payload of a successful response. An error response is
// [false, message] or [false, message, kind]: the kind (an Exception::Kind code) lets the server
// say which error it was; without it errorKind applies.
Variant SDCOMConnection::exchange(const Variant& request, Exception::Kind errorKind)
{
    Open();
    return payloadOf(DeserializeVariant(transport_->roundTrip(SerializeVariant(request))),
                     errorKind);
}

Variant SDCOMConnection::payloadOf(const Variant& response, Exception::Kind errorKind)
{
    // The shape is checked before any item is used: at least two items, the first a Boolean.
    if (!response.isArray() || response.count() < 2 || response[0].type() != VarType::Boolean)
        badResponse();
    if (response[0].toBool())
        return response[1];
    Exception::Kind kind = errorKind;
    if (response.count() >= 3 && response[2].isIntegral()) {
        // The code is checked as a 64-bit number before the cast. One outside 0 to Conversion
        // leaves the caller's errorKind in force, so a kind added after Conversion needs this
        // bound moved.
        const std::int64_t code = response[2].rawInt();
        if (code >= 0 && code <= std::int64_t(Exception::Kind::Conversion))
            kind = Exception::Kind(code);
    }
    raiseOfKind(kind, VarToStr(response[1]));
}

Variant SDCOMConnection::AppServerCall(const QString& method, VariantArray& args)
{
    // The payload must be [result, arguments] with as many arguments as were sent: three sent,
    // three back. args is replaced only after that check, so a failed call leaves the caller's
    // values as they were.
    const Variant payload = exchange(
        Variant(VariantArray{Variant(QStringLiteral("Call")), Variant(method), Variant(args)}),
        Exception::Kind::Other);
    if (!payload.isArray() || payload.count() != 2 || !payload[1].isArray() ||
        payload[1].count() != int(args.size()))
        badResponse();
    args = payload[1].items();
    return payload[0];
}

Variant SDCOMConnection::AppServerCall(const QString& method, const VariantArray& args)
{
    VariantArray copy = args;
    // The copy is not const, which selects the other overload; passing args itself would recurse
    // without end. Returned arguments are dropped with the copy.
    return AppServerCall(method, copy);
}

QByteArray SDCOMConnection::OpenProvider(const QString& provider, const QString& commandText,
                                         const Variant& params)
{
    Open();
    // Params that are not an array, such as Empty, are sent as an empty array, so the request has
    // the same four items in either case.
    QByteArray response = transport_->roundTrip(SerializeVariant(Variant(
        VariantArray{Variant(QStringLiteral("Open")), Variant(provider), Variant(commandText),
                     params.isArray() ? params : Variant(VariantArray{})})));
    // The rows are taken from the response's bytes as they are, without a copy of them.
    if (TakeOpenAnswer(response))
        return response;
    // Reached by error responses and by answers that differ from the exact envelope.
    // TakeOpenAnswer left the bytes untouched, so they can still be decoded whole. An error
    // without a usable kind becomes EDatabaseError.
    const Variant payload = payloadOf(DeserializeVariant(response), Exception::Kind::Database);
    if (payload.type() != VarType::Binary)
        badResponse();
    return payload.rawBinary();
}
