// The output file's target checks, its temporary, its checked writes and commit, its device
// adapter and the test seam of its system calls (see outputfile.h).
#include "platform/os/outputfile.h"

#include "platform/core/exceptions.h"
#include "platform/os/fileerror.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QRandomGenerator>

#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sys/stat.h>
#include <utility>

namespace {

// The size of OutputFile's buffer, and the unit in which larger writes go past it straight to the
// file.
constexpr qsizetype kBlock = 1 << 16;
// ".XXXXXX.tmp" after the target's name.
constexpr int kRandomLetters = 6;
constexpr char kTemporarySuffix[] = ".tmp";
// The bytes added to the name: one dot, six letters and the four of ".tmp", 11 in all; the -1
// leaves out the terminating null that sizeof counts.
constexpr qsizetype kTemporaryExtra = 1 + kRandomLetters + qsizetype(sizeof kTemporarySuffix) - 1;

// ---------------------------------------------------------------- the test seam

struct Fault
{
    qint64 countdown = 0;
    int error = 0;
    bool armed = false;
};

// The armed faults, one slot per point. The mutex guards the slots; the atomic flag lets the
// system call wrappers go on without the lock while nothing is armed, so it must be refreshed by
// update() after each change of an armed mark.
struct Faults
{
    std::mutex mutex;
    std::array<Fault, 4> points;
    std::atomic<bool> any{false};

