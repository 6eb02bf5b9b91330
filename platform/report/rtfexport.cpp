// Export of a prepared report to RTF as a word processor lays out text: each page is a section
// of the page's size whose margins are those the printed objects leave free; the page header
// and footer bands become the section's header and footer, as plain paragraphs. Texts are
// written row by row: the runs that share a row are one paragraph of exact height whose tab
// stops put each run where the page shows it (right and centred runs on right and centre stops),
// and the space before a paragraph keeps the row's height on the page. Rectangles and lines
// are drawing objects on the page; pictures are PNG in a frame at their place (a chart as its
// picture at 200 dots per inch). Characters outside 7-bit ASCII are written as \uN with their
// Windows-1252 byte as the fallback.
#include "platform/core/ansicodepage.h"
#include "platform/core/exceptions.h"
#include "platform/os/outputfile.h"
#include "platform/report/reportexport.h"
#include "platform/report/textlayout.h"

#include <QBuffer>
#include <QHash>
#include <QImage>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

int tw(double points)
{
    return int(std::lround(points * 20.0));
}

QByteArray num(int n)
{
    return QByteArray::number(n);
}

QByteArray escape(const QString& s)
{
    static const char hex[] = "0123456789abcdef";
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
            out += "\\u" + QByteArray::number(short(u));
            const int b = AnsiByte(u);
            if (b >= 0) {
                out += "\\'";
                out += hex[b >> 4];
                out += hex[b & 15];
            } else {
                out += '?';
            }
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
            out += "\\red" + num(qRed(c)) + "\\green" + num(qGreen(c)) + "\\blue" + num(qBlue(c)) +
                   ';';
        return out + "}\n";
    }

private:
    QHash<QRgb, int> map_;
    std::vector<QRgb> list_;
};

QByteArray rgb(const char* prefix, QRgb c)
{
    const QByteArray p(prefix);
    return p + "r" + num(qRed(c)) + p + "g" + num(qGreen(c)) + p + "b" + num(qBlue(c));
}

struct Writer
{
    const PreparedReport& report;
    std::vector<int> fontIdx;
    ColorTable colors;
    int marginLeft = 0; // twips

    QByteArray run(const PreparedItem& r)
    {
        const auto& fonts = report.fonts();
        const PreparedFont f = r.font < fonts.size() ? fonts[r.font] : PreparedFont{};
        const int fi = r.font < fontIdx.size() ? fontIdx[r.font] : 0;
        QByteArray out = "{\\f" + num(fi) + "\\fs" + num(int(std::lround(f.size * 2))) + "\\cf" +
                         num(colors.index(r.color));
        if (f.bold)
            out += "\\b";
        if (f.italic)
            out += "\\i";
        if (f.underline)
            out += "\\ul";
        return out + ' ' + escape(r.text) + '}';
    }

    struct Row
    {
        float top, bottom;
        std::vector<const PreparedItem*> items;
        QByteArray props; // shading and borders taken over from rectangles and lines
        int borderTop = 0, borderBottom = 0; // twips the borders add above and below the text
    };

    // The text items of one area in rows: a run joins a row when it starts above the row's
    // bottom and does not overlap a run of the row (an overlapping one goes to a later row).
    static std::vector<Row> layoutRows(const std::vector<const PreparedItem*>& texts)
    {
        std::vector<const PreparedItem*> sorted(texts);
        std::stable_sort(sorted.begin(), sorted.end(),
                         [](const PreparedItem* a, const PreparedItem* b) { return a->y < b->y; });
        std::vector<Row> rows;
        while (!sorted.empty()) {
            Row row{sorted.front()->y, sorted.front()->y + sorted.front()->h, {sorted.front()}, {}};
            std::vector<const PreparedItem*> rest;
            std::size_t k = 1;
            for (; k < sorted.size() && sorted[k]->y < row.bottom - 0.5f; ++k) {
                const PreparedItem* r = sorted[k];
                const bool overlaps =
                    std::any_of(row.items.begin(), row.items.end(), [r](const PreparedItem* o) {
                        return r->x < o->x + o->w + 1 && o->x < r->x + r->w + 1;
                    });
                if (overlaps) {
                    rest.push_back(r);
                } else {
                    row.items.push_back(r);
                    row.bottom = std::max(row.bottom, r->y + r->h);
                }
            }
            rest.insert(rest.end(), sorted.begin() + long(k), sorted.end());
            sorted = std::move(rest);
            std::stable_sort(
                row.items.begin(), row.items.end(),
                [](const PreparedItem* a, const PreparedItem* b) { return a->x < b->x; });
            rows.push_back(std::move(row));
        }
        return rows;
    }

