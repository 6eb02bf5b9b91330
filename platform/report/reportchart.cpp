// Layout and drawing of a report chart (see reportchart.h). The layout is computed from the box
// and the font alone, so that painting and finding the category under a point agree: the title
// and the legend on top, the axes' numbers at the sides, the categories' names under the plot
// (on two lines, or every other one, when they do not fit their slots), round steps of 1, 2 or 5
// times a power of ten, never less than 1 (the values are counts). A right-hand axis that would
// hold its line flat against zero (a headcount that moves little) starts from a round value under
// the line's lowest point.
#include "platform/report/reportchart.h"

#include "platform/core/numberformat.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

// Asks the series for their axis flag and nothing else. A secondary series without values still
// makes layout() reserve room for a right-hand axis and paintReportChart() draw it.
bool ReportChart::hasSecondary() const
{
    return std::any_of(series.begin(), series.end(),
                       [](const ReportChartSeries& s) { return s.secondary; });
}

namespace {

// Opaque colours in 0xAARRGGBB form, so they go through QColor::fromRgba(). The grid line at zero
// is drawn in kAxis instead of kGrid.
constexpr QRgb kText = 0xff303030;
constexpr QRgb kAxis = 0xff808080;
constexpr QRgb kGrid = 0xffdcdcdc;

// The range of one axis: low sits on the plot's bottom edge, high on its top edge, with a number
// at each step between them. high must stay above low, because at() divides by their difference.
struct Scale
{
    double low = 0, high = 1, step = 1;
    // The y of a value, subtracted from the bottom because y grows downwards. On a scale of 0 to
    // 100 in a plot 200 high, 25 lands 50 above the bottom.
    double at(double v, const QRectF& plot) const
    {
        return plot.bottom() - (v - low) / (high - low) * plot.height();
    }
};

// Rounds a raw step up to 1, 2, 5 or 10 times its power of ten: 23 has magnitude 10 and a ratio of
// 2.3, which gives 50. Rounding up keeps the number of steps near the one the caller divided by.
double roundStep(double raw)
{
    // Written as a negation so that NaN ends here too, along with zero and negative steps, before
    // log10().
    if (!(raw > 0))
        return 1;
    const double mag = std::pow(10.0, std::floor(std::log10(raw)));
    const double n = raw / mag;
    return (n <= 1 ? 1 : n <= 2 ? 2 : n <= 5 ? 5 : 10) * mag;
}

// Widens the range of the values to whole steps, aiming at about five. Values from 40 to 45
// without fromZero spread over 5, less than 60% of 45, so the axis runs from 40 to 45 by 1. Values
// from 10 to 100 spread over 90, so it starts at zero and runs to 100 by 20. With no data at all
// it gives 0 to 5.
Scale scaleFor(double low, double high, bool fromZero)
{
    Scale s;
    if (fromZero || low < 0 || high <= 0 || high - low > high * 0.6)
        low = std::min(0.0, low);
    // The values are counts: the steps are whole numbers.
    high = std::max(high, low + 5);
    s.step = std::max(1.0, roundStep((high - low) / 5));
    // Both ends are moved outwards to multiples of the step, so no value falls off the axis and
    // the numbers printed are round.
    s.low = std::floor(low / s.step) * s.step;
    s.high = std::ceil(high / s.step) * s.step;
    if (s.high <= s.low)
        s.high = s.low + s.step;
    return s;
}

QString number(double v)
{
    return FormatFloat(QStringLiteral("#,##0.##"), v);
}

// The geometry shared by painting and hit testing, in the units of the box passed to layout().
// titleBox and legendBox stay null when there is no title or series. slot is the width of one
// category, and every is the distance between the categories whose names are printed.
struct Layout
{
    QFont font, titleFont;
    double lineH = 0, pad = 0;
    QRectF titleBox, legendBox, plot;
    Scale left, right;
    bool hasRight = false;
    bool twoLines = false;
    int every = 1;
    double slot = 0;
};

// Works from the outside in: title and legend fix the top, the scales fix the width of the axis
// numbers, these leave the plot's width, and the slot width then decides how the names are set.
// The order matters, since each stage uses the one before. Callers that must agree need the same
// box, font and device resolution.
Layout layout(const QRectF& box, const ReportChart& c, const QFont& font,
              const QPaintDevice* device)
{
    Layout l;
    l.font = font;
    l.titleFont = font;
    l.titleFont.setBold(true);
    // Scales the point size, 8 becoming 9.2, so the font passed in must be sized in points: a font
    // sized in pixels reports -1 here.
    l.titleFont.setPointSizeF(font.pointSizeF() * 1.15);
    const QFontMetricsF fm = device ? QFontMetricsF(font, device) : QFontMetricsF(font);
    const QFontMetricsF tm =
        device ? QFontMetricsF(l.titleFont, device) : QFontMetricsF(l.titleFont);
    l.lineH = fm.height();
    l.pad = l.lineH * 0.4;
    double y = box.top();
    if (!c.title.isEmpty()) {
        l.titleBox = QRectF(box.left(), y, box.width(), tm.height());
        y += tm.height() + l.pad * 0.5;
    }
    if (!c.series.empty()) {
        l.legendBox = QRectF(box.left(), y, box.width(), l.lineH);
        y += l.lineH + l.pad;
    }

    double lowL = 0, highL = 0, lowR = 0, highR = 0;
    // These flags let the first value of each axis seed both ends. Starting from 0 instead would
    // keep the minimum of 40 to 45 at 0, and the right-hand axis could never start above zero.
    bool anyL = false, anyR = false;
    for (const ReportChartSeries& s : c.series)
        for (double v : s.values) {
            double& lo = s.secondary ? lowR : lowL;
            double& hi = s.secondary ? highR : highL;
            bool& any = s.secondary ? anyR : anyL;
            lo = any ? std::min(lo, v) : v;
            hi = any ? std::max(hi, v) : v;
            any = true;
        }
    l.left = scaleFor(lowL, highL, true);
    l.hasRight = c.hasSecondary();
    l.right = scaleFor(lowR, highR, !anyR);
    // The half step of slack in the loop keeps rounding in the repeated addition from dropping the
    // top number. paintReportChart() walks the axes with the same bound, so the numbers measured
    // here are the ones drawn.
    auto widest = [&](const Scale& s) {
        double w = 0;
        for (double v = s.low; v <= s.high + s.step / 2; v += s.step)
            w = std::max(w, fm.horizontalAdvance(number(v)));
        return w;
    };
    const double leftW = widest(l.left) + l.pad;
    const double rightW = l.hasRight ? widest(l.right) + l.pad : l.pad;

    // The categories' names: one line, two lines (at the first blank) or every n-th.
    const int n = int(c.categories.size());
    // At least 1, so that the slot width stays positive in a box narrower than its axis numbers;
    // reportChartCategoryAt() divides by it.
    const double plotW = std::max(1.0, box.width() - leftW - rightW);
    l.slot = n > 0 ? plotW / n : plotW;
    double one = 0, two = 0;
    for (const QString& name : c.categories) {
        one = std::max(one, fm.horizontalAdvance(name));
        const int blank = name.indexOf(QLatin1Char(' '));
        two = std::max(two, blank < 0 ? fm.horizontalAdvance(name)
                                      : std::max(fm.horizontalAdvance(name.left(blank)),
                                                 fm.horizontalAdvance(name.mid(blank + 1))));
    }
    // Leaves 8% of the slot as air between names. With slots of 50 the room is 46: names 60 wide
    // on one line but 35 on two go on two lines. If the widest half is 70 and the pad 4, 74 / 50
    // rounds up to every second name.
    const double room = l.slot * 0.92;
    if (one > room && two <= room)
        l.twoLines = true;
    else if (one > room)
        l.every = int(std::ceil((two + l.pad) / std::max(1.0, l.slot)));
    if (l.every > 1)
        l.twoLines = true;
    const double labelsH = (l.twoLines ? 2 : 1) * l.lineH + l.pad * 0.5;
    // Starts half a line lower than the legend ends, because the top axis number is centred on its
    // grid line and reaches half a line above the plot.
    l.plot = QRectF(box.left() + leftW, y + l.lineH * 0.5, plotW,
                    std::max(1.0, box.bottom() - labelsH - y - l.lineH * 0.5));
    return l;
}

// Without clipping, a text slightly larger than its measured rectangle is still drawn whole.
void drawText(QPainter& p, const QRectF& r, int flags, const QString& t)
{
    p.drawText(r, flags | Qt::TextDontClip, t);
}

} // namespace

