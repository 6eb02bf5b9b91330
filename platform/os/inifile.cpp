// Reads and rewrites settings files line by line, so that comments, blank lines and the order
// of sections and keys survive every write.
#include "platform/os/inifile.h"

#include "platform/core/ansicodepage.h"
#include "platform/os/outputfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <cerrno>

namespace {

// The section name of a "[Name]" line, or a null string when the line is not a header.
QString headerName(const QString& line)
{
    const QString t = line.trimmed();
    // The closing bracket is required and whatever follows it is ignored: "[Red] ; nota" names the
    // section Red, while "[Red" is no header and stays in the body of the section above it.
    if (t.size() >= 2 && t.startsWith('[')) {
        const qsizetype close = t.indexOf(']');
        if (close > 0)
            return t.mid(1, close - 1).trimmed();
    }
    return QString();
}

// Blank lines count as comments too, so splitEntry passes over them, and over a commented-out
// entry such as ";Puerto=80", without looking for '='.
bool isComment(const QString& line)
{
    const QString t = line.trimmed();
    return t.isEmpty() || t.startsWith(';') || t.startsWith('#');
}

// Splits "Key=Value"; false for a line without '='.
bool splitEntry(const QString& line, QString* key, QString* value)
{
    if (isComment(line))
        return false;
    // The first '=' splits the line, so a value may hold more of them: "Filtro=a=b" gives the key
    // Filtro and the value a=b.
    const qsizetype eq = line.indexOf('=');
    if (eq < 0)
        return false;
    *key = line.left(eq).trimmed();
    QString v = line.mid(eq + 1).trimmed();
    // The size test keeps a value that is one lone quote from counting as both ends of a pair.
    // Both ends must carry the same mark, and only the outer pair goes.
    if (v.size() >= 2 &&
        ((v.startsWith('"') && v.endsWith('"')) || (v.startsWith('\'') && v.endsWith('\''))))
        v = v.mid(1, v.size() - 2);
    *value = v;
    // A line such as "=5" has no name to be found by and is not an entry.
    return !key->isEmpty();
}

bool sameName(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Line range [begin, end) of a section's body, begin = header line + 1; -1 when absent.
struct Range
{
    qsizetype header = -1;
    qsizetype end = -1;
};

// Takes the first header that matches; the body runs to the next header of whatever name, or to
// the end of the file. For "[A]", "x=1", "[B]" the range of A is header 0, end 2. A later section
// with the same name is not reached through this range.
Range findSection(const QStringList& lines, const QString& section)
{
    Range r;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString name = headerName(lines[i]);
        if (name.isNull())
            continue;
        if (r.header >= 0) {
            r.end = i;
            return r;
        }
        if (sameName(name, section))
            r.header = i;
    }
    if (r.header >= 0)
        r.end = lines.size();
    return r;
}

// The first entry with the name wins when a key is repeated. The range of an absent section (-1,
// -1) gives the loop no turn, so the answer is -1 there as well.
qsizetype findKey(const QStringList& lines, const Range& r, const QString& key)
{
    for (qsizetype i = r.header + 1; i < r.end; ++i) {
        QString k, v;
        if (splitEntry(lines[i], &k, &v) && sameName(k, key))
            return i;
    }
    return -1;
}

} // namespace

TIniFile::TIniFile(const QString& fileName) : fileName_(fileName) {}