    QByteArray border(Row& row, const char* side, const PreparedItem& it)
    {
        const int width = std::clamp(tw(it.lineWidth), 1, 75);
        if (*side == 't')
            row.borderTop = std::max(row.borderTop, width);
        else if (*side == 'b')
            row.borderBottom = std::max(row.borderBottom, width);
        return QByteArray("\\brdr") + side + "\\brdrs\\brdrw" + num(width) + "\\brsp0\\brdrcf" +
               num(colors.index(it.color));
    }

    // Rectangles and horizontal lines as wide as the text become shading and borders of the
    // rows they cover (a reader opens many drawing objects slowly); the others are returned to
    // be drawn.
    std::vector<const PreparedItem*> absorb(std::vector<Row>& rows,
                                            const std::vector<const PreparedItem*>& drawings,
                                            float left, float right)
    {
        std::vector<const PreparedItem*> rest;
        const float wide = 0.7f * (right - left);
        for (const PreparedItem* d : drawings) {
            const bool stroked = qAlpha(d->color) && d->lineWidth > 0;
            if (d->kind == PreparedKind::Line) {
                Row* target = nullptr;
                const char* side = "t";
                if (std::abs(d->h) < 0.01f && std::abs(d->w) >= wide && stroked) {
                    const float y = d->y;
                    for (Row& r : rows) {
                        if (r.top >= y - 2) {
                            target = &r;
                            break;
                        }
                    }
                    if (!target) {
                        for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
                            if (it->bottom <= y + 2) {
                                target = &*it;
                                side = "b";
                                break;
                            }
                        }
                    }
                }
                if (target)
                    target->props += border(*target, side, *d);
                else
                    rest.push_back(d);
                continue;
            }
            std::vector<Row*> covered;
            if (d->w >= wide) {
                for (Row& r : rows) {
                    const float mid = (r.top + r.bottom) / 2;
                    if (mid >= d->y && mid <= d->y + d->h)
                        covered.push_back(&r);
                }
            }
            if (covered.empty()) {
                rest.push_back(d);
                continue;
            }
            for (Row* r : covered) {
                if (qAlpha(d->fill))
                    r->props += "\\cbpat" + num(colors.index(d->fill));
                if (stroked)
                    r->props += border(*r, "l", *d) + border(*r, "r", *d);
            }
            if (stroked) {
                covered.front()->props += border(*covered.front(), "t", *d);
                covered.back()->props += border(*covered.back(), "b", *d);
            }
        }
        return rest;
    }

    // The rows as paragraphs starting at `top` (twips from the top of the page): each as high
    // as its row, with the gap above it as space before, tab stops where its runs print.
    // `anchor` (drawing objects) goes at the start of the first paragraph.
    QByteArray paragraphs(const std::vector<Row>& rows, int top, const QByteArray& anchor = {})
    {
        QByteArray out;
        int cursor = top;
        bool first = true;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const Row& row = rows[i];
            const int y = tw(row.top);
            // A row reaching into the next one ends where the next begins, as on the page.
            int height = std::max(1, tw(row.bottom) - y);
            if (i + 1 < rows.size())
                height = std::max(1, std::min(height, tw(rows[i + 1].top) - y));
            // Borders take room of their own: it comes out of the space before when there is
            // enough, so that the text stays where the page prints it.
            const int before = std::max(0, y - row.borderTop - cursor);
            cursor += before + row.borderTop + height + row.borderBottom;
            QByteArray stops, line;
            int lastStop = -1;
            for (const PreparedItem* r : row.items) {
                int stop = 0;
                const char* kind = "";
                if (r->hAlign == 2) {
                    stop = tw(r->x + r->w);
                    kind = "\\tqr";
                } else if (r->hAlign == 1) {
                    stop = tw(r->x + r->w / 2);
                    kind = "\\tqc";
                } else {
                    stop = tw(r->x);
                }
                stop = std::max(lastStop + 1, stop - marginLeft);
                lastStop = stop;
                stops += QByteArray(kind) + "\\tx" + num(stop);
                line += "\\tab " + run(*r);
            }
            out += "\\pard\\plain\\sb" + num(before) + "\\sa0\\sl-" + num(height) + "\\slmult0" +
                   row.props + stops + ' ' + (first ? anchor : QByteArray()) + line + "\\par\n";
            first = false;
        }
        return out;
    }

    QByteArray picture(const PreparedItem& it)
    {
        QByteArray png;
        QBuffer buf(&png);
        buf.open(QIODevice::WriteOnly);
        // A chart goes as its picture at 200 dots per inch: RTF readers draw no vector shapes
        // of the kind it needs.
        const ReportChart* chart =
            it.kind == PreparedKind::Chart ? report.chart(it.chart) : nullptr;
        const QImage img =
            chart ? reportChartImage(*chart, QSizeF(it.w, it.h), 200) : report.picture(it.picture);
        if (img.isNull() || !img.save(&buf, "PNG"))
            return {};
        // A picture shape placed on the page, in front of the text and not moving it.
        const int x = tw(it.x), y = tw(it.y);
        return "{\\shp{\\*\\shpinst\\shpleft" + num(x) + "\\shptop" + num(y) + "\\shpright" +
               num(x + tw(it.w)) + "\\shpbottom" + num(y + tw(it.h)) +
               "\\shpfhdr0\\shpbxpage\\shpbxignore\\shpbypage\\shpbyignore\\shpwr3\\shpwrk0"
               "\\shpfblwtxt0\\shpz0{\\sp{\\sn shapeType}{\\sv 75}}{\\sp{\\sn fLine}{\\sv 0}}"
               "{\\sp{\\sn pib}{\\sv {\\pict\\pngblip\\picw" +
               num(img.width()) + "\\pich" + num(img.height()) + "\\picwgoal" + num(tw(it.w)) +
               "\\pichgoal" + num(tw(it.h)) + '\n' + png.toHex() + "}}}}}\n";
    }

    // A rectangle or line as a drawing object placed on the page: a box, and for a line its two
    // ends relative to the box.
    static QByteArray drawing(const PreparedItem& it)
    {
        QByteArray out = "{\\*\\do\\dobxpage\\dobypage\\dodhgt0";
        const bool stroked = qAlpha(it.color) && it.lineWidth > 0;
        if (it.kind == PreparedKind::Line) {
            const float x0 = std::min(it.x, it.x + it.w), y0 = std::min(it.y, it.y + it.h);
            out += "\\dpline\\dpptx" + num(tw(it.x - x0)) + "\\dppty" + num(tw(it.y - y0)) +
                   "\\dpptx" + num(tw(it.x + it.w - x0)) + "\\dppty" + num(tw(it.y + it.h - y0)) +
                   "\\dpx" + num(tw(x0)) + "\\dpy" + num(tw(y0)) + "\\dpxsize" +
                   num(tw(std::abs(it.w))) + "\\dpysize" + num(tw(std::abs(it.h)));
        } else {
            out += "\\dprect\\dpx" + num(tw(it.x)) + "\\dpy" + num(tw(it.y)) + "\\dpxsize" +
                   num(tw(it.w)) + "\\dpysize" + num(tw(it.h));
        }
        if (stroked)
            out += "\\dplinew" + num(std::max(1, tw(it.lineWidth))) + rgb("\\dplineco", it.color) +
                   "\\dplinesolid";
        else
            out += "\\dplinehollow";
        if (it.kind == PreparedKind::Rect) {
            if (qAlpha(it.fill))
                out += rgb("\\dpfillfgc", it.fill) + rgb("\\dpfillbgc", it.fill) + "\\dpfillpat1";
            else
                out += "\\dpfillpat0";
        }
        return out + "}\n";
    }
};

