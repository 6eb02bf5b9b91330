// How request bytes reach an application server and response bytes come back. The connection
// serialises every request, hands the bytes to its transport and deserialises what comes back;
// a transport only moves bytes. The in-process transport calls a server endpoint of this process
// directly; a network transport frames the same bytes over a socket.
#pragma once

#include "platform/remote/endpoint.h"

#include <QByteArray>

#include <memory>

class Transport
{
public:
    virtual ~Transport() = default;
    // The server's response to one request. Raises Exception when the server cannot be reached.
    virtual QByteArray roundTrip(const QByteArray& request) = 0;
};

// One session on a server of this process: the endpoint lives as long as the transport.
class InProcessTransport final : public Transport
{
public:
    explicit InProcessTransport(std::unique_ptr<ServerEndpoint> endpoint);
    ~InProcessTransport() override;
    QByteArray roundTrip(const QByteArray& request) override;

private:
    std::unique_ptr<ServerEndpoint> endpoint_;
};
