// Export of a prepared report to an Excel workbook through libxlsxwriter, with two sheets.
//
// "Reporte" keeps the printed look: the columns come from the left and right edges of every
// printed object over all pages (edges closer than 2 points are one edge); the rows from the
// tops of the printed lines of each page, each row as high as the distance to the next (and
// never lower than its text), so empty space stays as empty rows. A text covering several
// columns is a merged cell; a value printed from a number is written as a number with the
// display pattern turned into an Excel format; filled rectangles colour the cells they cover;
// pictures are placed as PNG images; a page break follows every page (Excel keeps at most
// 1023). It prints on the report's paper and orientation, one page wide.
//
// The data sheets give the rows of the data bands as plain tables for sorting and filtering, one
// sheet per data band ("Datos" for the first that prints, unless the template names it): one row
// per printing of the band, first the values of the groups open around it, then one column per
// place where its values print (labels left out), captions taken whole from the texts printed
// above the first data row, numbers as numbers, and each value whole even where its box cut it
// in print.
//
// In both kinds of sheet a value printed from a date is a date: its days as a number with the
// printed pattern turned into a date format (dates before 1 March 1900 stay texts: there the
// spreadsheet's count of days differs).
//
// A chart is a spreadsheet chart over a sheet of its own ("Gráfico") that holds its categories
// and values: columns for its bar series, lines for the others (on a right-hand axis when it has
// one), so that the spreadsheet's chart follows an edited cell.
//
// The workbook names this system as its application: libxlsxwriter builds it in a private
// temporary folder, and a copy with this system's application part is made in memory and
// written through the one output file (the only file written beside the target).
#include "platform/core/exceptions.h"
#include "platform/core/formatsettings.h"
#include "platform/os/outputfile.h"
#include "platform/report/reportchart.h"
#include "platform/report/reportexport.h"
#include "platform/report/textlayout.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QImage>
#include <QTemporaryDir>

#include <xlsxwriter.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <minizip/unzip.h>
#include <minizip/zip.h>

