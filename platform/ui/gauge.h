// The gauge: a horizontal bar that fills from the left in proportion to its progress between a
// minimum and a maximum, in a fill colour the caller sets at any time (processes use the colour
// to tell how far they have gone). It paints itself, so every colour is exact whatever the style;
// the percentage is written in the middle, in a colour that reads on both the filled and the
// empty part. The progress is kept inside [minimum, maximum]; a maximum below the minimum is
// taken as the minimum, and an empty range shows 0 %.
#pragma once

#include <QColor>
#include <QWidget>

class Gauge final : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(int minValue READ minValue WRITE setMinValue)
    Q_PROPERTY(int maxValue READ maxValue WRITE setMaxValue)
    Q_PROPERTY(int progress READ progress WRITE setProgress)
    Q_PROPERTY(QColor foreColor READ foreColor WRITE setForeColor)
    Q_PROPERTY(QColor backColor READ backColor WRITE setBackColor)
    Q_PROPERTY(bool showText READ showText WRITE setShowText)
    Q_PROPERTY(bool border READ hasBorder WRITE setBorder)

public:
    explicit Gauge(QWidget* parent = nullptr);

    int minValue() const { return m_min; }
    int maxValue() const { return m_max; }
    int progress() const { return m_progress; }
    void setMinValue(int value);
    void setMaxValue(int value);
    void setProgress(int value);
    void addProgress(int delta);
    // Whole percent of the range done, 0 to 100.
    int percentDone() const;

    QColor foreColor() const { return m_fore; }
    QColor backColor() const { return m_back; }
    void setForeColor(const QColor& color);
    void setBackColor(const QColor& color);

    bool showText() const { return m_showText; }
    void setShowText(bool on);
    bool hasBorder() const { return m_border; }
    void setBorder(bool on);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_min = 0;
    int m_max = 100;
    int m_progress = 0;
    QColor m_fore = Qt::black;
    QColor m_back = Qt::white;
    bool m_showText = true;
    bool m_border = true;
};