struct Extent
{
    float top = 1e9f, bottom = -1e9f;
    bool any() const { return bottom >= top; }
    void add(float y0, float y1)
    {
        top = std::min(top, y0);
        bottom = std::max(bottom, y1);
    }
};

} // namespace

QStringList exportRtf(const PreparedReport& report, const QString& path,
                      const ExportProgress& progress)
{
    OutputFile file(path);
    if (!file.open())
        throw EInOutError(file.errorString(), file.errorCode());
    Writer w{report, {}, {}, 0};
    QHash<QString, int> families;
    QByteArray fonttbl = "{\\fonttbl";
    for (const PreparedFont& f : report.fonts()) {
        const QString fam = reportFontFamily(f.family);
        if (!families.contains(fam)) {
            const int n = int(families.size());
            families.insert(fam, n);
            fonttbl += "{\\f" + num(n) + "\\fswiss\\fcharset0 " + escape(fam) + ";}";
        }
        w.fontIdx.push_back(families.value(fam));
    }
    if (families.isEmpty())
        fonttbl += "{\\f0\\fswiss\\fcharset0 Liberation Sans;}";
    fonttbl += "}\n";

    const double pageW = report.pageSize().width(), pageH = report.pageSize().height();
    const int W = tw(pageW), H = tw(pageH);
    const int total = report.pageCount();
    QByteArray body;
    for (int pi = 0; pi < total; ++pi) {
        const PreparedPage page = report.checkedPage(pi);
        std::vector<const PreparedItem*> head, foot, text;
        Extent headArea, footArea, bodyArea;
        float left = float(pageW), right = 0;
        for (const PreparedItem& it : page.items) {
            left = std::min(left, it.kind == PreparedKind::Text ? std::min(it.x, it.boxX) : it.x);
            right = std::max(
                {right, it.x + it.w, it.kind == PreparedKind::Text ? it.boxX + it.boxW : it.x});
            const float bottom = it.y + std::max(0.0f, it.h);
            if (it.area == PreparedArea::PageHeader)
                headArea.add(it.y, bottom);
            else if (it.area == PreparedArea::PageFooter)
                footArea.add(it.y, bottom);
            else if (it.kind == PreparedKind::Text)
                bodyArea.add(it.y, bottom);
            if (it.kind != PreparedKind::Text)
                continue;
            (it.area == PreparedArea::PageHeader   ? head
             : it.area == PreparedArea::PageFooter ? foot
                                                   : text)
                .push_back(&it);
        }
        w.marginLeft = std::clamp(tw(left) - 20, 0, W / 3);
        // No tab stop may fall beyond the right margin (a reader would break the line there).
        const int marginRight = std::clamp(W - tw(right) - 20, 0, W / 3);
        // The header starts where its first object does and the body where the header ends;
        // the footer ends where its last object does.
        const int headerY = headArea.any() ? tw(headArea.top) : 0;
        const int marginTop = headArea.any()   ? tw(headArea.bottom)
                              : bodyArea.any() ? tw(bodyArea.top)
                                               : 0;
        const int footerTop = footArea.any() ? tw(footArea.top) : H;
        const int footerY = footArea.any() ? std::max(0, H - tw(footArea.bottom)) : 0;
        const int bodyBottom = bodyArea.any() ? tw(bodyArea.bottom) : marginTop;
        const int marginBottom = std::max(0, std::min(H - footerTop, H - bodyBottom - 40));
        if (pi > 0)
            body += "\\sect";
        body += "\\sectd\\sbkpage\\pgwsxn" + num(W) + "\\pghsxn" + num(H) + "\\marglsxn" +
                num(w.marginLeft) + "\\margrsxn" + num(marginRight) + "\\margtsxn" +
                num(marginTop) + "\\margbsxn" + num(marginBottom) + "\\headery" + num(headerY) +
                "\\footery" + num(footerY) + "\n";
        std::vector<Writer::Row> headRows = Writer::layoutRows(head);
        std::vector<Writer::Row> footRows = Writer::layoutRows(foot);
        std::vector<Writer::Row> bodyRows = Writer::layoutRows(text);
        std::vector<const PreparedItem*> headDrawings, bodyDrawings, footDrawings;
        QByteArray headerAnchor, footerAnchor, drawings;
        for (const PreparedItem& it : page.items) {
            if (it.kind == PreparedKind::Picture || it.kind == PreparedKind::Chart)
                (it.area == PreparedArea::PageHeader   ? headerAnchor
                 : it.area == PreparedArea::PageFooter ? footerAnchor
                                                       : drawings) += w.picture(it);
            else if (it.kind == PreparedKind::Rect || it.kind == PreparedKind::Line)
                (it.area == PreparedArea::PageHeader   ? headDrawings
                 : it.area == PreparedArea::PageFooter ? footDrawings
                                                       : bodyDrawings)
                    .push_back(&it);
        }
        // What cannot become shading or borders of its own area's rows is drawn on the page.
        const float textLeft = float(w.marginLeft) / 20,
                    textRight = float(pageW) - float(marginRight) / 20;
        for (const PreparedItem* d : w.absorb(headRows, headDrawings, textLeft, textRight))
            drawings += Writer::drawing(*d);
        for (const PreparedItem* d : w.absorb(bodyRows, bodyDrawings, textLeft, textRight))
            drawings += Writer::drawing(*d);
        for (const PreparedItem* d : w.absorb(footRows, footDrawings, textLeft, textRight))
            drawings += Writer::drawing(*d);
        QByteArray header = w.paragraphs(headRows, headerY, headerAnchor);
        if (head.empty() && !headerAnchor.isEmpty())
            header = "\\pard\\plain\\sl-20\\slmult0 " + headerAnchor + "\\par\n";
        QByteArray footer = w.paragraphs(footRows, footerTop, footerAnchor);
        if (foot.empty() && !footerAnchor.isEmpty())
            footer = "\\pard\\plain\\sl-20\\slmult0 " + footerAnchor + "\\par\n";
        if (header.isEmpty())
            header = "\\pard\\plain\\sl-20\\slmult0\\par\n";
        body += "{\\header " + header + "}\n";
        if (!footer.isEmpty())
            body += "{\\footer " + footer + "}\n";
        // Drawings are anchored to the page's first paragraph.
        if (text.empty())
            body += "\\pard\\plain\\sl-20\\slmult0 " + drawings + "\\par\n";
        else
            body += w.paragraphs(bodyRows, marginTop, drawings);
        if (progress && !progress(pi + 1, total)) {
            file.cancel();
            return {};
        }
    }
    QByteArray doc = "{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1\n" + fonttbl + w.colors.table() +
                     "{\\info{\\title " + escape(report.title()) + "}}\n\\paperw" + num(W) +
                     "\\paperh" + num(H) + "\\margl0\\margr0\\margt0\\margb0\n" + body + "}\n";
    file.write(doc);
    file.commitOrThrow();
    return {file.path()};
}
