// Font mapping, markup runs and line breaking of report texts. The measuring device is a 1x1
// image at 720 dots per inch: metrics come back in tenths of a point, fine enough that the
// layout matches PDF output; metrics are kept per font and widths per font and text.
//
// Most report texts (names, codes, dates, amounts in Latin script) need no shaping: each
// character is its own glyph of the font and the advances add up. For those, in a font that the
// shaper leaves alone (checked once per font on a probe of every such character and the usual
// ligature pairs), the width is the sum of the font's advances and the drawing takes the same
// glyphs and advances (glyphRun), so a text is shaped once instead of once to measure it and
// again to draw it. Any other text (combining marks, other scripts, a character the font lacks
// and another font must supply) goes through the shaper, measured and drawn.
#include "platform/report/textlayout.h"

#include <QFontMetricsF>
#include <QHash>
#include <QImage>
#include <QRawFont>
#include <QTextLayout>
#include <QVarLengthArray>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

// Turns marked-up text into styled runs, then places those runs on lines at positions in points.
// The caller runs parseMarkup first and hands its runs to layout, which combines each run's style
// with the base font and asks width for every word. All measuring goes through one process-wide
// cache of fonts, so a text is shaped once and later found by lookup. Cached values stay in device
// units and become points only as they are returned.
constexpr double kDpi = 720.0;
// Points per device unit, 0.1: an advance of 123 units is 12.3 points.
constexpr double kScale = 72.0 / kDpi;

// Holds the family as the report names it, before mapping, so two names drawn with the same
// installed font get separate entries.
struct FontKey
{
    QString family;
    float size;
    quint8 style;
    friend bool operator==(const FontKey&, const FontKey&) = default;
};

// Must cover the same fields as operator==, since QHash finds a key only if equal keys hash alike.
size_t qHash(const FontKey& k, size_t seed = 0)
{
    return qHashMulti(seed, k.family, k.size, k.style);
}

QPaintDevice* device()
{
    static QImage img = [] {
        QImage i(1, 1, QImage::Format_ARGB32);
        // QImage stores its resolution as whole dots per metre: 720 / 0.0254 is 28346.46, rounded
        // here to 28346. Without these two calls the metrics would follow the default resolution
        // and kScale would be wrong.
        i.setDotsPerMeterX(int(kDpi / 0.0254 + 0.5));
        i.setDotsPerMeterY(int(kDpi / 0.0254 + 0.5));
        return i;
    }();
    return &img;
}

// The characters whose glyphs the shaper takes as they come in a plain font: Basic Latin,
// Latin-1 (without the soft hyphen, which it hides), Latin Extended A and B, IPA and spacing
// modifiers, dashes, quotes, bullets and the ellipsis, and the euro sign.
bool plainCharacter(char16_t u)
{
    return (u >= 0x20 && u <= 0x7E) || (u >= 0xA0 && u < 0x300 && u != 0xAD) ||
           (u >= 0x2010 && u <= 0x2027) || u == 0x20AC;
}

bool plainText(const QString& text)
{
    return std::all_of(text.begin(), text.end(),
                       [](QChar c) { return plainCharacter(c.unicode()); });
}

// The glyphs of a plain text in a font, with their advances in device units; false when the
// font lacks one of its characters (another font would draw it).
bool fontGlyphs(const QRawFont& raw, const QString& text, QVarLengthArray<quint32, 64>& glyphs,
                QVarLengthArray<QPointF, 64>& advances)
{
    glyphs.resize(text.size());
    int count = int(glyphs.size());
    if (!raw.glyphIndexesForChars(text.constData(), int(text.size()), glyphs.data(), &count) ||
        count != text.size())
        return false;
    if (std::find(glyphs.begin(), glyphs.end(), 0u) != glyphs.end())
        return false;
    advances.resize(count);
    return raw.advancesForGlyphIndexes(glyphs.data(), advances.data(), count,
                                       QRawFont::SeparateAdvances);
}