    void update()
    {
        any = std::any_of(points.begin(), points.end(), [](const Fault& f) { return f.armed; });
    }
};

Faults& faults()
{
    static Faults f;
    return f;
}

// Does not lock: the caller holds the mutex.
Fault& faultAt(OutputFileFaults::Point point)
{
    return faults().points[std::size_t(point)];
}

// Whether the call at point is the one to fail; errno is set when it is.
bool fires(OutputFileFaults::Point point)
{
    Faults& all = faults();
    if (!all.any)
        return false;
    const std::lock_guard lock(all.mutex);
    Fault& f = faultAt(point);
    // The count drops on each call at the point: armed with 3, two calls pass and the third fails.
    // The fault then disarms itself, so it fires once.
    if (!f.armed || --f.countdown > 0)
        return false;
    f.armed = false;
    all.update();
    errno = f.error;
    return true;
}

// O_EXCL makes the name ours alone: an existing file or link of that name gives EEXIST instead of
// being opened. Taking the folder's descriptor rather than a path keeps the file in the folder
// that was opened, even if that is renamed meanwhile.
int createAt(int dirFd, const char* name)
{
    if (fires(OutputFileFaults::Point::Create))
        return -1;
    return ::openat(dirFd, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY,
                    0600);
}

// A write that stops short of the armed byte, then fails at it.
ssize_t writeSome(int fd, const char* data, std::size_t size)
{
    Faults& all = faults();
    if (all.any) {
        const std::lock_guard lock(all.mutex);
        Fault& f = faultAt(OutputFileFaults::Point::Write);
        if (f.armed) {
            if (f.countdown <= 1) {
                f.armed = false;
                all.update();
                errno = f.error;
                return -1;
            }
            // For this point the countdown is in bytes. Armed with 100, the first large write is
            // cut to 99 bytes, the countdown falls to 1, and the next call fails, as on a disk
            // that fills up midway.
            size = std::size_t(std::min<qint64>(qint64(size), f.countdown - 1));
            const ssize_t n = ::write(fd, data, size);
            if (n > 0)
                f.countdown -= n;
            return n;
        }
    }
    return ::write(fd, data, size);
}

int syncData(int fd)
{
    if (fires(OutputFileFaults::Point::Sync))
        return -1;
    return ::fsync(fd);
}

// With replace the rename takes the place of a former file in one step. Without it an existing
// target must make the call fail with EEXIST, even one created after the checks.
int renameAt(int dirFd, const char* from, const char* to, bool replace)
{
    if (fires(OutputFileFaults::Point::Rename))
        return -1;
    if (replace)
        return ::renameat(dirFd, from, dirFd, to);
    if (::renameat2(dirFd, from, dirFd, to, RENAME_NOREPLACE) == 0)
        return 0;
    // Only these two errors mean that the flag is not supported; others, EEXIST among them, are
    // the answer itself. In the fallback both names are the same file for a moment, and the
    // temporary one is then removed.
    if (errno != EINVAL && errno != ENOSYS)
        return -1;
    // A file system without the flag: a new link never replaces either.
    if (::linkat(dirFd, from, dirFd, to, 0) != 0)
        return -1;
    ::unlinkat(dirFd, from, 0);
    return 0;
}

// ---------------------------------------------------------------- target checks

QString systemText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// The folder as the system sees it (links resolved) when it exists.
QString realFolder(const QString& folder)
{
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(folder) : canonical;
}

// Works on the resolved folder, so a link leading into /dev is caught. The slash in the prefix
// test keeps a folder such as /devel out of the match.
bool inDeviceFolder(const QString& folder)
{
    const QString real = realFolder(folder);
    for (const char* system : {"/dev", "/proc", "/sys"}) {
        const QString s = QLatin1String(system);
        if (real == s || real.startsWith(s + QLatin1Char('/')))
            return true;
    }
    return false;
}

// The target comes in by value and goes back with its path kept, so a check can return it in one
// step with the reason filled in.
OutputTarget refused(OutputTarget t, int error, FileRefusal refusal, const QString& file)
{
    t.error = error;
    t.reason = FileRefusalReason(refusal, file);
    return t;
}

OutputTarget failed(OutputTarget t, int error, const QString& file)
{
    t.error = error;
    t.reason = FileErrorReason(file, error, systemText(error));
    return t;
}

// A link is followed only to a regular file of the running user, from a folder no one else may
// write to (where another user could have planted it).
OutputTarget throughLink(OutputTarget t, const QString& link)
{
    const QByteArray name = QFile::encodeName(link);
    const QString folder = QFileInfo(link).absolutePath();
    struct stat st = {};
    if (::stat(QFile::encodeName(folder).constData(), &st) != 0)
        return failed(t, errno, link);
    // Only the write bits count: a folder such as /tmp, open to all, is refused in spite of its
    // sticky bit.
    if (st.st_mode & (S_IWGRP | S_IWOTH))
        return refused(t, ELOOP, FileRefusal::LinkSharedFolder, link);
    if (::stat(name.constData(), &st) != 0) {
        // Kept at once, before another call can change errno. The link itself was seen by lstat,
        // so ENOENT here means that what it points to is missing.
        const int error = errno;
        if (error == ENOENT)
            return refused(t, ENOENT, FileRefusal::LinkBroken, link);
        return failed(t, error, link);
    }
    if (!S_ISREG(st.st_mode))
        return refused(t, EINVAL, FileRefusal::LinkNotRegular, link);
    if (st.st_uid != ::geteuid())
        return refused(t, EPERM, FileRefusal::LinkNotOwn, link);
    char* real = ::realpath(name.constData(), nullptr);
    if (!real)
        return failed(t, errno, link);
    // From here on the path is the real file, so the temporary is made beside that file and the
    // rename replaces it, leaving the link in place. realpath allocated the text, hence the free.
    t.path = QFile::decodeName(real);
    std::free(real);
    // The caller checked the link's folder; the file it leads to can lie elsewhere and needs its
    // own check.
    if (inDeviceFolder(QFileInfo(t.path).absolutePath()))
        return refused(t, EPERM, FileRefusal::DeviceFolder, t.path);
    return t;
}

// The temporary's name: the target's own, cut (never inside a character) so that the random
// part and the suffix fit in nameMax bytes.
QByteArray temporaryName(const QByteArray& target, long nameMax)
{
    QByteArray base = target;
    const qsizetype room = qsizetype(nameMax) - kTemporaryExtra;
    if (base.size() > room) {
        qsizetype cut = std::max<qsizetype>(room, 0);
        // UTF-8 continuation bytes have the form 10xxxxxx. With nameMax 255 the room is 244 bytes;
        // if byte 244 continues a character begun at 243, the cut moves back to 243 and the whole
        // character goes.
        while (cut > 0 && (uchar(base.at(cut)) & 0xC0) == 0x80)
            --cut;
        base.truncate(cut);
    }
    static constexpr char kLetters[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    base += '.';
    // The -1 leaves the terminating null of the array out of the draw.
    for (int i = 0; i < kRandomLetters; ++i)
        base += kLetters[QRandomGenerator::global()->bounded(int(sizeof kLetters) - 1)];
    base += kTemporarySuffix;
    return base;
}

} // namespace

// Looks but changes nothing on disk. On success the path is the file to write, with a final link
// resolved, and exists tells whether it is there. The disk can change afterwards, so the functions
// that open or rename guard against that again.
OutputTarget checkOutputTarget(const QString& path)
{
    OutputTarget t;
    const QString absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    t.path = absolute;
    // The text as given is tested for a final slash because cleanPath has already removed it from
    // the absolute form.
    if (path.isEmpty() || path.endsWith(QLatin1Char('/')) || QFileInfo(absolute).isRoot())
        return refused(t, EISDIR, FileRefusal::Folder, absolute);
    const QString folder = QFileInfo(absolute).absolutePath();
    if (inDeviceFolder(folder))
        return refused(t, EPERM, FileRefusal::DeviceFolder, absolute);
    const QByteArray name = QFile::encodeName(absolute);
    // Both limits are in encoded bytes, not characters. PATH_MAX counts the terminating null,
    // hence >= there and > for the name.
    if (QFile::encodeName(QFileInfo(absolute).fileName()).size() > NAME_MAX ||
        name.size() >= PATH_MAX)
        return refused(t, ENAMETOOLONG, FileRefusal::NameTooLong, absolute);
    struct stat st = {};
    // lstat, so that a link is seen as a link and goes through the stricter rules of throughLink.
    if (::lstat(name.constData(), &st) != 0) {
        const int error = errno;
        if (error != ENOENT)
            return failed(t, error, absolute);
        // A file that is not there yet is fine as long as its folder is. A missing folder gives
        // ENOENT, the number TIniFile::save looks for before it makes the folder.
        if (::stat(QFile::encodeName(folder).constData(), &st) != 0)
            return failed(t, errno, absolute);
        if (!S_ISDIR(st.st_mode))
            return failed(t, ENOTDIR, absolute);
        return t;
    }
    if (S_ISLNK(st.st_mode)) {
        t = throughLink(t, absolute);
        if (!t.ok())
            return t;
    } else if (S_ISDIR(st.st_mode)) {
        return refused(t, EISDIR, FileRefusal::Folder, absolute);
    } else if (!S_ISREG(st.st_mode)) {
        return refused(t, EINVAL, FileRefusal::NotRegular, absolute);
    }
    t.exists = true;
    // A file the user may not write is not replaced either, though its folder would allow it.
    if (::faccessat(AT_FDCWD, QFile::encodeName(t.path).constData(), W_OK, AT_EACCESS) != 0)
        return failed(t, errno, t.path);
    return t;
}

// Opens the file itself for appending, with no temporary: what is written shows at once and cannot
// be taken back. The caller owns the returned descriptor; on -1 the target holds the error and its
// reason.
int openOutputInPlace(const QString& path, OutputTarget* target)
{
    *target = checkOutputTarget(path);
    if (!target->ok())
        return -1;
    const QByteArray name = QFile::encodeName(target->path);
    // O_NONBLOCK: a FIFO put in the file's place since the check must not hold the open.
    constexpr int kFlags = O_WRONLY | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK;
    int fd = -1;
    bool created = false;
    if (fires(OutputFileFaults::Point::Create)) {
        fd = -1;
    } else {
        // The exclusive attempt tells a file made here from one that was there. Only the new one
        // has its mode set below; an existing file keeps its own.
        fd = ::open(name.constData(), kFlags | O_CREAT | O_EXCL, 0600);
        created = fd >= 0;
        if (fd < 0 && errno == EEXIST)
            fd = ::open(name.constData(), kFlags);
    }
    // The error number is taken by value before close runs, so close cannot replace it with its
    // own.
    auto fail = [&](int error) {
        if (fd >= 0)
            ::close(fd);
        target->error = error;
        target->reason = FileErrorReason(target->path, error, systemText(error));
        return -1;
    };
    if (fd < 0)
        return fail(errno);
    struct stat st = {};
    if (::fstat(fd, &st) != 0)
        return fail(errno);
    // Asked of the open descriptor, so the answer holds for the very file that will be written,
    // whatever has happened to the name since the check.
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        *target = refused(*target, EINVAL, FileRefusal::NotRegular, target->path);
        return -1;
    }
    if (created && ::fchmod(fd, S_IRUSR | S_IWUSR) != 0)
        return fail(errno);
    // O_NONBLOCK was for the open only. Setting the flags to O_APPEND alone drops it and keeps
    // appending.
    if (::fcntl(fd, F_SETFL, O_APPEND) != 0)
        return fail(errno);
    target->exists = true;
    return fd;
}

