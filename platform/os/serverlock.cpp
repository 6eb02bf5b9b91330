// The network server's claim on its installation, as a lock on a file.
#include "platform/os/serverlock.h"

#include "platform/os/installroot.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sys/file.h>

// Keeps a shared flock on an open descriptor as the claim: holdShared() stores it in fd_, the
// destructor closes it, and inUse() probes the file through a descriptor of its own.
QString ServerLock::defaultFile()
{
    return ZentarPath(QStringLiteral("Version/zentar-appserver.lock"));
}

bool ServerLock::holdShared(const QString& file, QString* error)
{
    QDir().mkpath(QFileInfo(file).absolutePath());
    const int fd = ::open(QFile::encodeName(file).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0 || ::flock(fd, LOCK_SH | LOCK_NB) != 0) {
        if (error)
            *error = QStringLiteral("No fue posible tomar el archivo de bloqueo %1: %2")
                         .arg(file, QString::fromLocal8Bit(std::strerror(errno)));
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    // The former descriptor goes only once the new lock is held, so a failed call leaves an
    // earlier claim standing.
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = fd;
    return true;
}

bool ServerLock::inUse(const QString& file)
{
    const int fd = ::open(QFile::encodeName(file).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // A shared lock blocks an exclusive one, so EWOULDBLOCK means a holder; a lock won here ends
    // with the close below.
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

ServerLock::~ServerLock()
{
    if (fd_ >= 0)
        ::close(fd_);
}
