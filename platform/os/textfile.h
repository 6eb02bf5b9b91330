// TTextFile, a text file the suite writes line by line (process logs, flag files): each line
// goes to the file in one write, in the installation's ANSI code page (Windows-1252) with a
// CR LF ending, so a reader never sees half a line and a crash loses at most the line being
// written.
//
// While it is open for writing the file carries an advisory write lock of its open file
// description (fcntl F_OFD_SETLK): a second writer, of this process or another, is refused,
// and FileInUse() (fileinuse.h) reports the file in use. The lock goes with the file's close.
//
// It is written in place (a log grows; it is not replaced), but opened with the output file's
// checks (outputfile.h): a regular file or none (created owner-only), never in a system device
// folder, a symbolic link only as the output file follows one. Failures raise EInOutError with
// the reason in Spanish.
#pragma once

#include <QString>

class TTextFile final
{
public:
    TTextFile() = default;
    ~TTextFile();
    TTextFile(const TTextFile&) = delete;
    TTextFile& operator=(const TTextFile&) = delete;

    // Opens for writing at the end, creating the file when missing (its folder must exist).
    void Append(const QString& path);
    // Opens for writing from empty, creating the file when missing.
    void Rewrite(const QString& path);
    bool IsOpen() const { return fd_ >= 0; }
    const QString& FileName() const { return path_; }
    // Writes the text and CR LF in one checked write; a file that is not open, or a write that
    // fails, raises EInOutError.
    void WriteLine(const QString& text);
    void Close();

private:
    void open(const QString& path, bool truncate);

    int fd_ = -1;
    QString path_;
};
