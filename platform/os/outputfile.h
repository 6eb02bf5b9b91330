// OutputFile, the one writer of every file the project writes whole (flat files, exports,
// reports, settings, the server's certificate and key): the bytes go to a temporary file beside
// the target and take the target's name only when every one of them reached the disk. The first
// failure is kept, later writes do nothing, and commit() answers it, so a caller cannot miss a
// failed write or flush; the reason is in the user's Spanish with what to do about it.
//
// What it guarantees:
// - The temporary is "<name>.XXXXXX.tmp" (six random letters and digits) in the target's folder,
//   created exclusively (O_CREAT|O_EXCL|O_NOFOLLOW) and made owner-only (0600) whatever the umask;
//   a name too long for that is shortened, so the temporary never fails for its own name. A
//   process killed part way leaves at most such a file; the target stays as it was.
// - Every write is checked (short writes and EINTR are taken up again), then the data is synced,
//   the file closed, renamed over the target and the folder synced. Any failure before the rename
//   removes the temporary and leaves a former target byte for byte as it was.
// - The target must be a regular file or missing. A folder, a device, a FIFO or a socket is
//   refused, and so is any name in a system device folder (/dev, /proc, /sys). A symbolic link is
//   written through (the temporary beside the file it names, renamed over that file; the link
//   stays) only when it names an existing regular file of the running user and the link's folder
//   is writable by nobody else; any other link is refused.
// - The replacing file is owner-only (0600) and belongs to the running user.
// - A file open holds two descriptors (the temporary and its folder). stage() finishes the
//   temporary and closes both, so that a writer of many files committed together (the pages of
//   a BMP export) holds none per file; the commit of a staged file reopens the folder only if it
//   is still the one the temporary was made in, and a staged file never committed is removed
//   like any other temporary (but for one whose folder was moved away meanwhile: it stays there).
//
// OutputFileFaults is the test seam, in the manner of SQLite's simulated I/O errors: a countdown
// to the Nth byte written, or to the Nth creation, sync or rename, makes that call fail with a
// chosen error number. It is process-wide and thread-safe; production code never arms it.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <memory>

class QIODevice;

// What checkOutputTarget found for a path that is to be written.
struct OutputTarget
{
    QString path;   // the file to replace or create, absolute, a link resolved
    int error = 0;  // errno-like number of a refusal (0: the target may be written)
    QString reason; // the refusal in Spanish, to follow "No se pudo crear el archivo <ruta>: "
    bool exists = false;
    bool ok() const { return error == 0; }
};

// The target checks of OutputFile, for writers that keep their own file in place (a log opened
// to append): regular file or missing, no system device folder, the symbolic link rule.
OutputTarget checkOutputTarget(const QString& path);

// For a file written in place (a log that grows): opens path to write at its end after
// checkOutputTarget's checks, a link resolved as they say, creating it owner-only (0600) when
// missing. Answers the descriptor (close-on-exec), or -1 with target->error and target->reason
// set (to follow "No se pudo abrir el archivo <ruta>: "). A failure of the open itself has its
// reason from FileErrorReason. Goes through OutputFileFaults' Create point.
int openOutputInPlace(const QString& path, OutputTarget* target);
// Writes every byte to fd (short writes and EINTR taken up again); 0, or the errno of the
// failure. Goes through OutputFileFaults' Write point.
int writeOutputFully(int fd, QByteArrayView bytes);

class OutputFile final
{
public:
    explicit OutputFile(const QString& path); // nothing touches the disk yet
    ~OutputFile();                            // not committed: the temporary is removed
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // false: an existing target is refused (at open, and at the rename, which never replaces);
    // for files made once, such as a key. Set before open().
    void setReplaceExisting(bool replace);
    // Checks the target and creates the temporary; write() and commit() open when not done yet.
    bool open();
    // Buffered in blocks of 64 KiB; false once any step has failed (nothing more is written).
    bool write(QByteArrayView bytes);
    // Writes what is buffered, syncs and closes the temporary and its folder, without taking the
    // target's name: nothing stays open, and commit() only renames. A write after it fails the
    // file. Opens when not done yet; true when staged or committed already.
    bool stage();
    // Writes what is buffered, syncs, closes, renames over the target and syncs the folder (of a
    // staged file, only the rename and the folder's sync).
    bool commit();
    // Removes the temporary (a staged one too); a former target stays. Later writes and commit()
    // fail.
    void cancel();
    // Keeps a failure found by the caller (a stream or encoder that failed) as the first error,
    // unless one is kept already; the text is the whole message. Removes the temporary.
    void fail(const QString& message, int errorCode = 0);

    bool ok() const;
    bool committed() const;
    const QString& errorString() const; // the whole message in Spanish, with what to do
    int errorCode() const;              // errno of the failure (0 none)
    // A write-only, sequential device whose writes go through write(), for QPdfWriter,
    // QImage::save, QTextStream...; it lives as long as this object.
    QIODevice* device();
    QString path() const; // the target's absolute path (as given; a link is not resolved)

    // commit(), raising EInOutError with errorString() when it fails.
    void commitOrThrow();

private:
    struct Private;
    std::unique_ptr<Private> d;
};

// Test-only failures of the output files' system calls, counted across every thread.
class OutputFileFaults final
{
public:
    enum class Point
    {
        Create, // creating the temporary (or opening a file written in place)
        Write,  // countdown in bytes: the Nth byte written from now fails, the bytes before it land
        Sync,   // the sync of the data (fsync) before the rename, at stage() or commit()
        Rename  // the rename over the target
    };
    // The countdown-th call at point (1: the next one; for Write, the countdown-th byte) fails
    // with error. Arming replaces what was armed at that point.
    static void arm(Point point, qint64 countdown, int error);
    static void disarm(); // every point
    // Whether a fault armed at point has not fired yet (the operation ran through without it).
    static bool pending(Point point);
};
