// Export of a prepared report to RTF keeping what the page shows: each page is a section of
// the page's size without margins; every printed object is a frame at its place on the page
// (its wrapped lines separated by line breaks), rectangles and lines are drawing objects,
// pictures are PNG inside a frame, and the page header and footer bands become the section's
// header and footer as plain text. Texts outside 7-bit ASCII are written as \uN escapes.
#include "platform/report/reportexport.h"
#include "platform/report/textlayout.h"

#include <QBuffer>
#include <QHash>
#include <QImage>
#include <QSaveFile>

#include <map>

namespace {

int tw(double points)
{
    return int(points * 20.0 + (points >= 0 ? 0.5 : -0.5));
}

QByteArray escape(const QString& s)
{
    QByteArray out;
    out.reserve(s.size() + 8);
    for (QChar c : s) {
        const ushort u = c.unicode();
        if (u == '\\' || u == '{' || u == '}') {
            out += '\\';
            out += char(u);
        } else if (u == '\t') {
            out += "\\tab ";
        } else if (u < 0x20) {
            continue;
        } else if (u < 0x80) {
            out += char(u);
        } else {
            out += "\\u" + QByteArray::number(short(u)) + '?';
        }
    }
    return out;
}

class ColorTable
{
public:
    int index(QRgb c)
    {
        c |= 0xff000000;
        auto it = map_.find(c);
        if (it != map_.end())
            return it.value();
        list_.push_back(c);
        map_.insert(c, int(list_.size()));
        return int(list_.size());
    }
    QByteArray table() const
    {
        QByteArray out = "{\\colortbl;";
        for (QRgb c : list_)
            out += "\\red" + QByteArray::number(qRed(c)) + "\\green" +
                   QByteArray::number(qGreen(c)) + "\\blue" + QByteArray::number(qBlue(c)) + ';';
        return out + "}\n";
    }

private:
    QHash<QRgb, int> map_;
    std::vector<QRgb> list_;
};

QByteArray runFormat(const PreparedFont& f, int fontIdx, int color)
{
    QByteArray out = "\\f" + QByteArray::number(fontIdx) + "\\fs" +
                     QByteArray::number(qRound(f.size * 2)) + "\\cf" + QByteArray::number(color);
    out += f.bold ? "\\b" : "\\b0";
    out += f.italic ? "\\i" : "\\i0";
    out += f.underline ? "\\ul" : "\\ulnone";
    return out + ' ';
}

// Plain text of the items of one area, a paragraph per line.
QByteArray plainArea(const PreparedPage& page, PreparedArea area)
{
    std::map<int, QString> lines; // by y in tenths of a point
    for (const PreparedItem& it : page.items) {
        if (it.kind != PreparedKind::Text || it.area != area)
            continue;
        QString& l = lines[int(it.y * 10)];
        if (!l.isEmpty())
            l += QLatin1Char('\t');
        l += it.text;
    }
    QByteArray out;
    for (const auto& [y, text] : lines)
        out += "\\pard\\plain\\fs16 " + escape(text) + "\\par\n";
    return out;
}

} // namespace

