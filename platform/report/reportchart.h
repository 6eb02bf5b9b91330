// A chart of the report engine: categories along the bottom, series of values over them drawn
// as grouped bars on the left-hand axis or as lines (on the left-hand axis or on a right-hand
// one of their own), a title, a legend and axes with round steps. It is drawn with QPainter
// alone, as vector graphics on any device (the preview, the printer, the PDF writer) and as
// pixels on an image (BMP, RTF); the XLSX export writes the same series as a spreadsheet chart
// of its own.
//
// The same drawing serves the module's forms: they lay out and paint a ReportChart on a widget,
// and find the category under the mouse with reportChartCategoryAt.
#pragma once

#include <QColor>
#include <QDataStream>
#include <QFont>
#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <vector>

class QPainter;

struct ReportChartSeries
{
    QString title;
    bool line = false;      // a line through the categories; otherwise bars
    bool secondary = false; // measured on the right-hand axis
    QRgb color = 0xff1565c0;
    std::vector<double> values; // one per category (missing ones count as 0)
    friend bool operator==(const ReportChartSeries&, const ReportChartSeries&) = default;
};

struct ReportChart
{
    QString title;
    // Shown in the plot when there is no category to draw.
    QString emptyText;
    QStringList categories;
    std::vector<ReportChartSeries> series;
    // The font of every text of the chart (its title in bold, one point larger).
    QString fontFamily = QStringLiteral("Arial");
    double fontSize = 8; // points
    friend bool operator==(const ReportChart&, const ReportChart&) = default;

    bool hasSecondary() const;
};

// Draws the chart into box (in the painter's logical units) with the font given, sized for the
// painter's device.
void paintReportChart(QPainter& painter, const QRectF& box, const ReportChart& chart,
                      const QFont& font);
// The category whose slot of the plot holds pos (-1: none), for the layout paintReportChart
// makes in the same box with the same font on a device of that resolution.
int reportChartCategoryAt(const QRectF& box, const ReportChart& chart, const QFont& font,
                          QPointF pos, const QPaintDevice* device = nullptr);
// The slot of a category in that layout: its share of the plot's width, the plot's height
// (empty for an index out of range).
QRectF reportChartSlot(const QRectF& box, const ReportChart& chart, const QFont& font, int index,
                       const QPaintDevice* device = nullptr);
// The chart as pixels: width x height points at dpi dots per inch, on white.
QImage reportChartImage(const ReportChart& chart, QSizeF points, double dpi);

// The chart in the prepared report's file form.
QDataStream& operator<<(QDataStream& s, const ReportChart& c);
QDataStream& operator>>(QDataStream& s, ReportChart& c);