// Whether the shaper gives a font's own glyphs and advances for plain texts: a probe of every
// plain character and the pairs fonts most often join, shaped and compared glyph by glyph.
bool shaperLeavesAlone(const QFont& font, const QRawFont& raw)
{
    // The characters the font has (a text with another one is never drawn from its glyphs).
    QString probe = QStringLiteral("fi fl ff ffi ffl ft fj Th st ct ");
    for (char16_t u = 0x20; u <= 0x20AC; ++u)
        if (plainCharacter(u) && raw.supportsCharacter(QChar(u)))
            probe += QChar(u);
    QVarLengthArray<quint32, 64> glyphs;
    QVarLengthArray<QPointF, 64> advances;
    if (!fontGlyphs(raw, probe, glyphs, advances))
        return false;
    QTextLayout layout(probe, font, device());
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (!line.isValid())
        return false;
    line.setLineWidth(1e9);
    layout.endLayout();
    // The shaper's runs (one per script item) of the font itself, in order.
    QList<quint32> shaped;
    QList<QPointF> at;
    for (const QGlyphRun& r : layout.glyphRuns()) {
        if (r.rawFont().familyName() != raw.familyName())
            return false;
        shaped += r.glyphIndexes();
        at += r.positions();
    }
    if (shaped.size() != glyphs.size())
        return false;
    double x = at[0].x();
    for (qsizetype i = 0; i < glyphs.size(); ++i) {
        if (shaped[i] != glyphs[i] || std::abs(at[i].x() - x) > 1e-3)
            return false;
        x += advances[i].x();
    }
    return true;
}

// The metrics of a font and the widths of the texts measured in it: reports repeat the same
// names and figures on every page, and shaping a text is most of the cost of laying it out.
struct Measured
{
    explicit Measured(const PreparedFont& f) : metrics(reportQFont(f), device())
    {
        const QFont q(reportQFont(f), device());
        raw = QRawFont::fromFont(q);
        direct = raw.isValid() && shaperLeavesAlone(q, raw);
    }
    QFontMetricsF metrics;
    QHash<QString, double> widths; // in device units, of texts that went through the shaper
    QRawFont raw;                  // at the measuring size
    bool direct = false;           // plain texts take the font's own glyphs
    QRawFont drawn;                // the same font at the size it was last drawn
    double drawnSize = -1;
};

constexpr qsizetype kMaxWidths = 200000; // per font; the cache starts again when full

Measured& measured(const PreparedFont& f)
{
    // Per thread: a PDF export draws on a thread of its own while the run measures.
    static thread_local QHash<FontKey, std::shared_ptr<Measured>> cache;
    static thread_local PreparedFont lastFont;
    static thread_local Measured* last = nullptr;
    if (last && f == lastFont)
        return *last;
    const FontKey key{f.family, f.size,
                      quint8((f.bold ? 1 : 0) | (f.italic ? 2 : 0) | (f.underline ? 4 : 0))};
    auto it = cache.find(key);
    if (it == cache.end())
        it = cache.insert(key, std::make_shared<Measured>(f));
    lastFont = f;
    last = it.value().get();
    return *last;
}

const QFontMetricsF& metrics(const PreparedFont& f)
{
    return measured(f).metrics;
}

PreparedFont styled(const PreparedFont& base, const TextRun& r)
{
    PreparedFont f = base;
    f.bold = r.bold;
    f.italic = r.italic;
    f.underline = r.underline;
    return f;
}

QString unescape(QString s)
{
    s.replace(QLatin1String("&lt;"), QLatin1String("<"));
    s.replace(QLatin1String("&gt;"), QLatin1String(">"));
    s.replace(QLatin1String("&nbsp;"), QString(QChar(0xA0)));
    // The ampersand has to come last: "&amp;lt;" must end as the text "&lt;", and replacing it
    // earlier would turn it into "<".
    s.replace(QLatin1String("&amp;"), QLatin1String("&"));
    return s;
}

// Strips plain blanks only; a no-break space from &nbsp; stays and counts in the width.
QString rtrim(const QString& s)
{
    int n = s.size();
    while (n > 0 && s[n - 1] == QLatin1Char(' '))
        --n;
    return s.left(n);
}

} // namespace