bool exportRtf(const PreparedReport& report, const QString& path, QString& error,
               const ExportProgress& progress)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        error = QStringLiteral("No se puede escribir el archivo \"%1\": %2")
                    .arg(path, file.errorString());
        return false;
    }
    const auto& fonts = report.fonts();
    QHash<QString, int> families;
    QByteArray fonttbl = "{\\fonttbl";
    std::vector<int> fontIdx;
    for (const PreparedFont& f : fonts) {
        const QString fam = reportFontFamily(f.family);
        if (!families.contains(fam)) {
            const int n = int(families.size());
            families.insert(fam, n);
            fonttbl += "{\\f" + QByteArray::number(n) + "\\fswiss\\fcharset0 " + escape(fam) + ";}";
        }
        fontIdx.push_back(families.value(fam));
    }
    if (families.isEmpty())
        fonttbl += "{\\f0\\fswiss\\fcharset0 Liberation Sans;}";
    fonttbl += "}\n";

    ColorTable colors;
    const int W = tw(report.pageSize().width()), H = tw(report.pageSize().height());
    QByteArray body;
    const int total = report.pageCount();
    for (int pi = 0; pi < total; ++pi) {
        const PreparedPage page = report.page(pi);
        if (pi > 0)
            body += "\\sect";
        body += "\\sectd\\pgwsxn" + QByteArray::number(W) + "\\pghsxn" + QByteArray::number(H) +
                "\\marglsxn0\\margrsxn0\\margtsxn0\\margbsxn0\\headery0\\footery0\n";
        body += "{\\header " + plainArea(page, PreparedArea::PageHeader) + "}\n";
        body += "{\\footer " + plainArea(page, PreparedArea::PageFooter) + "}\n";

        const auto& items = page.items;
        for (std::size_t i = 0; i < items.size(); ++i) {
            const PreparedItem& it = items[i];
            if (it.area != PreparedArea::Body && it.kind == PreparedKind::Text)
                continue;
            switch (it.kind) {
            case PreparedKind::Rect: {
                body += "{\\*\\do\\dobxpage\\dobypage\\dprect\\dpx" + QByteArray::number(tw(it.x)) +
                        "\\dpy" + QByteArray::number(tw(it.y)) + "\\dpxsize" +
                        QByteArray::number(tw(it.w)) + "\\dpysize" + QByteArray::number(tw(it.h));
                if (qAlpha(it.color) && it.lineWidth > 0)
                    body += "\\dplinew" + QByteArray::number(tw(it.lineWidth)) + "\\dplinecor" +
                            QByteArray::number(qRed(it.color)) + "\\dplinecog" +
                            QByteArray::number(qGreen(it.color)) + "\\dplinecob" +
                            QByteArray::number(qBlue(it.color)) + "\\dplinesolid";
                else
                    body += "\\dplinehollow";
                if (qAlpha(it.fill))
                    body += "\\dpfillfgcr" + QByteArray::number(qRed(it.fill)) + "\\dpfillfgcg" +
                            QByteArray::number(qGreen(it.fill)) + "\\dpfillfgcb" +
                            QByteArray::number(qBlue(it.fill)) + "\\dpfillpat1";
                else
                    body += "\\dpfillpat0";
                body += "}\n";
                break;
            }
            case PreparedKind::Line:
                body += "{\\*\\do\\dobxpage\\dobypage\\dpline\\dpptx" +
                        QByteArray::number(tw(it.x)) + "\\dppty" + QByteArray::number(tw(it.y)) +
                        "\\dpptx" + QByteArray::number(tw(it.x + it.w)) + "\\dppty" +
                        QByteArray::number(tw(it.y + it.h)) + "\\dpx0\\dpy0\\dpxsize0\\dpysize0" +
                        "\\dplinew" + QByteArray::number(tw(it.lineWidth)) + "\\dplinecor" +
                        QByteArray::number(qRed(it.color)) + "\\dplinecog" +
                        QByteArray::number(qGreen(it.color)) + "\\dplinecob" +
                        QByteArray::number(qBlue(it.color)) + "\\dplinesolid}\n";
                break;
            case PreparedKind::Picture: {
                QByteArray png;
                QBuffer buf(&png);
                buf.open(QIODevice::WriteOnly);
                const QImage img = report.picture(it.picture);
                if (img.isNull() || !img.save(&buf, "PNG"))
                    break;
                body += "\\pard\\pvpg\\phpg\\posx" + QByteArray::number(tw(it.x)) + "\\posy" +
                        QByteArray::number(tw(it.y)) + "\\absw" + QByteArray::number(tw(it.w)) +
                        "\\absh-" + QByteArray::number(tw(it.h)) + "{\\pict\\pngblip\\picw" +
                        QByteArray::number(img.width()) + "\\pich" +
                        QByteArray::number(img.height()) + "\\picwgoal" +
                        QByteArray::number(tw(it.w)) + "\\pichgoal" + QByteArray::number(tw(it.h)) +
                        '\n' + png.toHex() + "}\\par\n";
                break;
            }
            case PreparedKind::Text: {
                // One frame per printed object: gather its runs, lines split by y.
                std::size_t j = i;
                double bottom = it.y + it.h;
                while (j + 1 < items.size() && items[j + 1].kind == PreparedKind::Text &&
                       items[j + 1].group == it.group && it.group != 0) {
                    ++j;
                    bottom = std::max(bottom, double(items[j].y + items[j].h));
                }
                const char* align = it.hAlign == 1 ? "\\qc" : it.hAlign == 2 ? "\\qr" : "\\ql";
                body += QByteArray("\\pard\\plain\\pvpg\\phpg\\posx") +
                        QByteArray::number(tw(it.boxX)) + "\\posy" + QByteArray::number(tw(it.y)) +
                        "\\absw" + QByteArray::number(std::max(1, tw(it.boxW))) + "\\absh-" +
                        QByteArray::number(tw(bottom - it.y)) + "\\sl0" + align + ' ';
                float lastY = it.y;
                for (std::size_t k = i; k <= j; ++k) {
                    const PreparedItem& r = items[k];
                    if (std::abs(r.y - lastY) > 0.5f)
                        body += "\\line ";
                    lastY = r.y;
                    const PreparedFont f = r.font < fonts.size() ? fonts[r.font] : PreparedFont{};
                    const int fi = r.font < fontIdx.size() ? fontIdx[r.font] : 0;
                    body += '{' + runFormat(f, fi, colors.index(r.color)) + escape(r.text) + '}';
                }
                body += "\\par\n";
                i = j;
                break;
            }
            }
        }
        if (progress && !progress(pi + 1, total)) {
            file.cancelWriting();
            error = QStringLiteral("Exportación cancelada");
            return false;
        }
    }
    QByteArray doc = "{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1\n" + fonttbl + colors.table() +
                     "\\paperw" + QByteArray::number(W) + "\\paperh" + QByteArray::number(H) +
                     "\\margl0\\margr0\\margt0\\margb0\n" + body + "}\n";
    if (file.write(doc) != doc.size() || !file.commit()) {
        error = QStringLiteral("No se puede escribir el archivo \"%1\": %2")
                    .arg(path, file.errorString());
        return false;
    }
    return true;
}
