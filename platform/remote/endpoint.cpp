// The registry of in-process application servers: factories by class identifier or server name,
// looked up without regard to case in the order they were registered.
#include "platform/remote/endpoint.h"

#include <QList>
#include <QMutex>
#include <QMutexLocker>

#include <utility>

namespace {

struct Registration
{
    QString key;
    ServerFactory factory;
};

QMutex& registryLock()
{
    static QMutex lock;
    return lock;
}

QList<Registration>& registry()
{
    static QList<Registration> entries;
    return entries;
}

bool sameKey(const QString& a, const QString& b)
{
    return !a.isEmpty() && a.compare(b, Qt::CaseInsensitive) == 0;
}

} // namespace

namespace InProcessServers {

void registerFactory(const QString& classIdOrName, ServerFactory factory)
{
    QMutexLocker locker(&registryLock());
    for (Registration& r : registry()) {
        if (sameKey(r.key, classIdOrName)) {
            r.factory = std::move(factory);
            return;
        }
    }
    registry().append(Registration{classIdOrName, std::move(factory)});
}

void unregisterFactory(const QString& classIdOrName)
{
    QMutexLocker locker(&registryLock());
    registry().removeIf([&](const Registration& r) { return sameKey(r.key, classIdOrName); });
}

ServerFactory find(const QString& classId, const QString& serverName)
{
    QMutexLocker locker(&registryLock());
    for (const Registration& r : registry())
        if (r.factory && (sameKey(r.key, classId) || sameKey(r.key, serverName)))
            return r.factory;
    return ServerFactory();
}

std::unique_ptr<ServerEndpoint> create(const QString& classId, const QString& serverName)
{
    // The factory runs outside the lock: a server may register further factories while starting.
    const ServerFactory factory = find(classId, serverName);
    return factory ? factory() : nullptr;
}

} // namespace InProcessServers