QString reportFontFamily(const QString& family)
{
    static const QHash<QString, QString> map = {
        {QStringLiteral("arial"), QStringLiteral("Liberation Sans")},
        {QStringLiteral("helvetica"), QStringLiteral("Liberation Sans")},
        {QStringLiteral("ms sans serif"), QStringLiteral("Liberation Sans")},
        {QStringLiteral("tahoma"), QStringLiteral("Liberation Sans")},
        {QStringLiteral("times new roman"), QStringLiteral("Liberation Serif")},
        {QStringLiteral("courier new"), QStringLiteral("Liberation Mono")},
    };
    // The lookup ignores case; a family outside the table comes back exactly as it was given.
    return map.value(family.toLower(), family);
}

QFont reportQFont(const PreparedFont& f)
{
    QFont q(reportFontFamily(f.family));
    q.setPointSizeF(f.size);
    q.setBold(f.bold);
    q.setItalic(f.italic);
    q.setUnderline(f.underline);
    q.setHintingPreference(QFont::PreferNoHinting);
    // With kerning, a text's width could differ from the sum of its pieces, which layout adds up
    // as it places words.
    q.setKerning(false);
    return q;
}

QString printableValue(const QString& text, bool keepLineFeeds)
{
    auto control = [](QChar c) {
        return c.unicode() < 0x20 || (c.unicode() >= 0x7F && c.unicode() < 0xA0);
    };
    if (std::none_of(text.begin(), text.end(), control))
        return text;
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == QLatin1Char('\r') && i + 1 < text.size() && text[i + 1] == QLatin1Char('\n'))
            continue;
        if (c == QLatin1Char('\n') && keepLineFeeds)
            out += c;
        else
            out += control(c) ? QChar(QLatin1Char(' ')) : c;
    }
    return out;
}

std::vector<TextRun> parseMarkup(const QString& text, bool bold, bool italic, bool underline)
{
    std::vector<TextRun> runs;
    // Counters rather than flags let tags nest: in "<b><b>x</b>y</b>" the y is still bold. A bold
    // base counts as one open tag, so a lone "</b>" switches it off.
    int b = bold ? 1 : 0, i = italic ? 1 : 0, u = underline ? 1 : 0;
    QString cur;
    // Entities are decoded only here, after the tags have been recognised, so "&lt;b&gt;" prints
    // as "<b>" and does not start bold text.
    auto flush = [&] {
        if (!cur.isEmpty())
            runs.push_back({unescape(cur), b > 0, i > 0, u > 0});
        cur.clear();
    };
    for (int p = 0; p < text.size();) {
        if (text[p] == QLatin1Char('<')) {
            const int close = text.indexOf(QLatin1Char('>'), p);
            if (close > p) {
                const QString tag = text.mid(p + 1, close - p - 1).trimmed().toLower();
                int* counter = nullptr;
                int delta = 1;
                QString t = tag;
                if (t.startsWith(QLatin1Char('/'))) {
                    delta = -1;
                    t = t.mid(1);
                }
                if (t == QLatin1String("b") || t == QLatin1String("strong"))
                    counter = &b;
                else if (t == QLatin1String("i") || t == QLatin1String("em"))
                    counter = &i;
                else if (t == QLatin1String("u"))
                    counter = &u;
                if (counter) {
                    // The text gathered so far belongs to the old style, so it is stored before
                    // the counter changes.
                    flush();
                    *counter = std::max(0, *counter + delta);
                    p = close + 1;
                    continue;
                }
                if (t == QLatin1String("br") || t == QLatin1String("br/")) {
                    cur += QLatin1Char('\n');
                    p = close + 1;
                    continue;
                }
            }
        }
        // For an unknown or unclosed tag only the "<" is taken here; scanning goes on with the
        // next character, so a known tag further on still works.
        cur += text[p++];
    }
    flush();
    return runs;
}