// Returns 0 or the errno of the failure. A write may take fewer bytes than asked, so it goes on
// with the rest until none are left.
int writeOutputFully(int fd, QByteArrayView bytes)
{
    const char* data = bytes.data();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = writeSome(fd, data, std::size_t(left));
        // A signal that arrived before a byte was written is no failure; the same bytes are tried
        // again.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        // A write that takes nothing and reports no error would keep the loop turning for ever, so
        // it is told as a full disk.
        if (n == 0)
            return ENOSPC;
        data += n;
        left -= n;
    }
    return 0;
}

// ---------------------------------------------------------------- the device adapter

namespace {

// Lets code that writes to a QIODevice write into the OutputFile. It is unbuffered on Qt's side,
// so its bytes and those given to write() directly land in the order of the calls. The Private
// owns it, and it must not be used after its file is gone.
class OutputFileDevice final : public QIODevice
{
public:
    explicit OutputFileDevice(OutputFile& file) : file_(file)
    {
        // Opens the adapter only; the file on disk is opened by the first write that reaches it.
        QIODevice::open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    }
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 size) override
    {
        if (file_.write(QByteArrayView(data, size)))
            return size;
        setErrorString(file_.errorString());
        return -1;
    }

private:
    OutputFile& file_;
};

} // namespace

