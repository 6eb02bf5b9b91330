// Draws a prepared page on any paint device (preview widget, printer, PDF writer, image).
// The painter's units are set to points of the page; fonts are sized so that a point of the
// template is a point on the device whatever its resolution.
#pragma once

#include "platform/report/preparedreport.h"

#include <QColor>
#include <QSet>

class QPainter;

struct PageRenderOptions
{
    double scale = 1.0;     // device pixels per point
    bool paintPaper = true; // fill the page white first
    // Plain texts drawn from the glyphs they were measured with, not shaped again (the PDF
    // export; TextMeasurer::glyphRun).
    bool measuredGlyphs = false;
    QSet<int> highlighted; // item indices drawn with a highlight (search)
    QColor highlight = QColor(255, 220, 0, 160);
};

class PageRenderer
{
public:
    static void paint(QPainter& painter, const PreparedReport& report, const PreparedPage& page,
                      const PageRenderOptions& options);
};