bool TextMeasurer::glyphRun(const PreparedFont& font, const QString& text, double size,
                            QGlyphRun& run)
{
    Measured& m = measured(font);
    if (!m.direct || text.isEmpty() || !plainText(text))
        return false;
    QVarLengthArray<quint32, 64> glyphs;
    QVarLengthArray<QPointF, 64> advances;
    if (!fontGlyphs(m.raw, text, glyphs, advances))
        return false;
    if (m.drawnSize != size) {
        m.drawn = m.raw;
        m.drawn.setPixelSize(size);
        m.drawnSize = size;
    }
    // Placed by the font's advances at the size it is drawn, as the shaper places them there.
    m.drawn.advancesForGlyphIndexes(glyphs.data(), advances.data(), int(glyphs.size()),
                                    QRawFont::SeparateAdvances);
    QList<QPointF> positions(glyphs.size());
    double x = 0;
    for (qsizetype i = 0; i < glyphs.size(); ++i) {
        positions[i] = QPointF(x, 0);
        x += advances[i].x();
    }
    run.setRawFont(m.drawn);
    run.setGlyphIndexes(QList<quint32>(glyphs.begin(), glyphs.end()));
    run.setPositions(positions);
    run.setUnderline(font.underline);
    return true;
}

double TextMeasurer::width(const PreparedFont& font, const QString& text)
{
    Measured& m = measured(font);
    if (m.direct && plainText(text)) {
        QVarLengthArray<quint32, 64> glyphs;
        QVarLengthArray<QPointF, 64> advances;
        if (fontGlyphs(m.raw, text, glyphs, advances)) {
            double w = 0;
            for (const QPointF& a : advances)
                w += a.x();
            return w * kScale;
        }
    }
    auto it = m.widths.constFind(text);
    if (it != m.widths.constEnd())
        return it.value() * kScale;
    if (m.widths.size() >= kMaxWidths)
        m.widths.clear();
    const double w = m.metrics.horizontalAdvance(text);
    m.widths.insert(text, w);
    return w * kScale;
}

double TextMeasurer::ascent(const PreparedFont& font)
{
    return metrics(font).ascent() * kScale;
}

double TextMeasurer::lineHeight(const PreparedFont& font)
{
    const QFontMetricsF& m = metrics(font);
    return (m.ascent() + m.descent()) * kScale * 1.08;
}

std::vector<LaidLine> TextMeasurer::layout(const std::vector<TextRun>& runs,
                                           const PreparedFont& base, double maxWidth, bool wrap)
{
    std::vector<LaidLine> lines(1);
    double x = 0;
    auto place = [&](const TextRun& style, const QString& piece, double w) {
        LaidLine& line = lines.back();
        if (!line.runs.empty() && line.runs.back().run.bold == style.bold &&
            line.runs.back().run.italic == style.italic &&
            line.runs.back().run.underline == style.underline &&
            std::abs(line.runs.back().x + line.runs.back().width - x) < 1e-6) {
            line.runs.back().run.text += piece;
            line.runs.back().width += w;
        } else {
            TextRun r = style;
            r.text = piece;
            line.runs.push_back({r, x, w});
        }
        x += w;
    };
    auto newLine = [&] {
        lines.emplace_back();
        x = 0;
    };
    for (const TextRun& run : runs) {
        const PreparedFont f = styled(base, run);
        const QStringList paragraphs =
            QString(run.text).remove(QLatin1Char('\r')).split(QLatin1Char('\n'));
        for (int p = 0; p < paragraphs.size(); ++p) {
            if (p > 0)
                newLine();
            // A tab or another control character measures and draws as nothing a reader can
            // see (a tab cuts the text where it stands): it takes a blank's place.
            const QString para = printableValue(paragraphs[p], false);
            if (!wrap) {
                if (!para.isEmpty())
                    place(run, para, width(f, para));
                continue;
            }
            // Words keep their trailing blanks; a blank at a line end does not count.
            int start = 0;
            while (start < para.size()) {
                int end = start;
                while (end < para.size() && para[end] != QLatin1Char(' '))
                    ++end;
                while (end < para.size() && para[end] == QLatin1Char(' '))
                    ++end;
                QString word = para.mid(start, end - start);
                start = end;
                const QString bare = rtrim(word);
                double ww = width(f, bare);
                if (x > 0 && x + ww > maxWidth + 0.01)
                    newLine();
                while (ww > maxWidth + 0.01 && bare.size() > 1 && x == 0) {
                    int fit = 1;
                    while (fit < word.size() && width(f, word.left(fit + 1)) <= maxWidth)
                        ++fit;
                    place(run, word.left(fit), width(f, word.left(fit)));
                    word = word.mid(fit);
                    newLine();
                    ww = width(f, rtrim(word));
                    if (word.trimmed().isEmpty())
                        break;
                }
                if (!word.isEmpty())
                    place(run, word, width(f, word));
            }
        }
    }
    for (LaidLine& line : lines) {
        // Trailing blanks of the last run do not take room for alignment.
        if (!line.runs.empty()) {
            LaidRun& last = line.runs.back();
            int n = last.run.text.size();
            while (n > 0 && last.run.text[n - 1] == QLatin1Char(' '))
                --n;
            if (n != last.run.text.size()) {
                last.run.text.truncate(n);
                last.width = width(styled(base, last.run), last.run.text);
            }
            line.width = last.x + last.width;
        }
    }
    return lines;
}