// ---------------------------------------------------------------- the file

struct OutputFile::Private
{
    // The normal path is Idle, Open, Committed, with Staged in between when stage() is called.
    // Failed and Cancelled are final, as is Committed. Until Committed the new data lives only in
    // the temporary and the buffer, and the former file keeps its name and content.
    enum class State
    {
        Idle,
        Open,
        Staged, // the temporary whole, synced and closed, waiting for its name
        Committed,
        Failed,
        Cancelled
    };
    enum class Step
    {
        Create,
        Write,
        Save
    };

    QString path;         // absolute, as given
    QString target;       // the file replaced: a link resolved
    QByteArray folder;    // the target's folder, encoded
    QByteArray name;      // the target's name in its folder
    QByteArray temporary; // the temporary's name in the folder, empty when there is none
    int dirFd = -1;
    int fd = -1;
    dev_t folderDevice = 0; // the folder the temporary was made in, to know it again
    ino_t folderInode = 0;
    QByteArray buffer;
    State state = State::Idle;
    bool replace = true;
    QString error;
    int code = 0;
    std::unique_ptr<OutputFileDevice> device;

    QString shown() const { return QDir::toNativeSeparators(path); }

    bool openFolder()
    {
        dirFd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        // A folder the user may write but not list: its sync is skipped.
        if (dirFd < 0 && errno == EACCES)
            dirFd = ::open(folder.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        return dirFd >= 0;
    }

    // The folder of a staged temporary, again; refused (ESTALE) when another folder has taken
    // its name since, where a file of that name is not ours.
    bool reopenFolder()
    {
        if (!openFolder())
            return false;
        // A path can come to name another folder, but device and inode together identify the one
        // recorded by create().
        struct stat st = {};
        if (::fstat(dirFd, &st) != 0 || st.st_dev != folderDevice || st.st_ino != folderInode) {
            ::close(dirFd);
            dirFd = -1;
            errno = ESTALE;
            return false;
        }
        return true;
    }

    // Closes and removes what was made; a former target is never touched.
    void discard()
    {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
        // The removal needs the folder's descriptor, so it comes before that is closed. For a
        // staged file the folder is opened again; if it is no longer the same one, nothing is
        // removed.
        if (!temporary.isEmpty() && (dirFd >= 0 || reopenFolder()))
            ::unlinkat(dirFd, temporary.constData(), 0);
        temporary.clear();
        if (dirFd >= 0)
            ::close(dirFd);
        dirFd = -1;
        buffer.clear();
    }

    bool fail(const QString& message, int number)
    {
        // The first failure is the one kept; later ones, often only its consequences, change
        // neither message nor code. The result is false in every case, so callers can return the
        // call itself.
        if (state == State::Failed || state == State::Cancelled)
            return false;
        error = message;
        code = number;
        state = State::Failed;
        discard();
        return false;
    }

    bool fail(Step step, int number)
    {
        // The step chooses the lead. The message shows the path as given, while the reason is
        // looked up on the target, which differs from it when the path is a link.
        const QString lead = step == Step::Create  ? QStringLiteral("No se pudo crear el archivo")
                             : step == Step::Write ? QStringLiteral("No se pudo escribir en el "
                                                                    "archivo")
                                                   : QStringLiteral("No se pudo guardar el "
                                                                    "archivo");
        return fail(QStringLiteral("%1 %2: %3")
                        .arg(lead, shown(), FileErrorReason(target, number, systemText(number))),
                    number);
    }

    bool writeAll(QByteArrayView bytes)
    {
        const int error = writeOutputFully(fd, bytes);
        return error == 0 || fail(Step::Write, error);
    }

    bool flushBuffer()
    {
        if (buffer.isEmpty())
            return true;
        const bool written = writeAll(buffer);
        // Empties the buffer but keeps its reserved memory for the next block.
        buffer.clear();
        return written;
    }

    bool create()
    {
        struct stat st = {};
        if (!openFolder() || ::fstat(dirFd, &st) != 0)
            return fail(Step::Create, errno);
        folderDevice = st.st_dev;
        folderInode = st.st_ino;
        long nameMax = ::fpathconf(dirFd, _PC_NAME_MAX);
        // fpathconf gives -1 when it fails or there is no limit, and a limit of 11 or less leaves
        // no room for the target's name; NAME_MAX serves in both cases.
        if (nameMax <= kTemporaryExtra)
            nameMax = NAME_MAX;
        for (int attempt = 0; fd < 0; ++attempt) {
            temporary = temporaryName(name, nameMax);
            fd = createAt(dirFd, temporary.constData());
            if (fd < 0) {
                const int error = errno;
                // Cleared before fail(), because discard() would otherwise remove a file of that
                // name that is not ours.
                temporary.clear();
                // Only a name already taken is worth another draw; other errors would come again.
                // The attempts run from 0 to 100, so it gives up after 101 names.
                if (error != EEXIST || attempt == 100)
                    return fail(Step::Create, error);
            }
        }
        // Owner-only whatever the umask: the files hold people's data and secrets.
        if (::fchmod(fd, S_IRUSR | S_IWUSR) != 0)
            return fail(Step::Create, errno);
        buffer.reserve(kBlock);
        state = State::Open;
        return true;
    }

    // What is buffered written, the data synced, the temporary closed.
    bool finish()
    {
        // The order matters: all bytes in the file, then on the disk, and only later the rename. A
        // rename ahead of the sync could leave the target's name on incomplete data after a power
        // loss.
        if (!flushBuffer())
            return false;
        // EINVAL: a file system that cannot sync (none this project writes to).
        if (syncData(fd) != 0 && errno != EINVAL)
            return fail(Step::Save, errno);
        // After close the descriptor is gone whatever it answers; EINTR loses nothing synced.
        if (::close(std::exchange(fd, -1)) != 0 && errno != EINTR)
            return fail(Step::Save, errno);
        return true;
    }

    // The finished temporary renamed over the target, the folder synced.
    bool place()
    {
        // Straight after finish() the folder is still open; for a staged file stage() closed it,
        // and it has to be found again.
        if (dirFd < 0 && !reopenFolder()) {
            if (errno != ESTALE)
                return fail(Step::Save, errno);
            return fail(QStringLiteral("No se pudo guardar el archivo %1: la carpeta %2 se movió "
                                       "o se reemplazó mientras se escribía. Intente de nuevo")
                            .arg(shown(), QDir::toNativeSeparators(QFile::decodeName(folder))),
                        ESTALE);
        }
        if (renameAt(dirFd, temporary.constData(), name.constData(), replace) != 0)
            return fail(Step::Save, errno);
        // The temporary's name is gone after the rename; forgetting it makes the discard() below
        // close the folder without removing anything.
        temporary.clear();
        // The new name reaches the disk. Its failure is not the write's: after a power loss the
        // folder holds the new file or the former one, each of them whole.
        ::fsync(dirFd);
        discard();
        state = State::Committed;
        return true;
    }
};

OutputFile::OutputFile(const QString& path) : d(std::make_unique<Private>())
{
    d->path = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    d->target = d->path;
    // The empty path is kept empty, so that checkOutputTarget refuses it when the file is opened.
    if (path.isEmpty())
        d->path.clear();
}

// A file that was never committed leaves no trace: its temporary is removed and the former file
// stays as it was.
OutputFile::~OutputFile()
{
    if (d->state != Private::State::Committed)
        d->discard();
}

// Read twice: by open(), to refuse an existing file early, and by the rename, to refuse one that
// appeared since. It has to be set before the first write for both to apply.
void OutputFile::setReplaceExisting(bool replace)
{
    d->replace = replace;
}

bool OutputFile::open()
{
    // Calling it again while open does no harm and gives true; in later states it gives false and
    // does not start the file anew.
    if (d->state != Private::State::Idle)
        return d->state == Private::State::Open;
    OutputTarget t = checkOutputTarget(d->path);
    d->target = t.path;
    if (t.ok() && t.exists && !d->replace)
        t = failed(t, EEXIST, t.path);
    if (!t.ok())
        return d->fail(
            QStringLiteral("No se pudo crear el archivo %1: %2").arg(d->shown(), t.reason),
            t.error);
    const QFileInfo target(t.path);
    // The folder and name come from the resolved target, which puts the temporary in the same
    // folder as the file it replaces; a rename works only within one file system.
    d->folder = QFile::encodeName(target.absolutePath());
    d->name = QFile::encodeName(target.fileName());
    return d->create();
}

// Opens the file on first use. Small pieces gather in the buffer, so true means accepted, not yet
// written; a later write or the commit can still report the failure.
bool OutputFile::write(QByteArrayView bytes)
{
    if (d->state == Private::State::Idle && !open())
        return false;
    if (d->state == Private::State::Staged)
        return d->fail(QStringLiteral("No se pudo escribir en el archivo %1: ya estaba terminado "
                                      "cuando llegaron más datos; el archivo anterior queda como "
                                      "estaba")
                           .arg(d->shown()),
                       EBADF);
    if (d->state != Private::State::Open)
        return false;
    while (!bytes.isEmpty()) {
        // Whole blocks skip the buffer, but only when it is empty, or they would overtake the
        // bytes waiting in it. From 70000 bytes 65536 go straight out and 4464 are buffered; a
        // second 70000 first fills the block with 61072, flushes it, and buffers the remaining
        // 8928.
        if (d->buffer.isEmpty() && bytes.size() >= kBlock) {
            const qsizetype whole = bytes.size() - bytes.size() % kBlock;
            if (!d->writeAll(bytes.first(whole)))
                return false;
            bytes = bytes.sliced(whole);
            continue;
        }
        const qsizetype take = std::min(kBlock - d->buffer.size(), bytes.size());
        d->buffer.append(bytes.first(take));
        bytes = bytes.sliced(take);
        if (d->buffer.size() == kBlock && !d->flushBuffer())
            return false;
    }
    return true;
}

// Does the parts that need space and time, leaving the rename to commit(). A staged file holds no
// descriptors, so a caller can stage several files and rename them once all are whole.
bool OutputFile::stage()
{
    if (d->state == Private::State::Staged || d->state == Private::State::Committed)
        return true;
    if (d->state == Private::State::Idle && !open())
        return false;
    if (d->state != Private::State::Open || !d->finish())
        return false;
    ::close(std::exchange(d->dirFd, -1));
    d->state = Private::State::Staged;
    return true;
}

// Finishes the file if stage() has not done so, then puts it in place. Without a single write it
// still opens and commits an empty file. Once committed, further calls return true and do nothing.
bool OutputFile::commit()
{
    if (d->state == Private::State::Committed)
        return true;
    if (d->state == Private::State::Idle && !open())
        return false;
    if (d->state == Private::State::Open && !d->finish())
        return false;
    if (d->state != Private::State::Open && d->state != Private::State::Staged)
        return false;
    return d->place();
}

void OutputFile::cancel()
{
    if (d->state == Private::State::Idle || d->state == Private::State::Open ||
        d->state == Private::State::Staged) {
        d->fail(QStringLiteral("No se guardó el archivo %1: se canceló antes de terminar; el "
                               "archivo anterior queda como estaba")
                    .arg(d->shown()),
                ECANCELED);
        // The call above has removed the temporary and left the state at Failed; this marks it as
        // stopped by the caller. A file that had already failed keeps its own message.
        d->state = Private::State::Cancelled;
    }
}

// For an error found outside, as when the content cannot be produced: the temporary goes and later
// writes and commits return false. A committed file is left alone.
void OutputFile::fail(const QString& message, int errorCode)
{
    if (d->state != Private::State::Committed)
        d->fail(message, errorCode);
}

// True also before the file is opened or committed, so it tells only that nothing has gone wrong
// so far; committed() tells that the file is in place.
bool OutputFile::ok() const
{
    return d->state != Private::State::Failed && d->state != Private::State::Cancelled;
}

bool OutputFile::committed() const
{
    return d->state == Private::State::Committed;
}

const QString& OutputFile::errorString() const
{
    return d->error;
}

int OutputFile::errorCode() const
{
    return d->code;
}

// Made on the first call, then the same one each time. The OutputFile keeps ownership, so the
// caller must not delete it.
QIODevice* OutputFile::device()
{
    if (!d->device)
        d->device = std::make_unique<OutputFileDevice>(*this);
    return d->device.get();
}

QString OutputFile::path() const
{
    return d->path;
}

void OutputFile::commitOrThrow()
{
    if (!commit())
        throw EInOutError(d->error, d->code);
}

// ---------------------------------------------------------------- OutputFileFaults

void OutputFileFaults::arm(Point point, qint64 countdown, int error)
{
    Faults& all = faults();
    const std::lock_guard lock(all.mutex);
    // A countdown below 1 is raised to 1, which fails at the next call or the next byte. Arming a
    // point again replaces its former fault.
    faultAt(point) = Fault{std::max<qint64>(countdown, 1), error, true};
    all.update();
}

void OutputFileFaults::disarm()
{
    Faults& all = faults();
    const std::lock_guard lock(all.mutex);
    all.points.fill(Fault{});
    all.update();
}

// True while the fault at the point has not fired, which tells a test whether its failure was
// reached at all.
bool OutputFileFaults::pending(Point point)
{
    Faults& all = faults();
    const std::lock_guard lock(all.mutex);
    return faultAt(point).armed;
}
