// The gauge's range keeping and painting.
#include "platform/ui/gauge.h"

#include <QPaintEvent>
#include <QPainter>

#include <algorithm>

namespace {

// Black or white, whichever reads better on the given colour.
QColor textColourOn(const QColor& c)
{
    // The weights add up to 1000, so luma stays within 0 to 255: pure red gives 76 and white text,
    // pure green 149 and black.
    const int luma = (299 * c.red() + 587 * c.green() + 114 * c.blue()) / 1000;
    return luma >= 128 ? QColor(Qt::black) : QColor(Qt::white);
}

} // namespace

Gauge::Gauge(QWidget* parent) : QWidget(parent)
{
    // Qt no longer clears the background first, so paintEvent must cover every pixel itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void Gauge::setMinValue(int value)
{
    if (value == m_min)
        return;
    m_min = value;
    // The maximum moves first because std::clamp needs ordered bounds: 0..100 at 40 with a new
    // minimum of 120 becomes 120..120 at 120.
    m_max = std::max(m_max, m_min);
    m_progress = std::clamp(m_progress, m_min, m_max);
    update();
}

void Gauge::setMaxValue(int value)
{
    value = std::max(value, m_min);
    if (value == m_max)
        return;
    m_max = value;
    m_progress = std::clamp(m_progress, m_min, m_max);
    update();
}

void Gauge::setProgress(int value)
{
    value = std::clamp(value, m_min, m_max);
    if (value == m_progress)
        return;
    m_progress = value;
    update();
}

void Gauge::addProgress(int delta)
{
    // Summed in 64 bits and clamped before narrowing, so a huge delta stops at a bound instead of
    // overflowing.
    const qint64 target = qint64(m_progress) + delta;
    setProgress(int(std::clamp<qint64>(target, m_min, m_max)));
}

int Gauge::percentDone() const
{
    const qint64 range = qint64(m_max) - m_min;
    if (range <= 0)
        return 0;
    // Division truncates: 2 of 3 gives 66, and 100 appears only at the maximum.
    return int((qint64(m_progress) - m_min) * 100 / range);
}

void Gauge::setForeColor(const QColor& color)
{
    if (color == m_fore)
        return;
    m_fore = color;
    update();
}

void Gauge::setBackColor(const QColor& color)
{
    if (color == m_back)
        return;
    m_back = color;
    update();
}

void Gauge::setShowText(bool on)
{
    if (on == m_showText)
        return;
    m_showText = on;
    update();
}

void Gauge::setBorder(bool on)
{
    if (on == m_border)
        return;
    m_border = on;
    update();
}

QSize Gauge::sizeHint() const
{
    return QSize(100, fontMetrics().height() + 4);
}

QSize Gauge::minimumSizeHint() const
{
    return QSize(10, 4);
}

void Gauge::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    QRect area = rect();
    if (m_border) {
        p.setPen(Qt::black);
        p.setBrush(Qt::NoBrush);
        // A one-pixel pen draws the right and bottom edges one pixel outside the rectangle, hence
        // the -1.
        p.drawRect(area.adjusted(0, 0, -1, -1));
        area = area.adjusted(1, 1, -1, -1);
    }
    p.fillRect(area, m_back);

    const qint64 range = qint64(m_max) - m_min;
    // Same proportion as percentDone, but in pixels: half of a 98-pixel area fills 49.
    const int filledWidth =
        range <= 0 ? 0 : int((qint64(m_progress) - m_min) * area.width() / range);
    const QRect filled(area.left(), area.top(), filledWidth, area.height());
    p.fillRect(filled, m_fore);

    if (!m_showText)
        return;
    const QString text = QString::number(percentDone()) + QLatin1Char('%');
    p.save();
    // The text is drawn twice in the same place, each time clipped to one part, so a digit
    // crossing the edge changes colour there.
    p.setClipRect(filled);
    p.setPen(textColourOn(m_fore));
    p.drawText(area, Qt::AlignCenter, text);
    p.restore();
    // QRect::right() is left + width - 1, so this starts just after the fill, even when its width
    // is 0.
    const QRect empty(filled.right() + 1, area.top(), area.width() - filledWidth, area.height());
    p.setClipRect(empty);
    p.setPen(textColourOn(m_back));
    p.drawText(area, Qt::AlignCenter, text);
}