namespace {

struct Cell
{
    QString text;
    bool isNumber = false;
    bool isDate = false; // number: days since 30/12/1899, numberFormat: its date pattern
    double number = 0;
    int font = -1;
    int numberFormat = 0;
    int hAlign = 0;
    int lastCol = 0;
    QRgb fill = 0;
    int borders = 0; // 1 top, 2 bottom: from lines and rectangle edges
    QRgb borderColor = 0;
};

std::vector<double> mergedEdges(std::vector<double> v, double tol)
{
    std::sort(v.begin(), v.end());
    std::vector<double> out;
    for (double x : v) {
        if (out.empty() || x - out.back() > tol)
            out.push_back(x);
    }
    return out;
}

int slot(const std::vector<double>& edges, double x)
{
    // index of the edge nearest to x at or below it (with tolerance)
    auto it = std::upper_bound(edges.begin(), edges.end(), x + 2.0);
    return std::max(0, int(it - edges.begin()) - 1);
}

// Column width in libxlsxwriter's character units for a width in points: it adds 5 pixels of
// padding to 7 pixels per character (and takes widths under one character as 12 pixels each).
double columnWidth(double points)
{
    const double px = points * 96.0 / 72.0;
    return px <= 12.0 ? std::max(0.1, px / 12.0) : (px - 5.0) / 7.0;
}

// Excel's paper code for a page size in points (0: the printer's default).
int paperCode(QSizeF pt)
{
    const double w = std::min(pt.width(), pt.height()), h = std::max(pt.width(), pt.height());
    auto near = [&](double a, double b) { return std::abs(w - a) < 3 && std::abs(h - b) < 3; };
    if (near(612, 792))
        return 1; // Letter
    if (near(612, 1008))
        return 5; // Legal
    if (near(595.3, 841.9))
        return 9; // A4
    if (near(419.5, 595.3))
        return 11; // A5
    return 0;
}

// A growing byte array as minizip's output file; minizip seeks back to fill in the sizes of
// each entry it has written, so the array is written at a position like a file.
struct MemoryZip
{
    QByteArray bytes;
    qint64 pos = 0;
    bool failed = false;
};

voidpf ZCALLBACK memoryOpen(voidpf opaque, const void*, int)
{
    return opaque;
}

uLong ZCALLBACK memoryRead(voidpf, voidpf, void*, uLong)
{
    return 0;
}

uLong ZCALLBACK memoryWrite(voidpf, voidpf stream, const void* data, uLong size)
{
    auto* m = static_cast<MemoryZip*>(stream);
    const qint64 end = m->pos + qint64(size);
    if (end > m->bytes.size())
        m->bytes.resize(end);
    std::memcpy(m->bytes.data() + m->pos, data, size);
    m->pos = end;
    return size;
}

ZPOS64_T ZCALLBACK memoryTell(voidpf, voidpf stream)
{
    return ZPOS64_T(static_cast<MemoryZip*>(stream)->pos);
}

long ZCALLBACK memorySeek(voidpf, voidpf stream, ZPOS64_T offset, int origin)
{
    auto* m = static_cast<MemoryZip*>(stream);
    const qint64 base = origin == ZLIB_FILEFUNC_SEEK_CUR   ? m->pos
                        : origin == ZLIB_FILEFUNC_SEEK_END ? m->bytes.size()
                                                           : 0;
    const qint64 to = base + qint64(offset);
    if (to < 0 || to > m->bytes.size()) {
        m->failed = true;
        return -1;
    }
    m->pos = to;
    return 0;
}

int ZCALLBACK memoryClose(voidpf, voidpf)
{
    return 0;
}

int ZCALLBACK memoryError(voidpf, voidpf stream)
{
    return static_cast<MemoryZip*>(stream)->failed ? 1 : 0;
}

// The bytes of a closed workbook with some of its parts rewritten (its extended properties, so
// that it names this system as its application, and the charts' own drawing); the other parts
// are copied as they are (raw, without recompressing). Empty when the workbook cannot be read
// back.
QByteArray withParts(const QByteArray& from, const QHash<QByteArray, QByteArray>& parts)
{
    unzFile in = unzOpen(from.constData());
    if (!in)
        return {};
    MemoryZip memory;
    zlib_filefunc64_def io{memoryOpen, memoryRead,  memoryWrite, memoryTell,
                           memorySeek, memoryClose, memoryError, &memory};
    zipFile out = zipOpen2_64("", APPEND_STATUS_CREATE, nullptr, &io);
    if (!out) {
        unzClose(in);
        return {};
    }
    bool ok = unzGoToFirstFile(in) == UNZ_OK;
    std::vector<char> buf(1 << 16);
    while (ok) {
        char name[512];
        unz_file_info info;
        ok = unzGetCurrentFileInfo(in, &info, name, sizeof name, nullptr, 0, nullptr, 0) == UNZ_OK;
        if (!ok)
            break;
        zip_fileinfo zi{};
        zi.dosDate = info.dosDate;
        const auto part = parts.constFind(QByteArray(name));
        if (part != parts.constEnd()) {
            const QByteArray& bytes = part.value();
            ok = zipOpenNewFileInZip(out, name, &zi, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                     Z_DEFAULT_COMPRESSION) == ZIP_OK &&
                 zipWriteInFileInZip(out, bytes.constData(), unsigned(bytes.size())) == ZIP_OK &&
                 zipCloseFileInZip(out) == ZIP_OK;
        } else {
            int method = 0, level = 0;
            ok = unzOpenCurrentFile2(in, &method, &level, 1) == UNZ_OK &&
                 zipOpenNewFileInZip2(out, name, &zi, nullptr, 0, nullptr, 0, nullptr, method,
                                      level, 1) == ZIP_OK;
            while (ok) {
                const int n = unzReadCurrentFile(in, buf.data(), unsigned(buf.size()));
                if (n < 0)
                    ok = false;
                if (n <= 0)
                    break;
                ok = zipWriteInFileInZip(out, buf.data(), unsigned(n)) == ZIP_OK;
            }
            ok = unzCloseCurrentFile(in) == UNZ_OK && ok;
            ok = zipCloseFileInZipRaw(out, info.uncompressed_size, info.crc) == ZIP_OK && ok;
        }
        if (!ok)
            break;
        const int next = unzGoToNextFile(in);
        if (next == UNZ_END_OF_LIST_OF_FILE)
            break;
        ok = next == UNZ_OK;
    }
    unzClose(in);
    ok = zipClose(out, nullptr) == ZIP_OK && ok && !memory.failed;
    return ok ? memory.bytes : QByteArray();
}

// Why libxlsxwriter could not build the workbook in its temporary folder, as the whole message.
[[noreturn]] void workbookFailure(const QString& path, lxw_error rc, const QString& folder)
{
    if (rc == LXW_ERROR_MEMORY_MALLOC_FAILED)
        throw EOutOfMemory();
    const QString lead =
        QStringLiteral("No se pudo crear el archivo %1: ").arg(QDir::toNativeSeparators(path));
    switch (rc) {
    case LXW_ERROR_CREATING_XLSX_FILE:
    case LXW_ERROR_CREATING_TMPFILE:
    case LXW_ERROR_READING_TMPFILE:
    case LXW_ERROR_ZIP_FILE_OPERATION:
    case LXW_ERROR_ZIP_FILE_ADD:
    case LXW_ERROR_ZIP_CLOSE:
        throw EInOutError(lead + QStringLiteral("falló la escritura del libro en la carpeta "
                                                "temporal %1. Libere espacio en ese disco e "
                                                "intente de nuevo")
                                     .arg(QDir::toNativeSeparators(folder)));
    default:
        throw Exception(lead + QStringLiteral("la biblioteca de Excel no pudo armar el libro "
                                              "(código %1). Informe el caso al administrador")
                                   .arg(int(rc)));
    }
}

struct WorkbookFree
{
    void operator()(lxw_workbook* wb) const { lxw_workbook_free(wb); }
};

QByteArray appXml(int sheets, const QStringList& names)
{
    QByteArray titles;
    for (const QString& n : names)
        titles += "<vt:lpstr>" + n.toHtmlEscaped().toUtf8() + "</vt:lpstr>";
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
           "<Properties xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/"
           "extended-properties\" xmlns:vt=\"http://schemas.openxmlformats.org/officeDocument/"
           "2006/docPropsVTypes\"><Application>Zentar</Application><DocSecurity>0</DocSecurity>"
           "<ScaleCrop>false</ScaleCrop><HeadingPairs><vt:vector size=\"2\" baseType=\"variant\">"
           "<vt:variant><vt:lpstr>Hojas de c\xc3\xa1lculo</vt:lpstr></vt:variant><vt:variant>"
           "<vt:i4>" +
           QByteArray::number(sheets) +
           "</vt:i4></vt:variant></vt:vector></HeadingPairs><TitlesOfParts><vt:vector size=\"" +
           QByteArray::number(names.size()) + "\" baseType=\"lpstr\">" + titles +
           "</vt:vector></TitlesOfParts><LinksUpToDate>false</LinksUpToDate><SharedDoc>false"
           "</SharedDoc><HyperlinksChanged>false</HyperlinksChanged><AppVersion>1.0</AppVersion>"
           "</Properties>";
}

// One printed text object of a page: its runs in print order (lines joined by a blank), or its
// whole value when its box cut it.
struct PrintedText
{
    const PreparedItem* item; // the object's first run, which carries its marks
    float top, bottom;        // of its first and last printed line
    QString text;
    bool whole; // the text is the object's whole value
};

std::vector<PrintedText> printedTexts(const PreparedPage& page)
{
    std::vector<PrintedText> out;
    for (const PreparedItem& it : page.items) {
        if (it.kind != PreparedKind::Text)
            continue;
        if (!out.empty() && it.group && out.back().item->group == it.group) {
            PrintedText& o = out.back();
            if (!o.whole) {
                if (it.y > o.bottom + 0.5f)
                    o.text += QLatin1Char(' ');
                o.text += it.text;
            }
            o.bottom = std::max(o.bottom, it.y);
            continue;
        }
        const bool whole = !it.value.isEmpty();
        out.push_back({&it, it.y, it.y, whole ? it.value : it.text, whole});
    }
    return out;
}

// A date as a spreadsheet keeps it: the same count of days from 30/12/1899 from 1 March 1900 on
// (before that the spreadsheet counts a 29 February 1900 that never was, so earlier dates stay
// texts).
bool spreadsheetDate(double days)
{
    return days >= 61 && days < 2958466; // up to 31/12/9999
}

// The data sheets: the rows of each data band as a plain table for sorting and filtering, one
// sheet per data band. Rows of different bands are never mixed: a report that prints its detail
// and then a summary of the same columns (the company-wide totals after the groups) would
// otherwise give every column twice its total and label the summary's rows with the last
// group's values; its own sheet keeps the detail summing to the report's totals and the summary
// apart, where a marker column would leave a plain sum of a column wrong.
class DataTables
{
public:
    void addPage(const PreparedPage& page);
    // Adds the sheets (at least one, "Datos", when no data band printed) and answers their
    // names in order.
    QStringList write(lxw_workbook* wb, const PreparedReport& report,
                      std::vector<QByteArray>& keep) const;

private:
    struct Cell
    {
        float y;
        quint32 object;
        float boxX, boxW;
        QString text;
        bool whole, isNumber, isDate;
        double number;
        int numberFormat;
    };
    struct Caption
    {
        float boxX, boxW, y;
        QString text;
    };
    struct Table
    {
        std::uint16_t band = 0;
        std::vector<std::vector<Cell>> rows;
        // The groups each row belongs to: the values their headers print, outer first.
        std::vector<std::vector<QString>> groups;
        QHash<quint32, std::size_t> rowIndex;
        std::vector<Caption> captions, rowLabels; // above the data; inside the first row
        bool captionsTaken = false;
        quint32 firstRow = 0;
    };
    std::size_t tableOf(std::uint16_t band);
    void writeTable(lxw_workbook* wb, lxw_worksheet* sheet, const PreparedReport& report,
                    const Table& t, std::vector<QByteArray>& keep) const;

