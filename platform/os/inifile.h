// Settings files with the suite's INI behaviour: "[Section]" headers and "Key=Value" lines;
// section and key names compared without case; values returned as written (surrounding blanks
// trimmed and one pair of enclosing quotes removed, no other unescaping); lines starting with ';'
// are comments. Every call reads the file as it is on disk and every write rewrites it at once,
// keeping all other lines as they were, through a temporary file renamed into place, so a second
// TIniFile on the same path sees the change. Files are read as UTF-8, or as Windows-1252 when they
// are not valid UTF-8 (files written by older tools), and written as UTF-8.
#pragma once

#include <QString>
#include <QStringList>

class TIniFile final
{
public:
    explicit TIniFile(const QString& fileName);

    const QString& FileName() const { return fileName_; }

    QString ReadString(const QString& section, const QString& key, const QString& def) const;
    // A number in decimal, or hexadecimal with "$" or "0x"; anything else gives def.
    int ReadInteger(const QString& section, const QString& key, int def) const;
    // True for a non-zero integer; def when the value is missing or not an integer.
    bool ReadBool(const QString& section, const QString& key, bool def) const;

    // Writes return false when the file cannot be written (folder missing and not creatable,
    // no permission, a full disk); the file on disk is then unchanged and ErrorString() says
    // why. The file is rewritten through an OutputFile (owner-only).
    bool WriteString(const QString& section, const QString& key, const QString& value);
    bool WriteInteger(const QString& section, const QString& key, int value);
    bool WriteBool(const QString& section, const QString& key, bool value);

    bool SectionExists(const QString& section) const;
    bool ValueExists(const QString& section, const QString& key) const;
    QStringList ReadSection(const QString& section) const;       // key names, in file order
    QStringList ReadSections() const;                            // section names, in file order
    QStringList ReadSectionValues(const QString& section) const; // "Key=Value" lines

    bool EraseSection(const QString& section);
    bool DeleteKey(const QString& section, const QString& key);
    // The reason the last write failed, in Spanish with the file's path (empty after a success).
    const QString& ErrorString() const { return error_; }

private:
    QStringList load() const;
    bool save(const QStringList& lines) const;

    QString fileName_;
    mutable QString error_;
};
