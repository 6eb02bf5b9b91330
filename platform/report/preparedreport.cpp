// Encoding of prepared pages and the prepared-report file ("ZRPP", version 1; the data row and
// label marks of a text ride on flag bits that files written before them leave clear, and so do
// the later marks: a date, the data band and the whole value): a header with the page size,
// title and edit flag, then the font table, the picture table (encoded bytes), the patterns, the
// outline and the pages, each page a length-prefixed block of items, then the table of data
// bands and last the table of charts (each absent from files written before it). All numbers are
// little-endian through QDataStream with fixed settings, so files move between machines.
#include "platform/report/preparedreport.h"

#include "platform/core/exceptions.h"
#include "platform/os/outputfile.h"

#include <QBuffer>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace {

// Written as a little-endian number, so the bytes on disk run 50 50 52 5A and a file opens with
// "PPRZ" when viewed as text.
constexpr quint32 kMagic = 0x5A525050; // "ZRPP"
constexpr quint16 kVersion = 1;

// Every stream that writes or reads this format must pass through here first, because these
// settings decide the bytes. Single precision applies to doubles as well as floats, so a double
// that must keep its digits needs the precision switched around it.
void setUp(QDataStream& s)
{
    s.setVersion(QDataStream::Qt_6_4);
    s.setByteOrder(QDataStream::LittleEndian);
    s.setFloatingPointPrecision(QDataStream::SinglePrecision);
}

// The same bytes serve the page store and the saved file, and decodePage must read each field in
// the same order and width. A page without items still encodes to the four bytes of its count,
// which lets save take empty bytes as a failed read.
QByteArray encodePage(const PreparedPage& page)
{
    QByteArray out;
    // The 48 bytes an item are only an estimate that spares reallocations; longer texts simply
    // make the array grow.
    out.reserve(int(page.items.size()) * 48);
    QDataStream s(&out, QIODevice::WriteOnly);
    setUp(s);
    s << quint32(page.items.size());
    for (const PreparedItem& it : page.items) {
        // Flags: bit 0 a number, bit 1 a label, bit 2 a data row number follows the text,
        // bits 3 to 5 the group header level (up to 7), bit 6 more marks follow (a byte: bit 0
        // a date, bit 1 a data band and group depth, bit 2 the whole value).
        const bool text = it.kind == PreparedKind::Text;
        // A dated text of data band 3 with no whole value gives 1 + 2 = 3. Other kinds give 0, so
        // no marks byte follows them.
        const quint8 more =
            text
                ? quint8((it.isDate ? 1 : 0) | (it.dataBand ? 2 : 0) | (it.value.isEmpty() ? 0 : 4))
                : 0;
        // A label at group level 2 with a data row gives 2 + 4 + 16 = 22, and any further mark
        // adds 64. A level above 7 is stored as 7, since only three bits hold it. With all bits
        // set the sum is 127, the highest value decodePage accepts.
        const quint8 flags =
            quint8((it.isNumber ? 1 : 0) | (it.label ? 2 : 0) | (text && it.dataRow ? 4 : 0) |
                   (text ? std::min<int>(it.groupLevel, 7) << 3 : 0) | (more ? 64 : 0));
        s << quint8(it.kind) << quint8(it.area) << quint8(it.hAlign) << flags << quint16(it.font)
          << it.x << it.y << it.w << it.h;
        switch (it.kind) {
        case PreparedKind::Text:
            s << it.boxX << it.boxW << quint32(it.color) << quint32(it.group) << it.text;
            if (it.dataRow)
                s << quint32(it.dataRow);
            if (it.isNumber) {
                // In single precision the number would be cut to four bytes. The setting has to go
                // back afterwards, or the floats of the next items would be written as eight bytes
                // each and no longer match the reader.
                s.setFloatingPointPrecision(QDataStream::DoublePrecision);
                s << it.number << quint16(it.numberFormat);
                s.setFloatingPointPrecision(QDataStream::SinglePrecision);
            }
            if (more) {
                s << more;
                // A date travels in the same two fields as a number but behind the marks byte, so
                // a text may be a number or a date, not both: decodePage refuses the pair.
                if (it.isDate) {
                    s.setFloatingPointPrecision(QDataStream::DoublePrecision);
                    s << it.number << quint16(it.numberFormat);
                    s.setFloatingPointPrecision(QDataStream::SinglePrecision);
                }
                // Band 0 means no band, as addDataBand hands out numbers from 1. The group depth
                // is written only along with a band.
                if (it.dataBand)
                    s << quint16(it.dataBand) << quint8(it.groupDepth);
                if (!it.value.isEmpty())
                    s << it.value;
            }
            break;
        // Both kinds share one layout, so a line carries its fill colour too and the reader needs
        // a single branch for them.
        case PreparedKind::Rect:
        case PreparedKind::Line:
            s << it.lineWidth << quint32(it.color) << quint32(it.fill);
            break;
        case PreparedKind::Picture:
            s << qint32(it.picture);
            break;
        case PreparedKind::Chart:
            s << qint32(it.chart);
            break;
        }
    }
    return out;
}

