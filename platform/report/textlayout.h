// Text measuring and line breaking for report objects. Measures are taken in points on a
// fixed high-resolution device with hinting off, so the layout is the same on screen, on paper
// and in every export. The families the templates name are mapped to installed metric-compatible
// ones (Arial is drawn with Liberation Sans). Simple markup (<b>, <i>, <u> and their closing
// tags, &lt; &gt; &amp;) turns into runs of different style; anything else is kept as text.
// A control character other than a line feed prints as a blank. What a box cannot hold is cut
// inside it and marked with "…" (clip, keepLines); a number is fitted instead (fitting).
#pragma once

#include "platform/report/preparedreport.h"

#include <QFont>
#include <QGlyphRun>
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

// A value as it prints: a control character (a tab, a carriage return, ...) takes a blank's
// place, so a name is never cut at one; so does a line feed unless keepLineFeeds (a box that
// wraps breaks its lines there). A carriage return before a line feed goes with it.
QString printableValue(const QString& text, bool keepLineFeeds);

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
    // The glyphs of a text as they are drawn at `size` units per em (the painter's points), laid
    // out by the advances it was measured with, when the text needs no shaping: every character
    // has its own glyph in the font and none combines, joins or forms a ligature there (the
    // font is checked once against the shaper). False: the text goes through the shaper when it
    // is drawn, as it did when it was measured.
    static bool glyphRun(const PreparedFont& font, const QString& text, double size,
                         QGlyphRun& run);

    // Advance of a text in a font, in points.
    static double width(const PreparedFont& font, const QString& text);
    static double ascent(const PreparedFont& font);
    static double lineHeight(const PreparedFont& font);

    // Breaks runs into lines no wider than maxWidth (when wrap) at blanks; a word wider than a
    // line is broken between characters. Line feeds always break.
    static std::vector<LaidLine> layout(const std::vector<TextRun>& runs, const PreparedFont& base,
                                        double maxWidth, bool wrap);

    // The font, the same or smaller, in which a text fits in maxWidth on one line: a number
    // that does not fit its box prints smaller rather than cut or broken.
    static PreparedFont fitting(const PreparedFont& font, const QString& text, double maxWidth);

    // Cuts a line wider than maxWidth so that it ends in "…" within it; with more (the lines
    // after it are left out), the line ends in "…" even when it fits.
    static void clip(LaidLine& line, const PreparedFont& base, double maxWidth, bool more);

    // Keeps the first count lines (a box that holds no more): the last one takes as much of
    // the text after it as fits and ends in "…" when anything is left out.
    static void keepLines(std::vector<LaidLine>& lines, std::size_t count, const PreparedFont& base,
                          double maxWidth);
};