// A file that does not exist reads as no lines, which is how the reads come to their defaults and
// how WriteString starts a new file.
QStringList TIniFile::load() const
{
    QFile f(fileName_);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QByteArray bytes = f.readAll();
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    // Stateless, so that a character cut off at the end of the file counts as an error instead of
    // being held for a next call. One invalid sequence sends the whole file through the other
    // decoding, never a part of it.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (utf8.hasError())
        text = FromAnsiCodePage(bytes);
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace('\r', '\n');
    QStringList lines = text.split('\n');
    // The newline that ends the last line leaves an empty piece after the split; kept, it would
    // add a blank line to the file on every save.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// Every line goes out with a '\n', the last one included, so CRLF files become LF files on their
// first write. It is const because it changes only the mutable error_.
bool TIniFile::save(const QStringList& lines) const
{
    // A missing folder is made (never in a folder the output file refuses); one that cannot be
    // made is told by the file's own reason.
    if (checkOutputTarget(fileName_).error == ENOENT)
        QDir().mkpath(QFileInfo(fileName_).absolutePath());
    OutputFile f(fileName_);
    for (const QString& l : lines)
        f.write(l.toUtf8() + '\n');
    // The results of the single writes need no check: an OutputFile that has failed stays failed,
    // and commit then returns false.
    const bool written = f.commit();
    error_ = f.errorString();
    return written;
}

// The default stands in for a missing section or key only; an entry with nothing after '=' gives
// an empty string.
QString TIniFile::ReadString(const QString& section, const QString& key, const QString& def) const
{
    const QStringList lines = load();
    const Range r = findSection(lines, section);
    if (r.header < 0)
        return def;
    const qsizetype i = findKey(lines, r, key);
    if (i < 0)
        return def;
    QString k, v;
    splitEntry(lines[i], &k, &v);
    return v;
}

int TIniFile::ReadInteger(const QString& section, const QString& key, int def) const
{
    // The empty default makes a missing key and an empty value look alike here, and both give def.
    const QString s = ReadString(section, key, QString()).trimmed();
    if (s.isEmpty())
        return def;
    bool ok = false;
    int value = 0;
    // "$1F" and "0x1F" both give 31. Text that is not wholly a number, or a number that does not
    // fit an int, leaves ok false and gives def.
    if (s.startsWith('$'))
        value = s.mid(1).toInt(&ok, 16);
    else if (s.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        value = s.mid(2).toInt(&ok, 16);
    else
        value = s.toInt(&ok, 10);
    return ok ? value : def;
}

bool TIniFile::ReadBool(const QString& section, const QString& key, bool def) const
{
    return ReadInteger(section, key, def ? 1 : 0) != 0;
}

bool TIniFile::WriteString(const QString& section, const QString& key, const QString& value)
{
    QStringList lines = load();
    const Range r = findSection(lines, section);
    const QString entry = key + '=' + value;
    if (r.header < 0) {
        // A blank line sets the new section apart, unless the file is empty or already ends in
        // one.
        if (!lines.isEmpty() && !lines.last().trimmed().isEmpty())
            lines << QString();
        lines << '[' + section + ']' << entry;
        return save(lines);
    }
    const qsizetype i = findKey(lines, r, key);
    if (i >= 0) {
        // The key keeps the spelling it has in the file, whatever case the caller used; blanks
        // around '=' and quotes around the old value are not kept.
        QString k, v;
        splitEntry(lines[i], &k, &v);
        lines[i] = k + '=' + value;
    } else {
        // After the last non-blank line of the section, so a blank separator stays in place.
        qsizetype at = r.end;
        while (at > r.header + 1 && lines[at - 1].trimmed().isEmpty())
            --at;
        lines.insert(at, entry);
    }
    return save(lines);
}

bool TIniFile::WriteInteger(const QString& section, const QString& key, int value)
{
    return WriteString(section, key, QString::number(value));
}

bool TIniFile::WriteBool(const QString& section, const QString& key, bool value)
{
    return WriteString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

bool TIniFile::SectionExists(const QString& section) const
{
    return findSection(load(), section).header >= 0;
}

bool TIniFile::ValueExists(const QString& section, const QString& key) const
{
    const QStringList lines = load();
    const Range r = findSection(lines, section);
    return r.header >= 0 && findKey(lines, r, key) >= 0;
}

QStringList TIniFile::ReadSection(const QString& section) const
{
    const QStringList lines = load();
    const Range r = findSection(lines, section);
    QStringList keys;
    for (qsizetype i = r.header + 1; r.header >= 0 && i < r.end; ++i) {
        QString k, v;
        if (splitEntry(lines[i], &k, &v))
            keys << k;
    }
    return keys;
}

QStringList TIniFile::ReadSections() const
{
    QStringList names;
    for (const QString& l : load()) {
        const QString n = headerName(l);
        if (!n.isNull())
            names << n;
    }
    return names;
}

// The lines are rebuilt from their parts, not copied: 'Ruta = "a b"' comes out as "Ruta=a b".
QStringList TIniFile::ReadSectionValues(const QString& section) const
{
    const QStringList lines = load();
    const Range r = findSection(lines, section);
    QStringList out;
    for (qsizetype i = r.header + 1; r.header >= 0 && i < r.end; ++i) {
        QString k, v;
        if (splitEntry(lines[i], &k, &v))
            out << k + '=' + v;
    }
    return out;
}

// Removes the header and all up to the next header, comments and blank lines included. A section
// that is not there counts as success, and the file is not rewritten.
bool TIniFile::EraseSection(const QString& section)
{
    QStringList lines = load();
    const Range r = findSection(lines, section);
    if (r.header < 0)
        return true;
    lines.erase(lines.begin() + r.header, lines.begin() + r.end);
    return save(lines);
}

bool TIniFile::DeleteKey(const QString& section, const QString& key)
{
    QStringList lines = load();
    const Range r = findSection(lines, section);
    if (r.header < 0)
        return true;
    const qsizetype i = findKey(lines, r, key);
    if (i < 0)
        return true;
    lines.removeAt(i);
    return save(lines);
}