// Returns false for a count, kind, area or mark out of range and for bytes that end too soon. The
// items read before the failure stay in the page, so a caller that needs a whole page must look at
// the result.
bool decodePage(const QByteArray& bytes, PreparedPage& page)
{
    QDataStream s(bytes);
    setUp(s);
    quint32 n = 0;
    s >> n;
    // Checked before the reserve below, so a damaged count of, say, 4,000,000,000 is refused
    // before memory is asked for.
    if (n > 10'000'000)
        return false;
    page.items.clear();
    page.items.reserve(n);
    // A failed read leaves the stream's status set, which ends the loop at once instead of running
    // on to the stated count.
    for (quint32 i = 0; i < n && s.status() == QDataStream::Ok; ++i) {
        PreparedItem it;
        quint8 kind, area, align, num;
        quint16 font;
        s >> kind >> area >> align >> num >> font >> it.x >> it.y >> it.w >> it.h;
        // Checked before the casts, so no item gets a value past these two. An enumerator added
        // after Chart or PageFooter needs its bound raised here.
        if (kind > quint8(PreparedKind::Chart) || area > quint8(PreparedArea::PageFooter))
            return false;
        it.kind = PreparedKind(kind);
        it.area = PreparedArea(area);
        it.hAlign = align;
        if (num > 127)
            return false;
        it.isNumber = (num & 1) != 0;
        it.label = (num & 2) != 0;
        it.groupLevel = std::uint8_t((num >> 3) & 7);
        it.font = font;
        // Read through locals of the exact widths encodePage wrote. A kind that does not carry a
        // field keeps these values: a text ends with picture and chart -1, a picture with colour
        // 0.
        quint32 color = 0, fill = 0, group = 0;
        qint32 pic = -1, chart = -1;
        switch (it.kind) {
        case PreparedKind::Text:
            s >> it.boxX >> it.boxW >> color >> group >> it.text;
            // The optional parts come in a fixed order: row, number, marks byte, then date, band
            // and value. Reading one out of turn would shift everything after it.
            if (num & 4) {
                quint32 row = 0;
                s >> row;
                it.dataRow = row;
            }
            if (it.isNumber) {
                s.setFloatingPointPrecision(QDataStream::DoublePrecision);
                quint16 nf = 0;
                s >> it.number >> nf;
                it.numberFormat = nf;
                s.setFloatingPointPrecision(QDataStream::SinglePrecision);
            }
            if (num & 64) {
                quint8 more = 0;
                s >> more;
                // Only three marks are defined, so 7 is the highest byte. A date on top of a
                // number is refused because both would fill the same field.
                if (more > 7 || ((more & 1) && it.isNumber))
                    return false;
                if (more & 1) {
                    s.setFloatingPointPrecision(QDataStream::DoublePrecision);
                    quint16 nf = 0;
                    s >> it.number >> nf;
                    it.isDate = true;
                    it.numberFormat = nf;
                    s.setFloatingPointPrecision(QDataStream::SinglePrecision);
                }
                if (more & 2) {
                    quint16 band = 0;
                    quint8 depth = 0;
                    s >> band >> depth;
                    it.dataBand = band;
                    it.groupDepth = depth;
                }
                if (more & 4)
                    s >> it.value;
            }
            break;
        case PreparedKind::Rect:
        case PreparedKind::Line:
            s >> it.lineWidth >> color >> fill;
            break;
        case PreparedKind::Picture:
            s >> pic;
            break;
        case PreparedKind::Chart:
            s >> chart;
            break;
        }
        it.chart = chart;
        it.color = color;
        it.fill = fill;
        it.group = group;
        it.picture = pic;
        page.items.push_back(std::move(it));
    }
    // Catches bytes that ran out inside the last item, which the loop's own test no longer sees.
    return s.status() == QDataStream::Ok;
}