// Paints back to front: grid, axes, bars, lines, then the names. The painter's state is saved on
// entry and restored on both ways out, so the caller's pen, brush and font survive.
void paintReportChart(QPainter& p, const QRectF& box, const ReportChart& c, const QFont& font)
{
    const Layout l = layout(box, c, font, p.device());
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    // Line widths follow the font's height, which keeps their proportions across devices of
    // different resolution; 0.3 is the floor for very small fonts.
    const double thin = std::max(0.3, l.lineH * 0.04);
    QPen textPen{QColor::fromRgba(kText)};
    if (!c.title.isEmpty()) {
        p.setFont(l.titleFont);
        p.setPen(textPen);
        drawText(p, l.titleBox, Qt::AlignHCenter | Qt::AlignVCenter, c.title);
    }
    p.setFont(l.font);
    const QFontMetricsF fm(l.font, p.device());

    // Legend: a swatch and the series' title each, centred.
    if (!c.series.empty()) {
        const double sw = l.lineH * 0.9, gap = l.lineH;
        double total = 0;
        for (const ReportChartSeries& s : c.series)
            total += sw + l.pad + fm.horizontalAdvance(s.title) + gap;
        // Takes off the gap after the last entry, which would push the legend left of centre. With
        // swatches of 9, a pad of 4, gaps of 10 and two titles 30 wide, 106 becomes 96 and the row
        // starts 48 left of the centre.
        total -= gap;
        double x = l.legendBox.center().x() - total / 2;
        const double cy = l.legendBox.center().y();
        for (const ReportChartSeries& s : c.series) {
            const QColor col = QColor::fromRgba(s.color);
            if (s.line) {
                p.setPen(QPen(col, thin * 4));
                p.drawLine(QPointF(x, cy), QPointF(x + sw, cy));
            } else {
                p.fillRect(QRectF(x, cy - sw / 2.5, sw, sw / 1.25), col);
            }
            x += sw + l.pad;
            p.setPen(textPen);
            const double w = fm.horizontalAdvance(s.title);
            drawText(p, QRectF(x, l.legendBox.top(), w, l.lineH), Qt::AlignLeft | Qt::AlignVCenter,
                     s.title);
            x += w + gap;
        }
    }

    const QRectF& plot = l.plot;
    const int n = int(c.categories.size());
    // Without categories the title and legend are already drawn; a frame with the empty text
    // replaces axes and data.
    if (n == 0) {
        p.setPen(QPen(QColor::fromRgba(kAxis), thin));
        p.setBrush(Qt::NoBrush);
        p.drawRect(plot);
        p.setPen(textPen);
        drawText(p, plot, Qt::AlignCenter | Qt::TextWordWrap, c.emptyText);
        p.restore();
        return;
    }

    // Grid and the axes' numbers.
    for (double v = l.left.low; v <= l.left.high + l.left.step / 2; v += l.left.step) {
        const double y = l.left.at(v, plot);
        p.setPen(QPen(QColor::fromRgba(v == 0 ? kAxis : kGrid), thin));
        p.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
        p.setPen(textPen);
        drawText(p,
                 QRectF(box.left(), y - l.lineH / 2, plot.left() - box.left() - l.pad / 2, l.lineH),
                 Qt::AlignRight | Qt::AlignVCenter, number(v));
    }
    if (l.hasRight) {
        // The right-hand numbers in the colour of the first series they measure.
        QRgb rightColor = kText;
        for (const ReportChartSeries& s : c.series)
            if (s.secondary) {
                rightColor = s.color;
                break;
            }
        // Numbers only: the grid lines belong to the left-hand axis, and the two scales need not
        // have the same number of steps.
        for (double v = l.right.low; v <= l.right.high + l.right.step / 2; v += l.right.step) {
            const double y = l.right.at(v, plot);
            p.setPen(QColor::fromRgba(rightColor));
            drawText(p,
                     QRectF(plot.right() + l.pad / 2, y - l.lineH / 2,
                            box.right() - plot.right() - l.pad / 2, l.lineH),
                     Qt::AlignLeft | Qt::AlignVCenter, number(v));
        }
    }
    p.setPen(QPen(QColor::fromRgba(kAxis), thin));
    p.drawLine(plot.bottomLeft(), plot.bottomRight());
    p.drawLine(plot.bottomLeft(), plot.topLeft());
    if (l.hasRight)
        p.drawLine(plot.bottomRight(), plot.topRight());

    // Bars, side by side in each category's slot.
    std::vector<const ReportChartSeries*> bars, lines;
    // Split so that lines are painted after the bars and stay visible over them. The pointers
    // refer to the caller's chart, which must not change during painting.
    for (const ReportChartSeries& s : c.series)
        (s.line ? lines : bars).push_back(&s);
    // The bars share 70% of the slot, centred. A slot of 100 with two bars starts them 15 in, 35
    // apart, each 32.2 wide because of the 0.92 factor below.
    const double group = l.slot * 0.7;
    const double barW = bars.empty() ? 0 : group / double(bars.size());
    for (int i = 0; i < n; ++i) {
        const double x0 = plot.left() + l.slot * i + (l.slot - group) / 2;
        for (std::size_t b = 0; b < bars.size(); ++b) {
            const ReportChartSeries& s = *bars[b];
            const double v = std::size_t(i) < s.values.size() ? s.values[std::size_t(i)] : 0;
            const Scale& sc = s.secondary ? l.right : l.left;
            // Bars grow from zero, or from the bottom of the plot when the axis starts above zero.
            // A negative value puts top below base, hence the min and abs in the rectangle.
            const double top = sc.at(v, plot), base = sc.at(std::max(sc.low, 0.0), plot);
            const QRectF bar(x0 + barW * double(b), std::min(top, base), barW * 0.92,
                             std::abs(base - top));
            p.fillRect(bar, QColor::fromRgba(s.color));
        }
    }
    // Lines through the categories' centres, with a mark at each value.
    for (const ReportChartSeries* s : lines) {
        const Scale& sc = s->secondary ? l.right : l.left;
        QPainterPath path;
        std::vector<QPointF> points;
        for (int i = 0; i < n; ++i) {
            const double v = std::size_t(i) < s->values.size() ? s->values[std::size_t(i)] : 0;
            const QPointF pt(plot.left() + l.slot * (i + 0.5), sc.at(v, plot));
            points.push_back(pt);
            if (i == 0)
                path.moveTo(pt);
            else
                path.lineTo(pt);
        }
        const QColor col = QColor::fromRgba(s->color);
        p.setPen(QPen(col, thin * 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        // The brush set for the marks of the previous series would otherwise fill the area
        // enclosed by this path.
        p.setBrush(Qt::NoBrush);
        p.drawPath(path);
        p.setBrush(col);
        p.setPen(Qt::NoPen);
        const double r = l.lineH * 0.16;
        for (const QPointF& pt : points)
            p.drawEllipse(pt, r, r);
    }

    // The categories' names under their slots.
    p.setPen(textPen);
    for (int i = 0; i < n; i += l.every) {
        const QString& name = c.categories[i];
        // Widens the rectangle to the slots of the names left out while keeping it centred on its
        // own category. With every at 3 and slots of 40, category 3 gets 80 to 200, whose centre,
        // 140, is that of its slot, 120 to 160.
        const QRectF r(plot.left() + l.slot * i - l.slot * (l.every - 1) / 2.0,
                       plot.bottom() + l.pad * 0.5, l.slot * l.every, l.lineH * 2);
        QString shown = name;
        if (l.twoLines)
            shown.replace(shown.indexOf(QLatin1Char(' ')), 1, QLatin1Char('\n'));
        drawText(p, r, Qt::AlignHCenter | Qt::AlignTop, shown);
    }
    p.restore();
}

// Repeats the layout instead of remembering the last one painted, so it needs no earlier paint.
// The area reaches down to the bottom of the box, so pointing at a category's name finds it too.
int reportChartCategoryAt(const QRectF& box, const ReportChart& c, const QFont& font, QPointF pos,
                          const QPaintDevice* device)
{
    const Layout l = layout(box, c, font, device);
    const int n = int(c.categories.size());
    if (n == 0 || pos.x() < l.plot.left() || pos.x() >= l.plot.right() || pos.y() < l.plot.top() ||
        pos.y() > box.bottom())
        return -1;
    // The clamp covers a division that rounds up to n just inside the right-hand edge.
    return std::clamp(int((pos.x() - l.plot.left()) / l.slot), 0, n - 1);
}

QRectF reportChartSlot(const QRectF& box, const ReportChart& c, const QFont& font, int index,
                       const QPaintDevice* device)
{
    if (index < 0 || index >= int(c.categories.size()))
        return {};
    const Layout l = layout(box, c, font, device);
    return QRectF(l.plot.left() + l.slot * index, l.plot.top(), l.slot, l.plot.height());
}

QImage reportChartImage(const ReportChart& c, QSizeF points, double dpi)
{
    // A point is 1/72 inch, so 144 points at 300 dpi make 600 pixels. Each side is at least 1
    // pixel, since a painter cannot draw on an empty image.
    const double k = dpi / 72.0;
    QImage img(std::max(1, int(std::lround(points.width() * k))),
               std::max(1, int(std::lround(points.height() * k))), QImage::Format_RGB32);
    // The resolution must be set before the font is measured, as Qt turns point sizes into pixels
    // by it. Qt stores it per metre: 300 dpi becomes 11811.
    img.setDotsPerMeterX(int(std::lround(dpi / 0.0254)));
    img.setDotsPerMeterY(int(std::lround(dpi / 0.0254)));
    img.fill(Qt::white);
    QPainter p(&img);
    QFont f(c.fontFamily);
    // The image's own resolution sizes the points of the font.
    f.setPointSizeF(c.fontSize);
    paintReportChart(p, QRectF(QPointF(0, 0), QSizeF(img.size())), c, f);
    return img;
}

// The order and widths written here are the file format, and operator>> must read them alike.
// Double precision is forced so the result does not depend on the stream's setting, which is put
// back afterwards.
QDataStream& operator<<(QDataStream& s, const ReportChart& c)
{
    const auto precision = s.floatingPointPrecision();
    s.setFloatingPointPrecision(QDataStream::DoublePrecision);
    s << c.title << c.emptyText << c.categories << c.fontFamily << c.fontSize
      << quint32(c.series.size());
    for (const ReportChartSeries& x : c.series) {
        // Bit 0 of the flags marks a line, bit 1 the right-hand axis; a line on the right-hand
        // axis is written as 3.
        s << x.title << quint8((x.line ? 1 : 0) | (x.secondary ? 2 : 0)) << quint32(x.color)
          << quint32(x.values.size());
        for (double v : x.values)
            s << v;
    }
    s.setFloatingPointPrecision(precision);
    return s;
}

// Failures are reported through the stream's status alone, and the chart may then be partly
// filled, so callers must check the status before using it.
QDataStream& operator>>(QDataStream& s, ReportChart& c)
{
    const auto precision = s.floatingPointPrecision();
    s.setFloatingPointPrecision(QDataStream::DoublePrecision);
    quint32 n = 0;
    s >> c.title >> c.emptyText >> c.categories >> c.fontFamily >> c.fontSize >> n;
    c.series.clear();
    // A damaged count reads as a failure, not as a huge allocation.
    if (n > 1000 || c.categories.size() > 100000)
        s.setStatus(QDataStream::ReadCorruptData);
    for (quint32 i = 0; i < n && s.status() == QDataStream::Ok; ++i) {
        ReportChartSeries x;
        quint8 flags = 0;
        quint32 color = 0, values = 0;
        s >> x.title >> flags >> color >> values;
        // Checked before the resize, which would allocate whatever the count asks for. Leaving by
        // break still reaches the line that restores the precision.
        if (values > 100000) {
            s.setStatus(QDataStream::ReadCorruptData);
            break;
        }
        x.line = (flags & 1) != 0;
        x.secondary = (flags & 2) != 0;
        x.color = color;
        x.values.resize(values);
        for (double& v : x.values)
            s >> v;
        c.series.push_back(std::move(x));
    }
    s.setFloatingPointPrecision(precision);
    return s;
}
