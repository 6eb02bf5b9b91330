// Whether a network server serves an installation: zentar-appserver holds a shared lock (flock)
// on <root>/Version/zentar-appserver.lock for as long as it runs (several may hold it at once);
// zentar-admin asks for the lock exclusively, without waiting, before a step that must not run
// under a server (upgrading the schema). The lock goes with the process: a server that dies
// leaves no stale claim.
#pragma once

#include <QString>

class ServerLock final
{
public:
    static QString defaultFile();

    // Takes the shared lock (creating the file, owner-only); false with the reason in Spanish.
    bool holdShared(const QString& file, QString* error);
    // True when some process holds the lock on the file (a missing file: none).
    static bool inUse(const QString& file);

    ServerLock() = default;
    ~ServerLock();
    ServerLock(const ServerLock&) = delete;
    ServerLock& operator=(const ServerLock&) = delete;

private:
    int fd_ = -1;
};