    std::vector<Table> tables_; // in the order their first rows printed
    std::vector<QString> groupCaption_, groupValue_;
    QString headerLabel_;
    std::uint8_t lastLevel_ = 0;
};

std::size_t DataTables::tableOf(std::uint16_t band)
{
    for (std::size_t i = 0; i < tables_.size(); ++i) {
        if (tables_[i].band == band)
            return i;
    }
    tables_.emplace_back();
    tables_.back().band = band;
    return tables_.size() - 1;
}

void DataTables::addPage(const PreparedPage& page)
{
    const std::vector<PrintedText> texts = printedTexts(page);
    std::map<std::size_t, float> firstY; // per table, the top of its first value on the page
    for (const PrintedText& o : texts) {
        const PreparedItem& it = *o.item;
        if (it.groupLevel > 0) {
            const std::size_t level = it.groupLevel;
            if (groupCaption_.size() < level)
                groupCaption_.resize(level);
            if (lastLevel_ != it.groupLevel) { // a new printing of the header
                groupValue_.resize(level);
                groupValue_[level - 1].clear();
                headerLabel_.clear();
            }
            if (it.label) {
                headerLabel_ += (headerLabel_.isEmpty() ? QString() : QStringLiteral(" ")) + o.text;
            } else {
                QString& v = groupValue_[level - 1];
                v += (v.isEmpty() ? QString() : QStringLiteral(" ")) + o.text;
            }
            if (groupCaption_[level - 1].isEmpty() && !headerLabel_.isEmpty())
                groupCaption_[level - 1] = headerLabel_;
            lastLevel_ = it.groupLevel;
            continue;
        }
        lastLevel_ = 0;
        if (!it.dataRow)
            continue;
        const std::size_t ti = tableOf(it.dataBand);
        Table& t = tables_[ti];
        if (!t.firstRow)
            t.firstRow = it.dataRow;
        if (it.label) {
            if (it.dataRow == t.firstRow)
                t.rowLabels.push_back({it.boxX, it.boxW, o.top, o.text});
            continue;
        }
        auto fy = firstY.find(ti);
        if (fy == firstY.end())
            firstY.emplace(ti, o.top);
        else
            fy->second = std::min(fy->second, o.top);
        auto found = t.rowIndex.constFind(it.dataRow);
        if (found == t.rowIndex.constEnd()) {
            found = t.rowIndex.insert(it.dataRow, t.rows.size());
            t.rows.emplace_back();
            // Only the groups open around the row (none for a band printed after the groups
            // closed); a page of a report written before the depth was kept gives them all.
            std::vector<QString> groups = groupValue_;
            if (it.dataBand)
                groups.resize(std::min<std::size_t>(groups.size(), it.groupDepth));
            t.groups.push_back(std::move(groups));
        }
        t.rows[found.value()].push_back({o.top, it.group, it.boxX, it.boxW, o.text, o.whole,
                                         it.isNumber, it.isDate, it.number, it.numberFormat});
    }
    for (const auto& [ti, y] : firstY) {
        Table& t = tables_[ti];
        if (t.captionsTaken)
            continue;
        t.captionsTaken = true;
        for (const PrintedText& o : texts) {
            if (o.item->label && !o.item->dataRow && o.top < y)
                t.captions.push_back({o.item->boxX, o.item->boxW, o.bottom, o.text});
        }
    }
}

QStringList DataTables::write(lxw_workbook* wb, const PreparedReport& report,
                              std::vector<QByteArray>& keep) const
{
    // Names: the band's own sheet, else "Datos", "Datos 2", ... in print order; unique
    // without case, and never the report's sheet.
    QStringList names{QStringLiteral("Reporte")};
    auto taken = [&](const QString& n) {
        for (const QString& other : std::as_const(names)) {
            if (other.compare(n, Qt::CaseInsensitive) == 0)
                return true;
        }
        return false;
    };
    int unnamed = 0;
    QStringList sheets;
    for (const Table& t : tables_) {
        QString name;
        if (t.band >= 1 && std::size_t(t.band) <= report.dataBands().size())
            name = report.dataBands()[std::size_t(t.band) - 1].sheet;
        if (name.isEmpty())
            name =
                ++unnamed == 1 ? QStringLiteral("Datos") : QStringLiteral("Datos %1").arg(unnamed);
        const QString base = name.left(27);
        for (int n = 2; taken(name); ++n)
            name = QStringLiteral("%1 (%2)").arg(base).arg(n);
        names << name;
        sheets << name;
    }
    if (tables_.empty())
        sheets << QStringLiteral("Datos");
    for (qsizetype i = 0; i < sheets.size(); ++i) {
        keep.push_back(sheets[i].toUtf8());
        lxw_worksheet* sheet = workbook_add_worksheet(wb, keep.back().constData());
        if (!sheet)
            throw Exception(QStringLiteral("La biblioteca de Excel no pudo agregar la hoja \"%1\". "
                                           "Informe el caso al administrador")
                                .arg(sheets[i]));
        if (std::size_t(i) < tables_.size())
            writeTable(wb, sheet, report, tables_[std::size_t(i)], keep);
        worksheet_set_landscape(sheet);
        worksheet_fit_to_pages(sheet, 1, 0);
    }
    return sheets;
}

// A data band may print on several lines; its columns are the places where values print, line
// by line, left to right. A value keeps the line its object starts on.
void DataTables::writeTable(lxw_workbook* wb, lxw_worksheet* data, const PreparedReport& report,
                            const Table& t, std::vector<QByteArray>& keep) const
{
    const auto& dataRows = t.rows;
    auto rowTop = [](const std::vector<Cell>& row) {
        float top = row.empty() ? 0.0f : row.front().y;
        for (const Cell& c : row)
            top = std::min(top, c.y);
        return top;
    };
    std::vector<std::vector<double>> cellLine(dataRows.size());
    std::vector<double> lineYs;
    for (std::size_t r = 0; r < dataRows.size(); ++r) {
        const float top = rowTop(dataRows[r]);
        QHash<quint32, float> objectTop;
        for (const Cell& c : dataRows[r]) {
            auto it = objectTop.find(c.object);
            if (it == objectTop.end() || c.y < it.value())
                objectTop[c.object] = c.y;
        }
        for (const Cell& c : dataRows[r]) {
            const double rel = double(objectTop.value(c.object, c.y) - top);
            cellLine[r].push_back(rel);
            lineYs.push_back(rel);
        }
    }
    const std::vector<double> lines = mergedEdges(lineYs, 2.0);
    std::vector<std::vector<double>> lineXs(lines.size());
    for (std::size_t r = 0; r < dataRows.size(); ++r) {
        for (std::size_t i = 0; i < dataRows[r].size(); ++i)
            lineXs[std::size_t(slot(lines, cellLine[r][i]))].push_back(dataRows[r][i].boxX);
    }
    std::vector<std::vector<double>> lineCols(lines.size());
    std::vector<int> lineOffset(lines.size(), 0);
    std::vector<std::pair<int, std::size_t>> dataCols; // (line, index of the place on it)
    for (std::size_t l = 0; l < lines.size(); ++l) {
        lineCols[l] = mergedEdges(lineXs[l], 2.0);
        lineOffset[l] = int(dataCols.size());
        for (std::size_t c = 0; c < lineCols[l].size(); ++c)
            dataCols.push_back({int(l), c});
    }
    if (dataCols.empty())
        return;
    auto columnOf = [&](double rel, double x) {
        const std::size_t l = std::size_t(slot(lines, rel));
        return lineOffset[l] + slot(lineCols[l], x);
    };
    // Group columns come first, as many as the deepest row has; a header printed as one text
    // "NAME : value" gives both.
    std::size_t lead = 0;
    for (const auto& g : t.groups)
        lead = std::max(lead, g.size());
    std::vector<QString> groupCaptions(lead);
    for (std::size_t g = 0; g < lead && g < groupCaption_.size(); ++g) {
        QString cap = groupCaption_[g];
        cap.remove(QLatin1Char(':'));
        groupCaptions[g] = cap.trimmed();
    }
    std::vector<std::vector<QString>> dataGroups = t.groups;
    for (auto& values : dataGroups) {
        values.resize(lead);
        for (std::size_t g = 0; g < values.size(); ++g) {
            const qsizetype colon = values[g].indexOf(QLatin1Char(':'));
            const bool captioned = g < groupCaption_.size() && !groupCaption_[g].isEmpty();
            if (!captioned && colon > 0) {
                if (groupCaptions[g].isEmpty())
                    groupCaptions[g] = values[g].left(colon).trimmed();
                values[g] = values[g].mid(colon + 1).trimmed();
            }
        }
    }
    // Caption of a column: on the first line, the nearest label above the data whose box
    // overlaps the box of the column's values and of no other column of that line (a wider
    // label is a title, such as the one over a summary); else (or on a later line) the nearest
    // label at the left of the value on the same line of the first data row. A label printed
    // on two lines is taken whole.
    std::vector<std::pair<float, float>> boxes(dataCols.size(), {0.0f, 0.0f});
    for (std::size_t r = 0; r < dataRows.size(); ++r) {
        for (std::size_t i = 0; i < dataRows[r].size(); ++i) {
            const Cell& c = dataRows[r][i];
            auto& b = boxes[std::size_t(columnOf(cellLine[r][i], c.boxX))];
            if (b.second <= 0)
                b = {c.boxX, c.boxW};
        }
    }
    auto overlap = [](const Caption& cap, const std::pair<float, float>& box) {
        return std::min(cap.boxX + cap.boxW, box.first + box.second) -
               std::max(cap.boxX, box.first);
    };
    auto columnsUnder = [&](const Caption& cap) {
        int n = 0;
        for (std::size_t c = 0; c < dataCols.size(); ++c) {
            if (dataCols[c].first == 0 && overlap(cap, boxes[c]) > 1.0f)
                ++n;
        }
        return n;
    };
    const float firstTop = dataRows.empty() ? 0.0f : rowTop(dataRows.front());
    lxw_format* head = workbook_add_format(wb);
    format_set_bold(head);
    format_set_bottom(head, LXW_BORDER_THIN);
    std::vector<double> widths(lead + dataCols.size(), 8.0);
    for (std::size_t g = 0; g < lead; ++g) {
        const QString caption =
            groupCaptions[g].isEmpty() ? QStringLiteral("Grupo %1").arg(g + 1) : groupCaptions[g];
        widths[g] = std::max(widths[g], double(caption.size()) + 3); // bold
        worksheet_write_string(data, 0, lxw_col_t(g), caption.toUtf8().constData(), head);
    }
    for (std::size_t c = 0; c < dataCols.size(); ++c) {
        const Caption* best = nullptr;
        if (dataCols[c].first == 0) {
            for (const Caption& cap : t.captions) {
                const int under = columnsUnder(cap);
                if (overlap(cap, boxes[c]) > (under == 0 ? 0.0f : 1.0f) && under <= 1 &&
                    (!best || cap.y > best->y))
                    best = &cap;
            }
        }
        if (!best) {
            for (const Caption& cap : t.rowLabels) {
                const std::size_t l = std::size_t(slot(lines, double(cap.y - firstTop)));
                if (int(l) == dataCols[c].first && cap.boxX + cap.boxW <= boxes[c].first + 2 &&
                    (!best || cap.boxX > best->boxX))
                    best = &cap;
            }
        }
        QString caption = best ? best->text.trimmed() : QStringLiteral("Columna %1").arg(c + 1);
        if (caption.endsWith(QLatin1Char(':')))
            caption = caption.chopped(1).trimmed();
        widths[lead + c] = std::max(widths[lead + c], double(caption.size()) + 3); // bold
        worksheet_write_string(data, 0, lxw_col_t(lead + c), caption.toUtf8().constData(), head);
    }
    QHash<int, lxw_format*> numberFormats, dateFormats;
    for (std::size_t r = 0; r < dataRows.size() && r + 1 < 1048576; ++r) {
        std::map<int, Cell> byCol;
        for (std::size_t i = 0; i < dataRows[r].size(); ++i) {
            const Cell& c = dataRows[r][i];
            const int col = columnOf(cellLine[r][i], c.boxX);
            auto it = byCol.find(col);
            if (it == byCol.end()) {
                byCol.emplace(col, c);
            } else if (it->second.whole) {
                // the whole value is already there
            } else if (c.whole) {
                it->second = c;
            } else {
                it->second.text += QLatin1Char(' ') + c.text; // a value continued on a page
                it->second.isNumber = it->second.isDate = false;
            }
        }
        const lxw_row_t row = lxw_row_t(r + 1);
        for (std::size_t g = 0; g < lead; ++g) {
            const QString& v = dataGroups[r][g];
            if (!v.isEmpty())
                worksheet_write_string(data, row, lxw_col_t(g), v.toUtf8().constData(), nullptr);
            widths[g] = std::min(60.0, std::max(widths[g], double(v.size()) + 2));
        }
        for (const auto& [key, c] : byCol) {
            const lxw_col_t col = lxw_col_t(lead + std::size_t(key));
            if (c.isNumber) {
                lxw_format*& f = numberFormats[c.numberFormat];
                if (!f) {
                    f = workbook_add_format(wb);
                    keep.push_back(excelNumberFormat(report.numberFormat(c.numberFormat)).toUtf8());
                    format_set_num_format(f, keep.back().constData());
                }
                worksheet_write_number(data, row, col, c.number, f);
            } else if (c.isDate && spreadsheetDate(c.number)) {
                lxw_format*& f = dateFormats[c.numberFormat];
                if (!f) {
                    f = workbook_add_format(wb);
                    keep.push_back(excelDateFormat(report.numberFormat(c.numberFormat)).toUtf8());
                    format_set_num_format(f, keep.back().constData());
                    format_set_align(f, LXW_ALIGN_LEFT);
                }
                worksheet_write_number(data, row, col, c.number, f);
            } else {
                worksheet_write_string(data, row, col, c.text.toUtf8().constData(), nullptr);
            }
            widths[col] = std::min(60.0, std::max(widths[col], double(c.text.size()) + 2));
        }
    }
    for (std::size_t c = 0; c < widths.size(); ++c)
        worksheet_set_column(data, lxw_col_t(c), lxw_col_t(c), widths[c], nullptr);
    worksheet_freeze_panes(data, 1, 0);
    worksheet_autofilter(data, 0, 0, lxw_row_t(std::min<std::size_t>(dataRows.size(), 1048575)),
                         lxw_col_t(widths.size() - 1));
}

} // namespace

