// Painting of prepared pages: the display list in order, rectangles and lines with cosmetic
// pens of their width in points, texts at their baseline, pictures smoothly scaled into their
// boxes, charts drawn from their values (vector on a vector device). An item naming a font or
// picture the report does not hold (a damaged file) is skipped.
#include "platform/report/pagerenderer.h"

#include "platform/report/textlayout.h"

#include <QPaintDevice>
#include <QPainter>

void PageRenderer::paint(QPainter& p, const PreparedReport& report, const PreparedPage& page,
                         const PageRenderOptions& o)
{
    p.save();
    p.scale(o.scale, o.scale);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    const QSizeF size = report.pageSize();
    if (o.paintPaper)
        p.fillRect(QRectF(QPointF(0, 0), size), Qt::white);

    const int dpi = p.device() ? p.device()->logicalDpiY() : 72;
    // A font of s points must come out s logical units high (the painter scales to device pixels).
    const double fontScale = 72.0 / (dpi > 0 ? dpi : 72);
    std::vector<QFont> fonts;
    std::vector<double> ascents;
    for (const PreparedFont& f : report.fonts()) {
        QFont q = reportQFont(f);
        q.setPointSizeF(f.size * fontScale);
        fonts.push_back(q);
        ascents.push_back(TextMeasurer::ascent(f));
    }
    int fontNow = -1;
    QGlyphRun glyphs;
    const auto& items = page.items;
    for (int i = 0; i < int(items.size()); ++i) {
        const PreparedItem& it = items[std::size_t(i)];
        switch (it.kind) {
        case PreparedKind::Rect: {
            const QRectF r(it.x, it.y, it.w, it.h);
            if (qAlpha(it.fill))
                p.fillRect(r, QColor::fromRgba(it.fill));
            if (qAlpha(it.color) && it.lineWidth > 0) {
                p.setPen(QPen(QColor::fromRgba(it.color), it.lineWidth));
                p.setBrush(Qt::NoBrush);
                p.drawRect(r);
            }
            break;
        }
        case PreparedKind::Line:
            p.setPen(QPen(QColor::fromRgba(it.color), std::max(0.1f, it.lineWidth)));
            p.drawLine(QPointF(it.x, it.y), QPointF(it.x + it.w, it.y + it.h));
            break;
        case PreparedKind::Picture: {
            const QImage img = report.picture(it.picture);
            if (!img.isNull())
                p.drawImage(QRectF(it.x, it.y, it.w, it.h), img);
            break;
        }
        case PreparedKind::Chart:
            if (const ReportChart* c = report.chart(it.chart)) {
                PreparedFont f;
                f.family = c->fontFamily;
                f.size = float(c->fontSize);
                QFont q = reportQFont(f);
                q.setPointSizeF(c->fontSize * fontScale);
                paintReportChart(p, QRectF(it.x, it.y, it.w, it.h), *c, q);
                fontNow = -1;
            }
            break;
        case PreparedKind::Text: {
            if (it.font >= fonts.size())
                break;
            if (o.highlighted.contains(i))
                p.fillRect(QRectF(it.x - 1, it.y, it.w + 2, it.h), o.highlight);
            if (fontNow != it.font) {
                p.setFont(fonts[it.font]);
                fontNow = it.font;
            }
            p.setPen(QColor::fromRgba(it.color));
            const QPointF at(it.x, it.y + ascents[it.font]);
            if (o.measuredGlyphs && TextMeasurer::glyphRun(report.fonts()[it.font], it.text,
                                                           report.fonts()[it.font].size, glyphs))
                p.drawGlyphRun(at, glyphs);
            else
                p.drawText(at, it.text);
            break;
        }
        }
    }
    p.restore();
}
