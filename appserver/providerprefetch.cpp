// Reading an announced provider on a thread of its own, and handing its rows to the Open that
// asks for them.
#include "appserver/providerprefetch.h"

#include "appserver/clientconnection.h"
#include "platform/remote/wire.h"

#include <pthread.h>

#include <utility>

// Keeps at most one read going ahead of its request: start launches run on a worker thread, and
// take waits for that thread and hands its rows over. A joinable worker_ marks a read as held,
// even once it has finished. The thread fills rows_, which the session touches only after joining
// it.
ProviderPrefetch::ProviderPrefetch(QString dataFile) : dataFile_(std::move(dataFile)) {}

ProviderPrefetch::~ProviderPrefetch()
{
    drop();
}

QByteArray ProviderPrefetch::key(const QString& provider, const QString& commandText,
                                 const Variant& params)
{
    return provider.toUpper().toUtf8() + '\n' +
           SerializeVariant(Variant(VariantArray{
               Variant(commandText), params.isArray() ? params : Variant(VariantArray{})}));
}

void ProviderPrefetch::start(const QString& provider, QByteArray key, ProviderRead r)
{
    // The earlier read is joined first: assigning to worker_ while it is joinable would end the
    // process, and the old thread could still be using read_.
    drop();
    provider_ = provider;
    key_ = std::move(key);
    read_ = std::move(r);
    stop_.store(false);
    worker_ = std::thread(&ProviderPrefetch::run, this);
}

std::optional<QByteArray> ProviderPrefetch::take(const QString& provider, const QByteArray& key)
{
    if (!worker_.joinable() || provider.compare(provider_, Qt::CaseInsensitive) != 0)
        return std::nullopt;
    if (key != key_) {
        drop();
        return std::nullopt;
    }
    worker_.join();
    std::optional<QByteArray> rows = std::move(rows_);
    drop();
    return rows;
}

void ProviderPrefetch::drop()
{
    // The flag goes up before the join so that the wait is short; only after the join may the
    // members the thread uses be cleared.
    stop_.store(true);
    if (worker_.joinable())
        worker_.join();
    rows_.reset();
    provider_.clear();
    key_.clear();
    read_ = ProviderRead();
}

void ProviderPrefetch::run() noexcept
{
    pthread_setname_np(pthread_self(), "lectura-previa");
    // Whatever fails leaves nothing to take: the Open reads again and raises it.
    try {
        if (!connection_) {
            connection_ = std::make_unique<ClientConnection>(dataFile_);
            connection_->setStopFlag(&stop_);
        }
        if (!stop_.load())
            rows_ = ProviderService::read(read_, *connection_);
    } catch (...) {
        rows_.reset();
    }
    if (connection_)
        connection_->releaseMemory();
}