PreparedFont TextMeasurer::fitting(const PreparedFont& font, const QString& text, double maxWidth)
{
    const double w = width(font, text);
    if (w <= maxWidth + 0.01 || maxWidth <= 0)
        return font;
    // In tenths of a point, down from the proportional size until it fits (advances do not
    // scale exactly with the size).
    PreparedFont f = font;
    f.size = float(std::floor(font.size * maxWidth / w * 10) / 10);
    while (f.size > 0.15f && width(f, text) > maxWidth + 0.01)
        f.size = float(std::round(f.size * 10 - 1) / 10);
    return f;
}

void TextMeasurer::clip(LaidLine& line, const PreparedFont& base, double maxWidth, bool more)
{
    if (!more && line.width <= maxWidth + 0.01)
        return;
    const QString ellipsis(QChar(0x2026));
    while (!line.runs.empty()) {
        LaidRun& last = line.runs.back();
        const PreparedFont f = styled(base, last.run);
        const double room = maxWidth - last.x - width(f, ellipsis);
        // The longest beginning of the run that leaves room for the mark.
        const QString& t = last.run.text;
        qsizetype lo = 0, hi = t.size();
        while (lo < hi) {
            const qsizetype mid = (lo + hi + 1) / 2;
            if (width(f, t.left(mid)) <= room + 0.01)
                lo = mid;
            else
                hi = mid - 1;
        }
        if (lo > 0 && t[lo - 1].isHighSurrogate())
            --lo;
        if (room < 0.01) {
            line.runs.pop_back(); // not even the mark fits after this run's start
            continue;
        }
        last.run.text = rtrim(t.left(lo)) + ellipsis;
        last.width = width(f, last.run.text);
        break;
    }
    line.width = line.runs.empty() ? 0 : line.runs.back().x + line.runs.back().width;
}

void TextMeasurer::keepLines(std::vector<LaidLine>& lines, std::size_t count,
                             const PreparedFont& base, double maxWidth)
{
    if (count == 0 || count >= lines.size())
        return;
    LaidLine& last = lines[count - 1];
    const LaidLine& next = lines[count];
    // The next line follows after a blank, in the same run where the style goes on.
    QString gap = last.runs.empty() ? QString() : QStringLiteral(" ");
    const double x = last.runs.empty() ? 0 : last.width + width(base, gap);
    for (const LaidRun& run : next.runs) {
        if (!last.runs.empty() && last.runs.back().run.bold == run.run.bold &&
            last.runs.back().run.italic == run.run.italic &&
            last.runs.back().run.underline == run.run.underline) {
            LaidRun& back = last.runs.back();
            back.run.text += gap + run.run.text;
            back.width = width(styled(base, back.run), back.run.text);
        } else {
            LaidRun moved = run;
            moved.x += x;
            last.runs.push_back(std::move(moved));
        }
        gap.clear();
    }
    if (!last.runs.empty())
        last.width = last.runs.back().x + last.runs.back().width;
    const bool more = count + 1 < lines.size();
    lines.resize(count);
    clip(lines.back(), base, maxWidth, more);
}
