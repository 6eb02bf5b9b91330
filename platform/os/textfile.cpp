// Opening, locking and writing the lines of a TTextFile with the system's own calls.
#include "platform/os/textfile.h"

#include "platform/core/ansicodepage.h"
#include "platform/core/exceptions.h"
#include "platform/os/fileerror.h"
#include "platform/os/outputfile.h"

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

void TTextFile::open(const QString& path, bool truncate)
{
    Close();
    OutputTarget target;
    const int fd = openOutputInPlace(path, &target);
    if (fd < 0)
        throw EInOutError(
            QStringLiteral("No se pudo abrir el archivo %1: %2").arg(path, target.reason),
            target.error);
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    if (::fcntl(fd, F_OFD_SETLK, &lock) != 0) {
        const int error = errno;
        ::close(fd);
        if (error == EAGAIN || error == EACCES)
            throw EInOutError(
                QStringLiteral("El archivo %1 está en uso por otro proceso").arg(path), error);
        throw EInOutError(QStringLiteral("No se pudo reservar el archivo %1: %2")
                              .arg(path, systemError(path, error)),
                          error);
    }
    // Emptied only once it is ours, so that another writer's file is never cut.
    if (truncate && ::ftruncate(fd, 0) != 0) {
        const int error = errno;
        ::close(fd);
        throw EInOutError(QStringLiteral("No se pudo vaciar el archivo %1: %2")
                              .arg(path, systemError(path, error)),
                          error);
    }
    fd_ = fd;
    path_ = path;
}

void TTextFile::WriteLine(const QString& text)
{
    if (fd_ < 0)
        throw EInOutError(QStringLiteral("Error de entrada/salida 103: el archivo no está abierto"),
                          EBADF);
    QByteArray line = ToAnsiCodePage(text);
    line.append("\r\n", 2);
    // A line the disk refuses part way is cut off again: the file holds whole lines only. The
    // lock keeps other writers from adding after it meanwhile.
    const off_t end = ::lseek(fd_, 0, SEEK_END);
    if (const int error = writeOutputFully(fd_, line)) {
        if (end >= 0)
            (void)::ftruncate(fd_, end);
        throw EInOutError(QStringLiteral("Error de entrada/salida al escribir en %1: %2")
                              .arg(path_, systemError(path_, error)),
                          error);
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