QString shown(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

// A page that cannot be read back from the temporary file of a long report (the disk failed or
// the file was removed under the program).
Exception unreadablePage(int index)
{
    // Readers count pages from 1, so index 0 is reported as page 1.
    return Exception(QStringLiteral("No se puede leer la página %1 del reporte preparado en su "
                                    "archivo temporal. Revise el disco y prepare el reporte de "
                                    "nuevo")
                         .arg(index + 1));
}

// Why a prepared-report file cannot be read, in Spanish with what to do.
QString readFailure(const QString& path)
{
    // Looks at the path only after opening or reading has failed. The folder test comes first
    // because a folder exists and may be readable, and would otherwise end up with the message
    // about the disk.
    const QFileInfo info(path);
    QString reason;
    if (info.isDir())
        reason = QStringLiteral("el nombre elegido es una carpeta. Elija un archivo");
    else if (!info.exists())
        reason = QStringLiteral("el archivo no existe. Elija otro archivo");
    else if (!info.isReadable())
        reason = QStringLiteral("no tiene permiso para leer el archivo. Pida al administrador "
                                "permiso de lectura en él");
    else
        reason = QStringLiteral("falló la lectura del disco. Revise el disco e intente de nuevo");
    return QStringLiteral("No se puede abrir el archivo \"%1\": %2").arg(shown(path), reason);
}

} // namespace

// The lenient reader: a wrong index gives an empty page, and a page that fails to decode gives
// whatever items came before the failure, without an error.
PreparedPage PreparedReport::page(int index) const
{
    PreparedPage p;
    if (index >= 0 && index < pageCount())
        decodePage(pages_.at(index), p);
    return p;
}

// The strict reader, used by the PDF export so that a lost page stops the export instead of coming
// out blank. Bytes that could not be read back arrive empty, and decodePage fails on them because
// even the count is absent.
PreparedPage PreparedReport::checkedPage(int index) const
{
    PreparedPage p;
    if (index < 0 || index >= pageCount() || !decodePage(pages_.at(index), p))
        throw unreadablePage(index);
    return p;
}

// Items name fonts, pictures, formats, bands and charts by index, so those must come from this
// report's own tables. Later changes to the page passed in do not reach the stored bytes.
void PreparedReport::addPage(const PreparedPage& page)
{
    pages_.append(encodePage(page));
}

// An index out of range is ignored without an error.
void PreparedReport::replacePage(int index, const PreparedPage& page)
{
    if (index >= 0 && index < pageCount())
        pages_.replace(index, encodePage(page));
}

// Title, page size and edit flag are left as they were. The decoded images must go together with
// the picture bytes: otherwise picture(0) could return an image of the previous contents.
void PreparedReport::clear()
{
    pages_.clear();
    fonts_.clear();
    pictures_.clear();
    numberFormats_.clear();
    dataBands_.clear();
    charts_.clear();
    decoded_.clear();
    outline_.clear();
}

// Returns the index of an equal font or adds a new one. Entries are only appended until clear, so
// an index given out stays good; items are encoded with 16 bits for it.
int PreparedReport::fontIndex(const PreparedFont& font)
{
    for (std::size_t i = 0; i < fonts_.size(); ++i) {
        if (fonts_[i] == font)
            return int(i);
    }
    fonts_.push_back(font);
    return int(fonts_.size() - 1);
}

// Compares the encoded bytes, so a logo printed on 500 pages is stored once, while the same image
// in two encodings takes two entries.
int PreparedReport::pictureIndex(const QByteArray& encoded)
{
    for (std::size_t i = 0; i < pictures_.size(); ++i) {
        if (pictures_[i] == encoded)
            return int(i);
    }
    pictures_.push_back(encoded);
    return int(pictures_.size() - 1);
}

