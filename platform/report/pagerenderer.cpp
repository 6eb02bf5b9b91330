// Painting of prepared pages: the display list in order, rectangles and lines with cosmetic
// pens of their width in points, texts at their baseline, pictures smoothly scaled into their
// boxes, charts drawn from their values (vector on a vector device). An item naming a font or
// picture the report does not hold (a damaged file) is skipped.
#include "platform/report/pagerenderer.h"

#include "platform/report/textlayout.h"

#include <QPaintDevice>
#include <QPainter>
#include <QRawFont>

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
    // Plain texts drawn from their glyphs that follow one another in one font and colour go
    // out as one run of glyphs, each glyph at its own place: one text object of the page
    // instead of one a text. Anything else drawn in between ends the run first, so the order
    // of the display list holds.
    struct Run
    {
        int font = -1;
        QRgb color = 0;
        QRawFont raw;
        QList<quint32> glyphs;
        QList<QPointF> positions;
    } run;
    auto flush = [&] {
        if (run.glyphs.isEmpty())
            return;
        QGlyphRun r;
        r.setRawFont(run.raw);
        r.setGlyphIndexes(run.glyphs);
        r.setPositions(run.positions);
        p.setPen(QColor::fromRgba(run.color));
        p.drawGlyphRun(QPointF(0, 0), r);
        run.glyphs.clear();
        run.positions.clear();
        run.font = -1;
    };
    const auto& items = page.items;
    for (int i = 0; i < int(items.size()); ++i) {
        const PreparedItem& it = items[std::size_t(i)];
        if (it.kind != PreparedKind::Text)
            flush();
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
            const QPointF at(it.x, it.y + ascents[it.font]);
            const PreparedFont& f = report.fonts()[it.font];
            if (o.measuredGlyphs && TextMeasurer::glyphRun(f, it.text, f.size, glyphs)) {
                if (f.underline) { // its line goes under this text alone
                    flush();
                    p.setPen(QColor::fromRgba(it.color));
                    p.drawGlyphRun(at, glyphs);
                    break;
                }
                if (run.font != int(it.font) || run.color != it.color) {
                    flush();
                    run.font = it.font;
                    run.color = it.color;
                    run.raw = glyphs.rawFont();
                }
                run.glyphs += glyphs.glyphIndexes();
                for (const QPointF& g : glyphs.positions())
                    run.positions.push_back(g + at);
                break;
            }
            flush();
            p.setPen(QColor::fromRgba(it.color));
            p.drawText(at, it.text);
            break;
        }
        }
    }
    flush();
    p.restore();
}