QString excelNumberFormat(const QString& pattern)
{
    QString p = pattern;
    if (p.endsWith(QLatin1Char('.')))
        p.chop(1);
    return p.isEmpty() ? QStringLiteral("General") : p;
}

namespace {

// The date pattern as spreadsheet codes, appended to `out`; short and long forms (ddddd, c, t,
// tt) are taken from the settings, one level deep.
void appendDateCodes(QString& out, const QString& pattern, const TFormatSettings& fs, int depth)
{
    // A character the spreadsheet shows as it is; any other is escaped.
    auto literal = [&](QChar c) {
        if (QStringLiteral(" -,.()").contains(c))
            out += c;
        else
            out += QLatin1Char('\\') + c;
    };
    auto expand = [&](const QString& p) {
        if (depth < 2)
            appendDateCodes(out, p, fs, depth + 1);
    };
    const qsizetype n = pattern.size();
    for (qsizetype i = 0; i < n;) {
        const QChar ch = pattern[i];
        const QChar lower = ch.toLower();
        if (ch == QLatin1Char('"') || ch == QLatin1Char('\'')) {
            qsizetype end = pattern.indexOf(ch, i + 1);
            if (end < 0)
                end = n;
            for (qsizetype k = i + 1; k < end; ++k)
                literal(pattern[k]);
            i = end + 1;
            continue;
        }
        if (lower == QLatin1Char('a')) {
            const QString rest = pattern.mid(i).toLower();
            if (rest.startsWith(QLatin1String("am/pm"))) {
                out += QStringLiteral("AM/PM");
                i += 5;
            } else if (rest.startsWith(QLatin1String("ampm"))) {
                out += QStringLiteral("AM/PM");
                i += 4;
            } else if (rest.startsWith(QLatin1String("a/p"))) {
                out += QStringLiteral("A/P");
                i += 3;
            } else {
                literal(ch);
                ++i;
            }
            continue;
        }
        qsizetype run = 1;
        while (i + run < n && pattern[i + run].toLower() == lower)
            ++run;
        const char c = char(lower.unicode() < 128 ? lower.unicode() : 0);
        switch (c) {
        case 'd':
            if (run <= 4)
                out += QString(run, QLatin1Char('d'));
            else
                expand(run == 5 ? fs.ShortDateFormat : fs.LongDateFormat);
            break;
        case 'm':
            out += QString(std::min<qsizetype>(run, 4), QLatin1Char('m'));
            break;
        case 'y':
            out += run <= 2 ? QStringLiteral("yy") : QStringLiteral("yyyy");
            break;
        case 'h':
            out += run == 1 ? QStringLiteral("h") : QStringLiteral("hh");
            break;
        case 'n': // minutes: m right after the hours
            out += run == 1 ? QStringLiteral("m") : QStringLiteral("mm");
            break;
        case 's':
            out += run == 1 ? QStringLiteral("s") : QStringLiteral("ss");
            break;
        case 'z':
            if (out.endsWith(QLatin1Char('.')))
                out += QString(std::min<qsizetype>(run, 3), QLatin1Char('0'));
            else
                for (qsizetype k = 0; k < run; ++k)
                    literal(ch);
            break;
        case 'c':
            expand(fs.ShortDateFormat);
            out += QLatin1Char(' ');
            expand(fs.LongTimeFormat);
            break;
        case 't':
            expand(run == 1 ? fs.ShortTimeFormat : fs.LongTimeFormat);
            break;
        case '/':
            for (qsizetype k = 0; k < run; ++k) {
                if (fs.DateSeparator == QLatin1Char('/'))
                    out += QLatin1Char('/');
                else
                    literal(fs.DateSeparator);
            }
            break;
        case ':':
            for (qsizetype k = 0; k < run; ++k) {
                if (fs.TimeSeparator == QLatin1Char(':'))
                    out += QLatin1Char(':');
                else
                    literal(fs.TimeSeparator);
            }
            break;
        default:
            for (qsizetype k = 0; k < run; ++k)
                literal(pattern[i + k]);
            break;
        }
        i += run;
    }
}

} // namespace

