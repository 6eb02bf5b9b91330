// The in-process transport: the server endpoint answers the request bytes directly.
#include "platform/remote/transport.h"

#include "platform/core/exceptions.h"

#include <utility>

InProcessTransport::InProcessTransport(std::unique_ptr<ServerEndpoint> endpoint)
    : endpoint_(std::move(endpoint))
{
}

InProcessTransport::~InProcessTransport() = default;

QByteArray InProcessTransport::roundTrip(const QByteArray& request)
{
    if (!endpoint_)
        throw Exception(
            QStringLiteral("No hay un servidor de aplicaciones asociado a la conexión"));
    try {
        return endpoint_->handle(request);
    } catch (const Exception&) {
        throw;
    } catch (const std::bad_alloc&) {
        throw EOutOfMemory();
    } catch (const std::exception& e) {
        // A server should answer its errors itself; anything else it lets escape is shown as is.
        throw Exception(QStringLiteral("Error en el servidor de aplicaciones: %1")
                            .arg(QString::fromLocal8Bit(e.what())));
    }
}