// Indices start at 1, since 0 stands for no pattern: the first pattern is stored at position 0 and
// returns 1, and numberFormat(1) takes it back from position 0.
int PreparedReport::numberFormatIndex(const QString& pattern)
{
    if (pattern.isEmpty())
        return 0;
    for (std::size_t i = 0; i < numberFormats_.size(); ++i) {
        if (numberFormats_[i] == pattern)
            return int(i + 1);
    }
    numberFormats_.push_back(pattern);
    return int(numberFormats_.size());
}

QString PreparedReport::numberFormat(int index) const
{
    if (index < 1 || index > int(numberFormats_.size()))
        return {};
    return numberFormats_[std::size_t(index - 1)];
}

// Counts from 1, because 0 in an item means no band. Each call adds an entry, even for a name
// already there.
int PreparedReport::addDataBand(const PreparedDataBand& band)
{
    dataBands_.push_back(band);
    return int(dataBands_.size());
}

// Counts from 0, unlike addDataBand, and does not look for an equal chart.
int PreparedReport::addChart(const ReportChart& chart)
{
    charts_.push_back(chart);
    return int(charts_.size() - 1);
}

// The pointer leads into the vector, so it holds only until a chart is added or the report is
// cleared or loaded.
const ReportChart* PreparedReport::chart(int index) const
{
    return index >= 0 && index < chartCount() ? &charts_[std::size_t(index)] : nullptr;
}

QImage PreparedReport::picture(int index) const
{
    if (index < 0 || index >= pictureCount())
        return {};
    // The cache grows to match the table; images already decoded are kept and new places start
    // null.
    if (decoded_.size() != pictures_.size())
        decoded_.resize(pictures_.size());
    QImage& img = decoded_[std::size_t(index)];
    // Decoded on first use and kept. Bytes that are no image leave it null, so they are tried
    // again at each call, and PageRenderer skips the result. The cache changes inside a const
    // method, so threads sharing one report must not call this at the same time.
    if (img.isNull())
        img = QImage::fromData(pictures_[std::size_t(index)]);
    return img;
}

QByteArray PreparedReport::pictureBytes(int index) const
{
    if (index < 0 || index >= pictureCount())
        return {};
    return pictures_[std::size_t(index)];
}

// Counts the pages alone; pictures and the other tables are not included.
qint64 PreparedReport::encodedBytes() const
{
    return pages_.totalBytes();
}

// The order of the tables is the format, and load reads them in the same order. An exception on
// the way leaves before the commit at the end.
void PreparedReport::save(const QString& path) const
{
    OutputFile out(path);
    if (!out.open())
        throw EInOutError(out.errorString(), out.errorCode());
    QDataStream s(out.device());
    setUp(s);
    s << kMagic << kVersion << float(pageSize_.width()) << float(pageSize_.height()) << title_
      << allowEdit_;
    s << quint32(fonts_.size());
    for (const PreparedFont& ft : fonts_)
        s << ft.family << ft.size << ft.bold << ft.italic << ft.underline;
    s << quint32(pictures_.size());
    for (const QByteArray& p : pictures_)
        s << p;
    s << quint32(numberFormats_.size());
    for (const QString& nf : numberFormats_)
        s << nf;
    s << quint32(outline_.size());
    for (const PreparedOutlineEntry& e : outline_)
        s << e.text << qint32(e.level) << qint32(e.page) << e.y;
    s << quint32(pages_.size());
    for (int i = 0; i < pages_.size(); ++i) {
        // An encoded page holds at least its item count: empty bytes are a page that could not
        // be read back, which must not be saved as a blank one.
        const QByteArray page = pages_.at(i);
        if (page.isEmpty())
            throw unreadablePage(i);
        s << page;
    }
    // The band count is written even when it is 0: load takes the first count after the pages as
    // bands, so without it the charts would be read as bands.
    s << quint32(dataBands_.size());
    for (const PreparedDataBand& b : dataBands_)
        s << b.name << b.sheet;
    s << quint32(charts_.size());
    for (const ReportChart& c : charts_)
        s << c;
    // The stream's status is not looked at while writing; a failed write is raised here.
    out.commitOrThrow();
}

