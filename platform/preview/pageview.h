// The page area of the preview window: the prepared pages one under the other at a zoom,
// drawing only the pages that intersect the part being repainted. It decodes a page when it
// is drawn and keeps a few decoded pages for repaints.
#pragma once

#include "platform/report/preparedreport.h"

#include <QHash>
#include <QWidget>

#include <list>
#include <utility>

class PageView final : public QWidget
{
    Q_OBJECT
public:
    explicit PageView(QWidget* parent = nullptr);

    void setReport(const PreparedReport* report);
    void setZoom(double zoom); // 1.0 = 100 %
    double zoom() const { return zoom_; }
    // Device pixels per point at the current zoom.
    double scale() const;

    // Geometry of a page inside the widget.
    QRect pageRect(int page) const;
    // The page under a widget position (-1 for none) and the position in points on it.
    int pageAt(const QPoint& pos, QPointF* points = nullptr) const;
    // A text item to highlight (page -1 for none).
    void setHighlight(int page, int item);
    int highlightPage() const { return highlightPage_; }
    int highlightItem() const { return highlightItem_; }
    // Forget decoded pages after the report changed.
    void invalidate();
    const PreparedPage& decoded(int page) const;

    QSize sizeHint() const override;

signals:
    void itemDoubleClicked(int page, QPointF points);

protected:
    void paintEvent(QPaintEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;

private:
    void relayout();

    const PreparedReport* report_ = nullptr;
    double zoom_ = 1.0;
    int highlightPage_ = -1, highlightItem_ = -1;
    mutable std::list<std::pair<int, PreparedPage>> cache_;
};

inline constexpr int kPageGap = 12; // pixels between pages and around them