QString excelDateFormat(const QString& pattern)
{
    QString out;
    appendDateCodes(out, pattern.isEmpty() ? FormatSettings().ShortDateFormat : pattern,
                    FormatSettings(), 0);
    return out.isEmpty() ? QStringLiteral("dd/mm/yyyy") : out;
}

namespace {

// A chart of the report placed on the "Reporte" sheet, its values on a sheet of their own.
struct PlacedChart
{
    const ReportChart* chart;
    int row, col;
    double xOffset, yOffset, width, height; // pixels at 96 per inch
    QString sheet;
};

QByteArray xmlText(const QString& s)
{
    return s.toHtmlEscaped().toUtf8();
}

// A range of the chart's sheet as a formula: 'Sheet'!$C$2:$C$13.
QByteArray chartRange(const QString& sheet, int col, int firstRow, int lastRow)
{
    QString quoted = sheet;
    quoted.replace(QLatin1Char('\''), QStringLiteral("''"));
    const QChar letter = QLatin1Char(char('A' + col));
    QString f = QStringLiteral("'%1'!$%2$%3").arg(quoted).arg(letter).arg(firstRow + 1);
    if (lastRow != firstRow)
        f += QStringLiteral(":$%1$%2").arg(letter).arg(lastRow + 1);
    return xmlText(f);
}

// The chart's own DrawingML: clustered columns for the bar series, lines for the others (on a
// right-hand axis of their own when the chart has one), each series over the cells of its
// sheet with the values cached as the cells hold them, so that a reader shows the chart before
// it recalculates and follows an edited cell after.
QByteArray chartXml(const PlacedChart& p)
{
    const ReportChart& c = *p.chart;
    const int n = int(c.categories.size());
    QByteArray cats = "<c:cat><c:strRef><c:f>" + chartRange(p.sheet, 0, 1, n) +
                      "</c:f><c:strCache><c:ptCount val=\"" + QByteArray::number(n) + "\"/>";
    for (int i = 0; i < n; ++i)
        cats += "<c:pt idx=\"" + QByteArray::number(i) + "\"><c:v>" + xmlText(c.categories[i]) +
                "</c:v></c:pt>";
    cats += "</c:strCache></c:strRef></c:cat>";
    auto series = [&](std::size_t k) {
        const ReportChartSeries& s = c.series[k];
        const int col = int(k) + 1;
        const QByteArray rgb = QByteArray::number(s.color & 0xffffff, 16).rightJustified(6, '0');
        QByteArray x = "<c:ser><c:idx val=\"" + QByteArray::number(qulonglong(k)) +
                       "\"/><c:order val=\"" + QByteArray::number(qulonglong(k)) +
                       "\"/><c:tx><c:strRef><c:f>" + chartRange(p.sheet, col, 0, 0) +
                       "</c:f><c:strCache><c:ptCount val=\"1\"/><c:pt idx=\"0\"><c:v>" +
                       xmlText(s.title) + "</c:v></c:pt></c:strCache></c:strRef></c:tx>";
        if (s.line)
            x += "<c:spPr><a:ln w=\"28575\"><a:solidFill><a:srgbClr val=\"" + rgb +
                 "\"/></a:solidFill></a:ln></c:spPr><c:marker><c:symbol val=\"circle\"/>"
                 "<c:size val=\"5\"/><c:spPr><a:solidFill><a:srgbClr val=\"" +
                 rgb + "\"/></a:solidFill></c:spPr></c:marker>";
        else
            x += "<c:spPr><a:solidFill><a:srgbClr val=\"" + rgb +
                 "\"/></a:solidFill></c:spPr><c:invertIfNegative val=\"0\"/>";
        x += cats + "<c:val><c:numRef><c:f>" + chartRange(p.sheet, col, 1, n) +
             "</c:f><c:numCache><c:formatCode>General</c:formatCode><c:ptCount val=\"" +
             QByteArray::number(n) + "\"/>";
        for (int i = 0; i < n; ++i)
            x += "<c:pt idx=\"" + QByteArray::number(i) + "\"><c:v>" +
                 QByteArray::number(
                     std::size_t(i) < s.values.size() ? s.values[std::size_t(i)] : 0.0, 'g', 15) +
                 "</c:v></c:pt>";
        x += "</c:numCache></c:numRef></c:val>";
        if (s.line)
            x += "<c:smooth val=\"0\"/>";
        return x + "</c:ser>";
    };
    QByteArray bars, linesPrimary, linesSecondary;
    for (std::size_t k = 0; k < c.series.size(); ++k) {
        const ReportChartSeries& s = c.series[k];
        (!s.line ? bars : s.secondary ? linesSecondary : linesPrimary) += series(k);
    }
    const QByteArray ax1 = "<c:axId val=\"50010\"/><c:axId val=\"50020\"/>";
    const QByteArray ax2 = "<c:axId val=\"50030\"/><c:axId val=\"50040\"/>";
    QByteArray plot = "<c:plotArea><c:layout/>";
    if (!bars.isEmpty())
        plot += "<c:barChart><c:barDir val=\"col\"/><c:grouping val=\"clustered\"/>"
                "<c:varyColors val=\"0\"/>" +
                bars + "<c:gapWidth val=\"60\"/>" + ax1 + "</c:barChart>";
    if (!linesPrimary.isEmpty())
        plot += "<c:lineChart><c:grouping val=\"standard\"/><c:varyColors val=\"0\"/>" +
                linesPrimary + "<c:marker val=\"1\"/>" + ax1 + "</c:lineChart>";
    if (!linesSecondary.isEmpty())
        plot += "<c:lineChart><c:grouping val=\"standard\"/><c:varyColors val=\"0\"/>" +
                linesSecondary + "<c:marker val=\"1\"/>" + ax2 + "</c:lineChart>";
    auto catAx = [](const char* id, const char* cross, bool hidden) {
        return QByteArray("<c:catAx><c:axId val=\"") + id +
               "\"/><c:scaling><c:orientation val=\"minMax\"/></c:scaling><c:delete val=\"" +
               (hidden ? "1" : "0") +
               "\"/><c:axPos val=\"b\"/><c:numFmt formatCode=\"General\" sourceLinked=\"1\"/>"
               "<c:tickLblPos val=\"nextTo\"/><c:crossAx val=\"" +
               cross +
               "\"/><c:crosses val=\"autoZero\"/><c:auto val=\"1\"/><c:lblAlgn val=\"ctr\"/>"
               "<c:lblOffset val=\"100\"/></c:catAx>";
    };
    auto valAx = [](const char* id, const char* cross, bool right) {
        return QByteArray("<c:valAx><c:axId val=\"") + id +
               "\"/><c:scaling><c:orientation val=\"minMax\"/></c:scaling><c:delete val=\"0\"/>"
               "<c:axPos val=\"" +
               (right ? "r" : "l") + "\"/>" + (right ? "" : "<c:majorGridlines/>") +
               "<c:numFmt formatCode=\"#,##0\" sourceLinked=\"0\"/><c:tickLblPos "
               "val=\"nextTo\"/><c:crossAx val=\"" +
               cross + "\"/><c:crosses val=\"" + (right ? "max" : "autoZero") +
               "\"/><c:crossBetween val=\"between\"/></c:valAx>";
    };
    plot += catAx("50010", "50020", false) + valAx("50020", "50010", false);
    if (!linesSecondary.isEmpty())
        plot += catAx("50030", "50040", true) + valAx("50040", "50030", true);
    plot += "</c:plotArea>";
    QByteArray title;
    if (!c.title.isEmpty())
        title = "<c:title><c:tx><c:rich><a:bodyPr/><a:lstStyle/><a:p><a:pPr><a:defRPr sz=\"1100\" "
                "b=\"1\"/></a:pPr><a:r><a:rPr lang=\"es-ES\" sz=\"1100\" b=\"1\"/><a:t>" +
                xmlText(c.title) +
                "</a:t></a:r></a:p></c:rich></c:tx><c:overlay val=\"0\"/></c:title>"
                "<c:autoTitleDeleted val=\"0\"/>";
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
           "<c:chartSpace xmlns:c=\"http://schemas.openxmlformats.org/drawingml/2006/chart\" "
           "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
           "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
           "<c:lang val=\"es-ES\"/><c:chart>" +
           title + plot +
           "<c:legend><c:legendPos val=\"b\"/><c:overlay val=\"0\"/></c:legend>"
           "<c:plotVisOnly val=\"1\"/><c:dispBlanksAs val=\"gap\"/></c:chart></c:chartSpace>";
}

} // namespace

