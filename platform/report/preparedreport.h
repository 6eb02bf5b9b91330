// A prepared report: the pages a run of the engine produced, each a compact display list of
// positioned text runs, rectangles, lines and pictures in points (1/72 inch) from the paper's
// top-left corner. Fonts and pictures are shared tables (a logo printed on every page is kept
// once). Pages are held encoded as compact byte blocks and decoded on demand; past a few
// megabytes they go to a temporary file (PreparedPageStore), so a long report costs a bounded
// amount of memory. The same encoding is the engine's own file format for saving and opening a
// prepared report.
#pragma once

#include "platform/report/preparedpagestore.h"
#include "platform/report/reportchart.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QRgb>
#include <QSizeF>
#include <QString>

#include <cstdint>
#include <vector>

struct PreparedFont
{
    QString family; // as the template names it ("Arial")
    float size = 8; // points
    bool bold = false;
    bool italic = false;
    bool underline = false;
    friend bool operator==(const PreparedFont&, const PreparedFont&) = default;
};

enum class PreparedKind : std::uint8_t
{
    Text,
    Rect,
    Line,
    Picture,
    Chart
};

// Where an item came from: the exports treat page headers and footers apart.
enum class PreparedArea : std::uint8_t
{
    Body,
    PageHeader,
    PageFooter
};

struct PreparedItem
{
    PreparedKind kind = PreparedKind::Text;
    PreparedArea area = PreparedArea::Body;
    std::uint8_t hAlign = 0;          // text: 0 left, 1 centre, 2 right, within its object box
    bool isNumber = false;            // text: printed from a numeric value, kept in `number`
    std::uint16_t font = 0;           // text: index into the font table
    std::uint16_t numberFormat = 0;   // number text: 1-based index of its display pattern
    float x = 0, y = 0, w = 0, h = 0; // text: the run's own box; line: from (x,y) by (w,h)
    float boxX = 0, boxW = 0;         // text: the horizontal box of the object it belongs to
    float lineWidth = 0;              // rect, line
    QRgb color = 0xff000000;          // text colour, line colour
    QRgb fill = 0;                    // rect fill (alpha 0: none)
    std::uint32_t group = 0;          // runs of one printed object share it (0: none)
    std::int32_t picture = -1;
    std::int32_t chart = -1; // chart: index into the chart table; its box is x, y, w, h
    double number = 0;
    // Text: printed by a data band, the number of that band's printing (0: any other band),
    // so that exports can give the data rows as a table; a label is a text with no value in it.
    std::uint32_t dataRow = 0;
    bool label = false;
    // Text: printed by a group header, its level from 1 for the outermost (0: another band).
    std::uint8_t groupLevel = 0;
    // Text: printed from a date value, kept in `number` (days since 30/12/1899, as TDateTime)
    // with its date pattern in `numberFormat` (never together with isNumber).
    bool isDate = false;
    // Text of a data row: the data band that printed it (1-based in the report's table of data
    // bands, 0: not known) and how many groups were open around the row.
    std::uint16_t dataBand = 0;
    std::uint8_t groupDepth = 0;
    QString text;
    // Text: the whole text of its object when the printed lines leave part of it out (cut by
    // the object's box); empty when the runs of the object show all of it.
    QString value;
};

struct PreparedPage
{
    std::vector<PreparedItem> items;
};

// A data band of the report: its name and the sheet its rows go to in an XLSX export (empty:
// the export names it).
struct PreparedDataBand
{
    QString name;
    QString sheet;
    friend bool operator==(const PreparedDataBand&, const PreparedDataBand&) = default;
};

struct PreparedOutlineEntry
{
    QString text;
    int level = 0;
    int page = 0; // 0-based
    float y = 0;
};

class PreparedReport
{
public:
    QSizeF pageSize() const { return pageSize_; } // points
    void setPageSize(QSizeF points) { pageSize_ = points; }
    QString title() const { return title_; }
    void setTitle(const QString& t) { title_ = t; }
    bool allowEdit() const { return allowEdit_; }
    void setAllowEdit(bool on) { allowEdit_ = on; }

    int pageCount() const { return pages_.size(); }
    // A page as the report holds it; empty when it cannot be read back (for display).
    PreparedPage page(int index) const;
    // The same for an export or a save, which must not write a blank page in its place: raises
    // an Exception when the page cannot be read back from the report's temporary file.
    PreparedPage checkedPage(int index) const;
    void addPage(const PreparedPage& page);
    void replacePage(int index, const PreparedPage& page);
    void clear();

    int fontIndex(const PreparedFont& font);
    const std::vector<PreparedFont>& fonts() const { return fonts_; }
    // The picture table keeps the encoded bytes; the same bytes give the same index.
    int pictureIndex(const QByteArray& encoded);
    QImage picture(int index) const;
    QByteArray pictureBytes(int index) const;
    int pictureCount() const { return int(pictures_.size()); }

    // Display patterns of numeric texts (for exports that keep numbers as numbers).
    int numberFormatIndex(const QString& pattern);
    QString numberFormat(int index) const;

    // The data bands whose rows the pages hold, in the order they first printed; items name
    // them by their 1-based index.
    int addDataBand(const PreparedDataBand& band);
    const std::vector<PreparedDataBand>& dataBands() const { return dataBands_; }

    // Charts, drawn from their values by each device (vector where it can).
    int addChart(const ReportChart& chart);
    const ReportChart* chart(int index) const;
    int chartCount() const { return int(charts_.size()); }

    const QList<PreparedOutlineEntry>& outline() const { return outline_; }
    void addOutline(const PreparedOutlineEntry& e) { outline_.append(e); }

    // Bytes of the encoded pages, and of those the bytes held in memory (for memory figures).
    qint64 encodedBytes() const;
    qint64 encodedBytesInMemory() const { return pages_.memoryBytes(); }

    // The engine's own file format. save() writes through the one output file and raises
    // EInOutError with the reason when it cannot; load() raises an Exception with a Spanish
    // message on a file it cannot read or that is not a prepared report, and then leaves this
    // report as it was.
    void save(const QString& path) const;
    void load(const QString& path);

private:
    QSizeF pageSize_{612, 792};
    QString title_;
    bool allowEdit_ = false;
    PreparedPageStore pages_;
    std::vector<PreparedFont> fonts_;
    std::vector<QByteArray> pictures_;
    std::vector<QString> numberFormats_;
    std::vector<PreparedDataBand> dataBands_;
    std::vector<ReportChart> charts_;
    mutable std::vector<QImage> decoded_;
    QList<PreparedOutlineEntry> outline_;
};

// All text of a page, one run per line in display order (for search and copying).
QString preparedPageText(const PreparedPage& page);
