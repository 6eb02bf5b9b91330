// Choosing the in-process or the network server from the session's first request.
#include "platform/remote/routedtransport.h"

#include "platform/core/exceptions.h"
#include "platform/remote/sdcomconnection.h"
#include "platform/remote/wire.h"

#include <utility>

namespace {

// The server name of a Set_Appserver request (its second argument), else empty.
QString appServerNamed(const QByteArray& request)
{
    try {
        const Variant r = DeserializeVariant(request);
        if (r.isArray() && r.count() >= 3 && r[0].isText() &&
            r[0].rawString() == QLatin1String("Call") &&
            VarToStr(r[1]).trimmed().compare(QLatin1String("Set_Appserver"), Qt::CaseInsensitive) ==
                0 &&
            r[2].isArray() && r[2].count() >= 2)
            return VarToStr(r[2][1]).trimmed();
    } catch (const Exception&) {
    }
    return QString();
}

} // namespace

RoutedTransport::RoutedTransport(ServerFactory local, RemoteFactory remote)
    : local_(std::move(local)), remote_(std::move(remote))
{
}

RoutedTransport::~RoutedTransport() = default;

QByteArray RoutedTransport::roundTrip(const QByteArray& request)
{
    if (!chosen_) {
        if (remoteComputer_.isEmpty()) {
            const QString named = appServerNamed(request);
            if (!named.isEmpty() && !SDCOMConnection::IsLocalComputer(named) && remote_)
                remoteComputer_ = named;
        }
        // Once a Set_Appserver named another computer the session stays there, even when the
        // first attempt to reach it failed.
        if (!remoteComputer_.isEmpty()) {
            chosen_ = remote_(remoteComputer_);
        } else {
            std::unique_ptr<ServerEndpoint> endpoint = local_ ? local_() : nullptr;
            if (!endpoint)
                throw Exception(QStringLiteral("No se encontró el servidor de aplicaciones en "
                                               "este equipo"));
            chosen_ = std::make_unique<InProcessTransport>(std::move(endpoint));
        }
        if (!chosen_)
            throw Exception(QStringLiteral("No es posible conectarse al servidor de "
                                           "aplicaciones del equipo '%1'")
                                .arg(remoteComputer_));
    }
    return chosen_->roundTrip(request);
}