QStringList exportXlsx(const PreparedReport& report, const QString& path,
                       const ExportProgress& progress)
{
    const int total = report.pageCount();
    const auto& fonts = report.fonts();

    // Column edges over every page.
    std::vector<double> xs;
    for (int pi = 0; pi < total; ++pi) {
        const PreparedPage page = report.checkedPage(pi);
        for (const PreparedItem& it : page.items) {
            if (it.kind == PreparedKind::Text) {
                xs.push_back(it.boxX);
                xs.push_back(it.boxX + it.boxW);
            } else if (it.kind == PreparedKind::Picture || it.kind == PreparedKind::Chart) {
                xs.push_back(it.x);
            }
        }
    }
    xs.push_back(0);
    xs.push_back(report.pageSize().width());
    const std::vector<double> cols = mergedEdges(xs, 2.0);

    // The target is checked and its temporary made before the work; libxlsxwriter builds the
    // workbook in a private folder of its own (owner-only, removed at the end).
    OutputFile file(path);
    if (!file.open())
        throw EInOutError(file.errorString(), file.errorCode());
    QTemporaryDir scratch;
    if (!scratch.isValid())
        workbookFailure(path, LXW_ERROR_CREATING_TMPFILE, QDir::tempPath());
    const QByteArray scratchDir = QFile::encodeName(scratch.path());
    const QByteArray built = QFile::encodeName(scratch.filePath(QStringLiteral("libro.xlsx")));
    lxw_workbook_options options{};
    options.tmpdir = const_cast<char*>(scratchDir.constData());
    std::unique_ptr<lxw_workbook, WorkbookFree> book(workbook_new_opt(built.constData(), &options));
    if (!book)
        throw EOutOfMemory();
    lxw_workbook* const wb = book.get();
    const QByteArray title = report.title().toUtf8();
    lxw_doc_properties props{};
    props.title = const_cast<char*>(title.constData());
    props.author = const_cast<char*>("Zentar");
    props.company = const_cast<char*>("Zentar");
    workbook_set_properties(wb, &props);
    lxw_worksheet* ws = workbook_add_worksheet(wb, "Reporte");
    for (std::size_t c = 0; c + 1 < cols.size(); ++c)
        worksheet_set_column(ws, lxw_col_t(c), lxw_col_t(c), columnWidth(cols[c + 1] - cols[c]),
                             nullptr);
    // The report's own margins are in its first and last columns.
    worksheet_set_margins(ws, 0.2, 0.2, 0.2, 0.2);
    const QSizeF paper = report.pageSize();
    if (const int code = paperCode(paper))
        worksheet_set_paper(ws, std::uint8_t(code));
    if (paper.width() > paper.height())
        worksheet_set_landscape(ws);
    else
        worksheet_set_portrait(ws);
    worksheet_fit_to_pages(ws, 1, 0);

    DataTables tables;

    QHash<QString, lxw_format*> formats;
    std::vector<QByteArray> keep; // strings libxlsxwriter reads until closing
    auto format = [&](const Cell& c) -> lxw_format* {
        const QString key = QStringLiteral("%1|%2|%3|%4%5|%6|%7")
                                .arg(c.font)
                                .arg(c.hAlign)
                                .arg(c.fill)
                                .arg(c.isDate ? QStringLiteral("d") : QString())
                                .arg(c.isNumber || c.isDate ? c.numberFormat : -1)
                                .arg(c.borders)
                                .arg(c.borderColor);
        auto it = formats.find(key);
        if (it != formats.end())
            return it.value();
        lxw_format* f = workbook_add_format(wb);
        if (c.font >= 0 && std::size_t(c.font) < fonts.size()) {
            const PreparedFont& pf = fonts[std::size_t(c.font)];
            keep.push_back(reportFontFamily(pf.family).toUtf8());
            format_set_font_name(f, keep.back().constData());
            format_set_font_size(f, pf.size);
            if (pf.bold)
                format_set_bold(f);
            if (pf.italic)
                format_set_italic(f);
            if (pf.underline)
                format_set_underline(f, LXW_UNDERLINE_SINGLE);
        }
        format_set_align(f, c.hAlign == 1   ? LXW_ALIGN_CENTER
                            : c.hAlign == 2 ? LXW_ALIGN_RIGHT
                                            : LXW_ALIGN_LEFT);
        format_set_align(f, LXW_ALIGN_VERTICAL_TOP);
        if (c.isNumber || c.isDate) {
            const QString pattern = report.numberFormat(c.numberFormat);
            keep.push_back(
                (c.isDate ? excelDateFormat(pattern) : excelNumberFormat(pattern)).toUtf8());
            format_set_num_format(f, keep.back().constData());
        }
        if (qAlpha(c.fill)) {
            format_set_bg_color(f, lxw_color_t(c.fill & 0xffffff));
            format_set_pattern(f, LXW_PATTERN_SOLID);
        }
        if (c.borders & 1) {
            format_set_top(f, LXW_BORDER_THIN);
            format_set_top_color(f, lxw_color_t(c.borderColor & 0xffffff));
        }
        if (c.borders & 2) {
            format_set_bottom(f, LXW_BORDER_THIN);
            format_set_bottom_color(f, lxw_color_t(c.borderColor & 0xffffff));
        }
        formats.insert(key, f);
        return f;
    };

    std::vector<lxw_row_t> breaks;
    lxw_row_t rowBase = 0;
    std::vector<std::unique_ptr<QByteArray>> images;
    std::vector<PlacedChart> placed;
    for (int pi = 0; pi < total; ++pi) {
        const PreparedPage page = report.checkedPage(pi);
        std::vector<double> ys;
        for (const PreparedItem& it : page.items) {
            if (it.kind == PreparedKind::Text || it.kind == PreparedKind::Picture ||
                it.kind == PreparedKind::Chart)
                ys.push_back(it.y);
        }
        ys.push_back(0);
        const std::vector<double> rows = mergedEdges(ys, 1.0);
        tables.addPage(page);
        auto rowOf = [&](double y) {
            auto it = std::upper_bound(rows.begin(), rows.end(), y + 1.0);
            return std::max(0, int(it - rows.begin()) - 1);
        };
        std::map<std::pair<int, int>, Cell> cells;
        for (const PreparedItem& it : page.items) {
            if (it.kind != PreparedKind::Text)
                continue;
            const int r = rowOf(it.y), c = slot(cols, it.boxX);
            Cell& cell = cells[{r, c}];
            if (!cell.text.isEmpty())
                cell.text += QLatin1Char(' ');
            cell.text += it.text;
            cell.isNumber = it.isNumber && cell.text == it.text;
            cell.isDate = it.isDate && cell.text == it.text && spreadsheetDate(it.number);
            cell.number = it.number;
            cell.numberFormat = it.numberFormat;
            if (cell.font < 0)
                cell.font = it.font;
            cell.hAlign = it.hAlign;
            cell.lastCol = std::max(c, slot(cols, it.boxX + it.boxW) - 1);
        }
        // Backgrounds of filled rectangles onto the cells they cover.
        std::map<std::pair<int, int>, QRgb> fills;
        for (const PreparedItem& it : page.items) {
            if (it.kind != PreparedKind::Rect || !qAlpha(it.fill))
                continue;
            // From the first row that starts inside the rectangle.
            int r0 = rowOf(it.y + 0.5);
            if (rows[std::size_t(r0)] < it.y - 1.5 && std::size_t(r0) + 1 < rows.size() &&
                rows[std::size_t(r0) + 1] < it.y + it.h)
                ++r0;
            const int r1 = rowOf(it.y + it.h - 0.5);
            const int c0 = slot(cols, it.x), c1 = std::max(c0, slot(cols, it.x + it.w) - 1);
            for (int r = r0; r <= r1; ++r) {
                for (int c = c0; c <= c1; ++c)
                    fills[{r, c}] = it.fill;
            }
        }
        // A row is as high as the space to the next one, and never lower than its texts.
        std::vector<double> need(rows.size(), 0.0);
        for (const PreparedItem& it : page.items) {
            if (it.kind == PreparedKind::Text) {
                double& n = need[std::size_t(rowOf(it.y))];
                n = std::max(n, double(it.h));
            }
        }
        for (std::size_t r = 0; r < rows.size(); ++r) {
            const double next = r + 1 < rows.size() ? rows[r + 1] : report.pageSize().height();
            worksheet_set_row(ws, lxw_row_t(rowBase + r),
                              std::min(409.0, std::max({1.0, next - rows[r], need[r]})), nullptr);
        }
        for (const auto& [rc, fill] : fills) {
            if (!cells.count(rc)) {
                Cell c;
                c.fill = fill;
                c.lastCol = rc.second;
                cells[rc] = c;
            } else {
                cells[rc].fill = fill;
            }
        }
        // Horizontal lines and the upper and lower edges of framed rectangles as cell borders:
        // the top of the row they start, or the bottom of the row they fall in.
        auto edge = [&](double y, double x0, double x1, QRgb color) {
            const int r = rowOf(y);
            const int side = std::abs(rows[std::size_t(r)] - y) <= 1.5 ? 1 : 2;
            const int c0 = slot(cols, x0), c1 = std::max(c0, slot(cols, x1) - 1);
            for (int c = c0; c <= c1; ++c) {
                // A cell inside a merged text takes the border on the merged cell.
                int at = c;
                for (const auto& [key, cell] : cells) {
                    if (key.first == r && key.second < c && cell.lastCol >= c &&
                        !cell.text.isEmpty())
                        at = key.second;
                }
                auto found = cells.find({r, at});
                if (found == cells.end()) {
                    Cell blank;
                    blank.lastCol = at;
                    found = cells.emplace(std::make_pair(r, at), blank).first;
                }
                found->second.borders |= side;
                found->second.borderColor = color;
            }
        };
        for (const PreparedItem& it : page.items) {
            const bool stroked = qAlpha(it.color) && it.lineWidth > 0;
            if (!stroked)
                continue;
            if (it.kind == PreparedKind::Line && std::abs(it.h) < 0.01f) {
                edge(it.y, std::min(it.x, it.x + it.w), std::max(it.x, it.x + it.w), it.color);
            } else if (it.kind == PreparedKind::Rect) {
                edge(it.y, it.x, it.x + it.w, it.color);
                edge(it.y + it.h, it.x, it.x + it.w, it.color);
            }
        }
        for (auto& [rc, cell] : cells) {
            const lxw_row_t row = lxw_row_t(rowBase + rc.first);
            const lxw_col_t col = lxw_col_t(rc.second);
            lxw_format* f = format(cell);
            const QByteArray text = cell.text.toUtf8();
            if (cell.lastCol > rc.second && !cell.text.isEmpty()) {
                worksheet_merge_range(ws, row, col, row, lxw_col_t(cell.lastCol), "", f);
            }
            if (cell.isNumber || cell.isDate)
                worksheet_write_number(ws, row, col, cell.number, f);
            else if (!cell.text.isEmpty())
                worksheet_write_string(ws, row, col, text.constData(), f);
            else
                worksheet_write_blank(ws, row, col, f);
        }
        for (const PreparedItem& it : page.items) {
            if (it.kind != PreparedKind::Picture)
                continue;
            const QImage img = report.picture(it.picture);
            if (img.isNull() || img.width() == 0 || img.height() == 0)
                continue;
            auto png = std::make_unique<QByteArray>();
            QBuffer buf(png.get());
            buf.open(QIODevice::WriteOnly);
            img.save(&buf, "PNG");
            const int r = rowOf(it.y), c = slot(cols, it.x);
            lxw_image_options opt{};
            opt.x_offset = int((it.x - cols[std::size_t(c)]) * 96.0 / 72.0);
            opt.y_offset = int((it.y - rows[std::size_t(r)]) * 96.0 / 72.0);
            opt.x_scale = it.w * 96.0 / 72.0 / img.width();
            opt.y_scale = it.h * 96.0 / 72.0 / img.height();
            worksheet_insert_image_buffer_opt(
                ws, lxw_row_t(rowBase + r), lxw_col_t(c),
                reinterpret_cast<const unsigned char*>(png->constData()), size_t(png->size()),
                &opt);
            images.push_back(std::move(png));
        }
        for (const PreparedItem& it : page.items) {
            const ReportChart* chart =
                it.kind == PreparedKind::Chart ? report.chart(it.chart) : nullptr;
            // A chart without categories has nothing to chart: the page's texts say why.
            if (!chart || chart->categories.isEmpty() || chart->series.empty())
                continue;
            const int r = rowOf(it.y), c = slot(cols, it.x);
            placed.push_back({chart, int(rowBase) + r, c,
                              (it.x - cols[std::size_t(c)]) * 96.0 / 72.0,
                              (it.y - rows[std::size_t(r)]) * 96.0 / 72.0, it.w * 96.0 / 72.0,
                              it.h * 96.0 / 72.0, QString()});
        }
        rowBase += lxw_row_t(rows.size());
        if (pi + 1 < total && breaks.size() < 1023)
            breaks.push_back(rowBase);
        if (progress && !progress(pi + 1, total)) {
            file.cancel();
            return {};
        }
    }
    breaks.push_back(0);
    if (breaks.size() > 1)
        worksheet_set_h_pagebreaks(ws, breaks.data());

    QStringList sheets = tables.write(wb, report, keep);
    // Each chart's values on a sheet of their own ("Gráfico", "Gráfico 2", ...): the categories
    // in the first column, a column per series, its title on top.
    QHash<QByteArray, QByteArray> parts;
    for (std::size_t k = 0; k < placed.size(); ++k) {
        PlacedChart& p = placed[k];
        QString name = k == 0 ? QStringLiteral("Gráfico")
                              : QStringLiteral("Gráfico %1").arg(qulonglong(k + 1));
        while (sheets.contains(name, Qt::CaseInsensitive))
            name += QLatin1Char('_');
        p.sheet = name;
        sheets << name;
        keep.push_back(name.toUtf8());
        const char* sheetName = keep.back().constData();
        lxw_worksheet* data = workbook_add_worksheet(wb, sheetName);
        if (!data)
            throw Exception(QStringLiteral("La biblioteca de Excel no pudo agregar la hoja \"%1\". "
                                           "Informe el caso al administrador")
                                .arg(name));
        const ReportChart& c = *p.chart;
        const int n = int(c.categories.size());
        worksheet_set_column(data, 0, 0, 14, nullptr);
        worksheet_set_column(data, 1, lxw_col_t(c.series.size()), 16, nullptr);
        for (std::size_t s = 0; s < c.series.size(); ++s) {
            keep.push_back(c.series[s].title.toUtf8());
            worksheet_write_string(data, 0, lxw_col_t(s + 1), keep.back().constData(), nullptr);
        }
        for (int i = 0; i < n; ++i) {
            keep.push_back(c.categories[i].toUtf8());
            worksheet_write_string(data, lxw_row_t(i + 1), 0, keep.back().constData(), nullptr);
            for (std::size_t s = 0; s < c.series.size(); ++s) {
                const std::vector<double>& v = c.series[s].values;
                worksheet_write_number(data, lxw_row_t(i + 1), lxw_col_t(s + 1),
                                       std::size_t(i) < v.size() ? v[std::size_t(i)] : 0.0,
                                       nullptr);
            }
        }
        // libxlsxwriter makes the chart's part and its place on the sheet; the part's drawing
        // is replaced by ours, which it cannot make (columns and lines on two axes).
        lxw_chart* chart = workbook_add_chart(wb, LXW_CHART_COLUMN);
        if (!chart)
            throw EOutOfMemory();
        lxw_chart_series* first = chart_add_series(chart, nullptr, nullptr);
        chart_series_set_categories(first, sheetName, 1, 0, lxw_row_t(n), 0);
        chart_series_set_values(first, sheetName, 1, 1, lxw_row_t(n), 1);
        lxw_chart_options opt{};
        opt.x_offset = std::int32_t(std::lround(p.xOffset));
        opt.y_offset = std::int32_t(std::lround(p.yOffset));
        opt.x_scale = p.width / 480.0;
        opt.y_scale = p.height / 288.0;
        worksheet_insert_chart_opt(ws, lxw_row_t(p.row), lxw_col_t(p.col), chart, &opt);
        parts.insert("xl/charts/chart" + QByteArray::number(qulonglong(k + 1)) + ".xml",
                     chartXml(p));
    }
    const lxw_error rc = workbook_close(book.release());
    if (rc != LXW_NO_ERROR)
        workbookFailure(path, rc, scratch.path());
    // The workbook as libxlsxwriter wrote it claims its usual application; the copy names ours.
    parts.insert("docProps/app.xml",
                 appXml(int(sheets.size()) + 1, QStringList{QStringLiteral("Reporte")} + sheets));
    const QByteArray bytes = withParts(built, parts);
    if (bytes.isEmpty())
        workbookFailure(path, LXW_ERROR_READING_TMPFILE, scratch.path());
    file.write(bytes);
    file.commitOrThrow();
    return {file.path()};
}
