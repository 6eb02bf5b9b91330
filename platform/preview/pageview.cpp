// Painting and hit-testing of the preview's pages.
#include "platform/preview/pageview.h"

#include "platform/report/pagerenderer.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

// Lays the pages of a borrowed report in one column and paints those that meet the repainted area.
// Zoom and report changes go through relayout, which sizes the widget; painting, hit-testing and
// the window's scrolling all take positions from pageRect. Decoded pages are cached by page number
// in points, so they survive a zoom change but must be dropped through invalidate when the
// report's content changes. The report must outlive its use here.
PageView::PageView(QWidget* parent) : QWidget(parent)
{
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(128, 128, 128));
    setPalette(pal);
}

void PageView::setReport(const PreparedReport* report)
{
    report_ = report;
    invalidate();
    relayout();
}

void PageView::invalidate()
{
    cache_.clear();
    update();
}

void PageView::setZoom(double zoom)
{
    zoom_ = std::clamp(zoom, 0.1, 8.0);
    relayout();
}

double PageView::scale() const
{
    // Points are 1/72 inch: at 96 dpi and zoom 1.0 this is 1.333 pixels per point, so an A4 page
    // of 595 x 842 points takes 793 x 1122 pixels.
    return zoom_ * logicalDpiY() / 72.0;
}

QSize PageView::sizeHint() const
{
    if (!report_)
        return {200, 200};
    const QSizeF ps = report_->pageSize() * scale();
    const int n = report_->pageCount();
    return {int(ps.width()) + 2 * kPageGap, n * (int(ps.height()) + kPageGap) + kPageGap};
}

void PageView::relayout()
{
    // Grows to at least the parent's size, so that the grey background fills the area around a
    // small page.
    resize(sizeHint().expandedTo(parentWidget() ? parentWidget()->size() : QSize()));
    setMinimumSize(sizeHint());
    update();
}

QRect PageView::pageRect(int page) const
{
    if (!report_)
        return {};
    const QSizeF ps = report_->pageSize() * scale();
    const int w = int(ps.width()), h = int(ps.height());
    // Centred when the widget is wider than the page, but never closer to the left edge than the
    // gap.
    const int x = std::max(kPageGap, (width() - w) / 2);
    return {x, kPageGap + page * (h + kPageGap), w, h};
}

int PageView::pageAt(const QPoint& pos, QPointF* points) const
{
    if (!report_ || report_->pageCount() == 0)
        return -1;
    const int h = pageRect(0).height() + kPageGap;
    // Each page owns its height plus the gap below. The division also sends clicks in gaps and in
    // the top margin to some page, so the contains test below rejects them.
    const int page = (pos.y() - kPageGap) / std::max(1, h);
    if (page < 0 || page >= report_->pageCount())
        return -1;
    const QRect r = pageRect(page);
    if (!r.contains(pos))
        return -1;
    if (points)
        *points = QPointF(pos - r.topLeft()) / scale();
    return page;
}

void PageView::setHighlight(int page, int item)
{
    highlightPage_ = page;
    highlightItem_ = item;
    update();
}

// Keeps the eight most recently used pages, newest in front. List nodes do not move, so the
// reference holds until the page is evicted or invalidate is called; do not keep it across other
// calls.
const PreparedPage& PageView::decoded(int page) const
{
    for (auto it = cache_.begin(); it != cache_.end(); ++it) {
        if (it->first == page) {
            cache_.splice(cache_.begin(), cache_, it);
            return cache_.front().second;
        }
    }
    cache_.emplace_front(page, report_->page(page));
    if (cache_.size() > 8)
        cache_.pop_back();
    return cache_.front().second;
}

void PageView::paintEvent(QPaintEvent* e)
{
    if (!report_ || report_->pageCount() == 0)
        return;
    QPainter p(this);
    const int h = pageRect(0).height() + kPageGap;
    // First and last are estimates from the page stride that may include one page too many; the
    // intersects test settles it.
    const int first = std::max(0, (e->rect().top() - kPageGap) / std::max(1, h));
    const int last = std::min(report_->pageCount() - 1, e->rect().bottom() / std::max(1, h));
    for (int i = first; i <= last; ++i) {
        const QRect r = pageRect(i);
        if (!r.intersects(e->rect()))
            continue;
        p.fillRect(r.translated(3, 3), QColor(60, 60, 60));
        // Saved and restored so that one page's shift and clipping do not carry over to the next.
        p.save();
        p.translate(r.topLeft());
        p.setClipRect(QRect(QPoint(0, 0), r.size()));
        PageRenderOptions opt;
        opt.scale = scale();
        if (i == highlightPage_ && highlightItem_ >= 0)
            opt.highlighted.insert(highlightItem_);
        PageRenderer::paint(p, *report_, decoded(i), opt);
        p.restore();
    }
}

void PageView::mouseDoubleClickEvent(QMouseEvent* e)
{
    QPointF pt;
    const int page = pageAt(e->position().toPoint(), &pt);
    if (page >= 0)
        emit itemDoubleClicked(page, pt);
}