// Everything is read into a separate report that replaces this one only at the end, so a file that
// fails to load leaves the current contents untouched.
void PreparedReport::load(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw EInOutError(readFailure(path));
    const Exception bad(
        QStringLiteral("El archivo \"%1\" no es un reporte preparado válido").arg(shown(path)));
    QDataStream s(&f);
    setUp(s);
    quint32 magic = 0;
    quint16 version = 0;
    s >> magic >> version;
    // Asked before the magic number, because a disk error leaves that at 0 and would be reported
    // as an invalid file.
    if (f.error() == QFileDevice::ReadError)
        throw EInOutError(readFailure(path));
    if (magic != kMagic || version != kVersion)
        throw bad;
    PreparedReport r;
    float w = 0, h = 0;
    s >> w >> h >> r.title_ >> r.allowEdit_;
    r.pageSize_ = QSizeF(w, h);
    quint32 n = 0;
    s >> n;
    for (quint32 i = 0; i < n && s.status() == QDataStream::Ok && n < 65536; ++i) {
        PreparedFont ft;
        s >> ft.family >> ft.size >> ft.bold >> ft.italic >> ft.underline;
        r.fonts_.push_back(ft);
    }
    s >> n;
    // The loop ends at the first failed read, however large the count. The entry added by that
    // read does no harm, as the final check then discards the whole report.
    for (quint32 i = 0; i < n && s.status() == QDataStream::Ok; ++i) {
        QByteArray p;
        s >> p;
        r.pictures_.push_back(p);
    }
    s >> n;
    for (quint32 i = 0; i < n && s.status() == QDataStream::Ok && n < 65536; ++i) {
        QString nf;
        s >> nf;
        r.numberFormats_.push_back(nf);
    }
    s >> n;
    for (quint32 i = 0; i < n && s.status() == QDataStream::Ok; ++i) {
        PreparedOutlineEntry e;
        qint32 level = 0, page = 0;
        s >> e.text >> level >> page >> e.y;
        e.level = level;
        e.page = page;
        r.outline_.append(e);
    }
    s >> n;
    for (quint32 i = 0; i < n && s.status() == QDataStream::Ok; ++i) {
        QByteArray p;
        s >> p;
        // Each page is decoded once just to check it, and the original bytes are stored, so a
        // damaged page is refused on opening and not when it is shown. After a failed read the
        // check is skipped, leaving the tests at the end to tell a disk error from a bad file.
        PreparedPage check;
        if (s.status() == QDataStream::Ok && !decodePage(p, check))
            throw bad;
        r.pages_.append(p);
    }
    // A file may end right after its pages, or after the bands below; the tables it lacks then
    // stay empty.
    if (s.status() == QDataStream::Ok && !s.atEnd()) {
        s >> n;
        for (quint32 i = 0; i < n && s.status() == QDataStream::Ok && n < 65536; ++i) {
            PreparedDataBand b;
            s >> b.name >> b.sheet;
            r.dataBands_.push_back(b);
        }
    }
    if (s.status() == QDataStream::Ok && !s.atEnd()) {
        s >> n;
        for (quint32 i = 0; i < n && s.status() == QDataStream::Ok && n < 65536; ++i) {
            ReportChart c;
            s >> c;
            r.charts_.push_back(std::move(c));
        }
    }
    // Comes before the status test because a disk error spoils the status too, and the user should
    // be told about the disk.
    if (f.error() == QFileDevice::ReadError)
        throw EInOutError(readFailure(path));
    if (s.status() != QDataStream::Ok || w <= 0 || h <= 0)
        throw bad;
    *this = std::move(r);
}

// Takes the texts in display list order without sorting them by position.
QString preparedPageText(const PreparedPage& page)
{
    QString out;
    float lastY = -1;
    for (const PreparedItem& it : page.items) {
        if (it.kind != PreparedKind::Text)
            continue;
        // Compared with the text just before, not with the start of the line: heights 100, 100.4
        // and 100.8 form one line joined by spaces, and 112 starts a new one. Nothing is put
        // before the first text.
        if (!out.isEmpty())
            out += (qAbs(it.y - lastY) < 0.5f) ? QStringLiteral(" ") : QStringLiteral("\n");
        out += it.text;
        lastY = it.y;
    }
    return out;
}
