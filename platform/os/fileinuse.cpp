// The in-use check of a file over the kernel's lock information and /proc.
#include "platform/os/fileinuse.h"

#include <QByteArray>
#include <QFile>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace {

// The access mode of a process's descriptor from /proc/<pid>/fdinfo/<fd>, -1 when unreadable.
int accessMode(const char* pid, const char* fd)
{
    char path[600];
    std::snprintf(path, sizeof path, "/proc/%s/fdinfo/%s", pid, fd);
    QFile info(QString::fromLatin1(path));
    if (!info.open(QIODevice::ReadOnly))
        return -1;
    // /proc files tell no size: read to the end rather than asking where it is.
    for (const QByteArray& line : info.read(4096).split('\n')) {
        if (!line.startsWith("flags:"))
            continue;
        bool ok = false;
        const int flags = line.mid(6).trimmed().toInt(&ok, 8);
        return ok ? (flags & O_ACCMODE) : -1;
    }
    return -1;
}

bool isNumber(const char* s)
{
    if (!*s)
        return false;
    for (; *s; ++s)
        if (*s < '0' || *s > '9')
            return false;
    return true;
}

// Whether any process other than this descriptor of ours holds the file open for writing.
bool openForWritingElsewhere(const struct stat& target, int ownFd)
{
    char self[24];
    std::snprintf(self, sizeof self, "%ld", long(::getpid()));
    char own[24];
    std::snprintf(own, sizeof own, "%d", ownFd);
    DIR* proc = ::opendir("/proc");
    if (!proc)
        return false;
    bool found = false;
    while (!found) {
        const dirent* p = ::readdir(proc);
        if (!p)
            break;
        if (!isNumber(p->d_name))
            continue;
        char fdDir[300];
        std::snprintf(fdDir, sizeof fdDir, "/proc/%s/fd", p->d_name);
        DIR* fds = ::opendir(fdDir);
        if (!fds)
            continue;
        const bool isSelf = std::strcmp(p->d_name, self) == 0;
        while (const dirent* f = ::readdir(fds)) {
            if (!isNumber(f->d_name) || (isSelf && std::strcmp(f->d_name, own) == 0))
                continue;
            struct stat st;
            if (::fstatat(::dirfd(fds), f->d_name, &st, 0) != 0 || st.st_dev != target.st_dev ||
                st.st_ino != target.st_ino)
                continue;
            const int mode = accessMode(p->d_name, f->d_name);
            // A descriptor we may not inspect is taken as writing.
            if (mode != O_RDONLY) {
                found = true;
                break;
            }
        }
        ::closedir(fds);
    }
    ::closedir(proc);
    return found;
}

// Whether the kernel's lock table (/proc/locks: flock, POSIX, OFD locks and leases) holds a
// lock on the file. Its lines read "1: FLOCK  ADVISORY  WRITE 1234 08:01:5678 0 EOF", the
// device as hexadecimal major and minor numbers and the inode in decimal.
bool lockedInKernelTable(const struct stat& target)
{
    QFile locks(QStringLiteral("/proc/locks"));
    if (!locks.open(QIODevice::ReadOnly))
        return false;
    const QByteArray wanted = QByteArray::number(major(target.st_dev), 16).rightJustified(2, '0') +
                              ':' +
                              QByteArray::number(minor(target.st_dev), 16).rightJustified(2, '0') +
                              ':' + QByteArray::number(qulonglong(target.st_ino));
    // Bounded: a lock table larger than this is not read further.
    for (const QByteArray& line : locks.read(8 << 20).split('\n')) {
        for (const QByteArray& f : line.simplified().split(' '))
            if (f == wanted)
                return true;
    }
    return false;
}

} // namespace

bool FileInUse(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat st;
    if (::stat(name.constData(), &st) != 0)
        return false;
    const int fd = ::open(name.constData(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return true;
    bool inUse = false;
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    if (::fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK)
        inUse = true;
    struct stat own;
    if (!inUse && ::fstat(fd, &own) == 0)
        inUse = lockedInKernelTable(own) || openForWritingElsewhere(own, fd);
    ::close(fd);
    return inUse;
}
