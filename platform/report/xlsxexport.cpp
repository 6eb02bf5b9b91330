// Export of a prepared report to an Excel workbook (one sheet) through libxlsxwriter. The
// columns come from the left and right edges of every printed object over all pages (edges
// closer than 2 points are one edge); the rows from the tops of the printed lines of each
// page, each row as high as the distance to the next, so empty space stays as empty rows.
// A text covering several columns is a merged cell; a value printed from a number is written
// as a number with the display pattern turned into an Excel format; filled rectangles colour
// the cells they cover; pictures are placed as PNG images; a page break follows every page
// (Excel keeps at most 1023).
#include "platform/report/reportexport.h"
#include "platform/report/textlayout.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <QTemporaryFile>

#include <xlsxwriter.h>

#include <algorithm>
#include <map>
#include <memory>
#include <sys/stat.h>

namespace {

struct Cell
{
    QString text;
    bool isNumber = false;
    double number = 0;
    int font = -1;
    int numberFormat = 0;
    int hAlign = 0;
    int lastCol = 0;
    QRgb fill = 0;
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

} // namespace

QString excelNumberFormat(const QString& pattern)
{
    QString p = pattern;
    if (p.endsWith(QLatin1Char('.')))
        p.chop(1);
    return p.isEmpty() ? QStringLiteral("General") : p;
}

bool exportXlsx(const PreparedReport& report, const QString& path, QString& error,
                const ExportProgress& progress)
{
    const int total = report.pageCount();
    const auto& fonts = report.fonts();

    // Column edges over every page.
    std::vector<double> xs;
    for (int pi = 0; pi < total; ++pi) {
        const PreparedPage page = report.page(pi);
        for (const PreparedItem& it : page.items) {
            if (it.kind == PreparedKind::Text) {
                xs.push_back(it.boxX);
                xs.push_back(it.boxX + it.boxW);
            } else if (it.kind == PreparedKind::Picture) {
                xs.push_back(it.x);
            }
        }
    }
    xs.push_back(0);
    xs.push_back(report.pageSize().width());
    const std::vector<double> cols = mergedEdges(xs, 2.0);

    // Write to a temporary file beside the target, then move it over.
    const QFileInfo target(path);
    QTemporaryFile tmp(target.absoluteDir().filePath(QStringLiteral(".xlsx-XXXXXX")));
    if (!tmp.open()) {
        error = QStringLiteral("No se puede escribir el archivo \"%1\"").arg(path);
        return false;
    }
    const QByteArray tmpName = QFile::encodeName(tmp.fileName());
    tmp.close();

    lxw_workbook* wb = workbook_new(tmpName.constData());
    if (!wb) {
        error = QStringLiteral("No se puede escribir el archivo \"%1\"").arg(path);
        return false;
    }
    lxw_worksheet* ws = workbook_add_worksheet(wb, nullptr);
    for (std::size_t c = 0; c + 1 < cols.size(); ++c) {
        const double widthPt = cols[c + 1] - cols[c];
        worksheet_set_column(ws, lxw_col_t(c), lxw_col_t(c), std::max(0.5, widthPt / 5.25),
                             nullptr);
    }
    worksheet_set_margins(ws, 0.4, 0.4, 0.4, 0.4);

    QHash<QString, lxw_format*> formats;
    std::vector<QByteArray> keep; // strings libxlsxwriter reads until closing
    auto format = [&](const Cell& c) -> lxw_format* {
        const QString key = QStringLiteral("%1|%2|%3|%4")
                                .arg(c.font)
                                .arg(c.hAlign)
                                .arg(c.fill)
                                .arg(c.isNumber ? c.numberFormat : -1);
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
        if (c.isNumber) {
            keep.push_back(excelNumberFormat(report.numberFormat(c.numberFormat)).toUtf8());
            format_set_num_format(f, keep.back().constData());
        }
        if (qAlpha(c.fill)) {
            format_set_bg_color(f, lxw_color_t(c.fill & 0xffffff));
            format_set_pattern(f, LXW_PATTERN_SOLID);
        }
        formats.insert(key, f);
        return f;
    };

    std::vector<lxw_row_t> breaks;
    lxw_row_t rowBase = 0;
    std::vector<std::unique_ptr<QByteArray>> images;
    bool cancelled = false;
    for (int pi = 0; pi < total && !cancelled; ++pi) {
        const PreparedPage page = report.page(pi);
        std::vector<double> ys;
        for (const PreparedItem& it : page.items) {
            if (it.kind == PreparedKind::Text || it.kind == PreparedKind::Picture)
                ys.push_back(it.y);
        }
        ys.push_back(0);
        const std::vector<double> rows = mergedEdges(ys, 1.0);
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
            const int r0 = rowOf(it.y + 0.5), r1 = rowOf(it.y + it.h - 0.5);
            const int c0 = slot(cols, it.x), c1 = std::max(c0, slot(cols, it.x + it.w) - 1);
            for (int r = r0; r <= r1; ++r) {
                for (int c = c0; c <= c1; ++c)
                    fills[{r, c}] = it.fill;
            }
        }
        for (std::size_t r = 0; r < rows.size(); ++r) {
            const double next = r + 1 < rows.size() ? rows[r + 1] : report.pageSize().height();
            worksheet_set_row(ws, lxw_row_t(rowBase + r),
                              std::min(409.0, std::max(1.0, next - rows[r])), nullptr);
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
        for (auto& [rc, cell] : cells) {
            const lxw_row_t row = lxw_row_t(rowBase + rc.first);
            const lxw_col_t col = lxw_col_t(rc.second);
            lxw_format* f = format(cell);
            const QByteArray text = cell.text.toUtf8();
            if (cell.lastCol > rc.second && !cell.text.isEmpty()) {
                worksheet_merge_range(ws, row, col, row, lxw_col_t(cell.lastCol), "", f);
            }
            if (cell.isNumber)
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
        rowBase += lxw_row_t(rows.size());
        if (pi + 1 < total && breaks.size() < 1023)
            breaks.push_back(rowBase);
        if (progress && !progress(pi + 1, total))
            cancelled = true;
    }
    breaks.push_back(0);
    if (breaks.size() > 1)
        worksheet_set_h_pagebreaks(ws, breaks.data());
    const lxw_error rc = workbook_close(wb);
    if (cancelled) {
        QFile::remove(QString::fromLocal8Bit(tmpName));
        error = QStringLiteral("Exportación cancelada");
        return false;
    }
    if (rc != LXW_NO_ERROR) {
        QFile::remove(QString::fromLocal8Bit(tmpName));
        error = QStringLiteral("No se puede escribir el archivo \"%1\": %2")
                    .arg(path, QString::fromUtf8(lxw_strerror(rc)));
        return false;
    }
    // The temporary file is private to its owner; the workbook gets the permissions of the file
    // it replaces, or those of any new file.
    const QString tmpPath = QString::fromLocal8Bit(tmpName);
    if (target.exists()) {
        QFile::setPermissions(tmpPath, QFile::permissions(path));
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        ::chmod(tmpName.constData(), 0666 & ~mask);
    }
    QFile::remove(path);
    if (!QFile::rename(QString::fromLocal8Bit(tmpName), path)) {
        QFile::remove(QString::fromLocal8Bit(tmpName));
        error = QStringLiteral("No se puede escribir el archivo \"%1\"").arg(path);
        return false;
    }
    return true;
}
