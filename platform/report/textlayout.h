// Text measuring and line breaking for report objects. Measures are taken in points on a
// fixed high-resolution device with hinting off, so the layout is the same on screen, on paper
// and in every export. The families the templates name are mapped to installed metric-compatible
// ones (Arial is drawn with Liberation Sans). Simple markup (<b>, <i>, <u> and their closing
// tags, &lt; &gt; &amp;) turns into runs of different style; anything else is kept as text.
#pragma once

#include "platform/report/preparedreport.h"

#include <QFont>
#include <QString>

#include <vector>

// The installed family drawn for a family a template names.
QString reportFontFamily(const QString& family);
// A QFont for a prepared font, ready to draw at any resolution.
QFont reportQFont(const PreparedFont& font);

struct TextRun
{
    QString text;
    bool bold = false, italic = false, underline = false;
    friend bool operator==(const TextRun&, const TextRun&) = default;
};

// Splits marked-up text into runs; the base style applies outside tags.
std::vector<TextRun> parseMarkup(const QString& text, bool bold, bool italic, bool underline);

struct LaidRun
{
    TextRun run;
    double x = 0; // from the line's left edge, points
    double width = 0;
};

struct LaidLine
{
    std::vector<LaidRun> runs;
    double width = 0;
};

class TextMeasurer
{
public:
    // Advance of a text in a font, in points.
    static double width(const PreparedFont& font, const QString& text);
    static double ascent(const PreparedFont& font);
    static double lineHeight(const PreparedFont& font);

    // Breaks runs into lines no wider than maxWidth (when wrap) at blanks; a word wider than a
    // line is broken between characters. Line feeds always break.
    static std::vector<LaidLine> layout(const std::vector<TextRun>& runs, const PreparedFont& base,
                                        double maxWidth, bool wrap);
};
