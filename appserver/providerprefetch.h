// The read of a provider a client announces before it asks for it (a "Prefetch" request, see
// platform/remote/endpoint.h), so that the session reads it while it answers the requests in
// between: a selection and the lookup of the names it needs are read at the same time.
//
// The read runs on a thread of its own, over a connection of its own made as the session's
// (clientconnection.h: the same views of the same companies, the same checks of a client's
// text), with the limits the session decided (ProviderRead). At most one is held:
// - an Open of the same provider with the same statement and parameters takes its rows, waiting
//   for the read to end;
// - an Open of that provider with anything else, any other announcement, any Call (a method may
//   change what the session serves) and the end of the session drop it; a read under way stops
//   at its next step;
// - a read that failed (its error, a limit, the stop) leaves nothing to take: the Open reads
//   again and raises what any Open raises.
// The connection is made by the first read, on the read's thread, and kept for the session; its
// cache is given back after every read.
#pragma once

#include "appserver/providerservice.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <memory>
#include <optional>
#include <thread>

class ClientConnection;

class ProviderPrefetch final
{
public:
    explicit ProviderPrefetch(QString dataFile);
    ~ProviderPrefetch();
    ProviderPrefetch(const ProviderPrefetch&) = delete;
    ProviderPrefetch& operator=(const ProviderPrefetch&) = delete;

    // The key that tells two requests of one provider apart: its name, statement and
    // parameters (an array of [name, data type, value]) as they travel.
    static QByteArray key(const QString& provider, const QString& commandText,
                          const Variant& params);

    // Drops what is held and starts reading r.
    void start(const QString& provider, QByteArray key, ProviderRead r);
    // The rows of a read of provider under key that ended well; otherwise nothing, and a read of
    // provider under another key is dropped. A read of another provider stays.
    std::optional<QByteArray> take(const QString& provider, const QByteArray& key);
    // Stops a read under way and forgets what is held.
    void drop();

    bool holding() const { return worker_.joinable(); }

private:
    void run() noexcept;

    QString dataFile_;
    std::unique_ptr<ClientConnection> connection_;
    std::thread worker_;
    std::atomic<bool> stop_{false};
    QString provider_;
    QByteArray key_;
    ProviderRead read_;
    std::optional<QByteArray> rows_; // written by the read's thread, read after it is joined
};
