// Opening, locking and writing the lines of a TTextFile with the system's own calls.
#include "platform/os/textfile.h"

#include "platform/core/ansicodepage.h"
#include "platform/core/exceptions.h"
#include "platform/os/fileerror.h"

#include <QFile>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// The system's reason in the user's words, with what to do.
QString systemError(const QString& path, int error)
{
    return FileErrorReason(path, error, QString::fromLocal8Bit(std::strerror(error)));
}

} // namespace

TTextFile::~TTextFile()
{
    Close();
}

void TTextFile::Append(const QString& path)
{
    open(path, false);
}

void TTextFile::Rewrite(const QString& path)
{
    open(path, true);
}

// Closes the current file, then opens, locks and, for Rewrite, empties the new one. The members
// are set only after all of that succeeded, so an exception leaves the object closed.
void TTextFile::open(const QString& path, bool truncate)
{
    Close();
    const QByteArray name = QFile::encodeName(path);
    // O_APPEND puts each write at the end of the file as it then is. O_CLOEXEC keeps a program
    // started with exec from inheriting the descriptor, which would hold the lock after Close.
    const int fd =
        ::open(name.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOCTTY, 0644);
    if (fd < 0) {
        // Saved at once, because the calls that build the message may change errno.
        const int error = errno;
        throw Exception(QStringLiteral("No se pudo abrir el archivo %1: %2")
                            .arg(path, systemError(path, error)));
    }
    // Zeroed on purpose: start 0 with length 0 covers the whole file however far it grows, and
    // this kind of lock requires l_pid to be 0.
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    if (::fcntl(fd, F_OFD_SETLK, &lock) != 0) {
        const int error = errno;
        ::close(fd);
        // These two codes mean that another open description holds a conflicting lock; other codes
        // are real failures of the call.
        if (error == EAGAIN || error == EACCES)
            throw Exception(QStringLiteral("El archivo %1 está en uso por otro proceso").arg(path));
        throw Exception(QStringLiteral("No se pudo reservar el archivo %1: %2")
                            .arg(path, systemError(path, error)));
    }
    // Emptied only once it is ours, so that another writer's file is never cut.
    if (truncate && ::ftruncate(fd, 0) != 0) {
        const int error = errno;
        ::close(fd);
        throw Exception(QStringLiteral("No se pudo vaciar el archivo %1: %2")
                            .arg(path, systemError(path, error)));
    }
    fd_ = fd;
    path_ = path;
}

void TTextFile::WriteLine(const QString& text)
{
    if (fd_ < 0)
        throw Exception(QStringLiteral("Error de entrada/salida 103: el archivo no está abierto"));
    // Converted before counting, since the loop works in bytes: "Año" is 3 bytes in Windows-1252,
    // 5 with the line ending.
    QByteArray line = ToAnsiCodePage(text);
    line.append("\r\n", 2);
    const char* data = line.constData();
    qsizetype left = line.size();
    // write may accept fewer bytes than asked, so the rest is sent until nothing is left; a call
    // interrupted by a signal is simply repeated.
    while (left > 0) {
        const ssize_t n = ::write(fd_, data, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        // A write of 0 bytes sets no errno, so EIO is reported for it.
        if (n <= 0)
            throw Exception(QStringLiteral("Error de entrada/salida al escribir en %1: %2")
                                .arg(path_, systemError(path_, n < 0 ? errno : EIO)));
        data += n;
        left -= n;
    }
}

void TTextFile::Close()
{
    // Can be called repeatedly. path_ is kept, so FileName() still names the last file after
    // closing.
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}
