// Colour names and numbers of the suite's settings files.
#include "platform/ui/colortext.h"

namespace {
// Converts colours between QColor, a number with red in the low byte, and text. Writing and
// reading share one name table, so a colour written by name reads back to the same number. Alpha
// is lost on the way to a number, and colours made from numbers are opaque.
struct Named
{
    const char* name;
    std::uint32_t value;
};
const Named kNamed[] = {
    {"clBlack", 0x000000}, {"clMaroon", 0x000080},     {"clGreen", 0x008000},
    {"clOlive", 0x008080}, {"clNavy", 0x800000},       {"clPurple", 0x800080},
    {"clTeal", 0x808000},  {"clGray", 0x808080},       {"clSilver", 0xC0C0C0},
    {"clRed", 0x0000FF},   {"clLime", 0x00FF00},       {"clYellow", 0x00FFFF},
    {"clBlue", 0xFF0000},  {"clFuchsia", 0xFF00FF},    {"clAqua", 0xFFFF00},
    {"clWhite", 0xFFFFFF}, {"clMoneyGreen", 0xC0DCC0}, {"clSkyBlue", 0xF0CAA6},
    {"clCream", 0xF0FBFF}, {"clMedGray", 0xA4A0A0},
};
} // namespace

std::uint32_t ColorToTColor(const QColor& c)
{
    // Red 0x12, green 0x34 and blue 0x56 give 0x563412.
    return std::uint32_t(c.red()) | (std::uint32_t(c.green()) << 8) |
           (std::uint32_t(c.blue()) << 16);
}

QColor TColorToColor(std::uint32_t v)
{
    return QColor(int(v & 0xFF), int((v >> 8) & 0xFF), int((v >> 16) & 0xFF));
}

QString ColorToString(const QColor& color)
{
    const std::uint32_t v = ColorToTColor(color);
    for (const Named& n : kNamed)
        if (n.value == v)
            return QString::fromLatin1(n.name);
    // An unnamed 0x563412 becomes "$00563412".
    return QStringLiteral("$%1").arg(v, 8, 16, QLatin1Char('0')).toUpper();
}

bool StringToColor(const QString& text, QColor* color)
{
    const QString t = text.trimmed();
    // Names are tried before numbers. The caller's colour is written only on success, so it
    // survives a false return.
    for (const Named& n : kNamed) {
        if (t.compare(QLatin1String(n.name), Qt::CaseInsensitive) == 0) {
            *color = TColorToColor(n.value);
            return true;
        }
    }
    bool ok = false;
    // The range check sees all 64 bits before the narrowing cast: "$100000001" is refused, not cut
    // down to 1.
    qulonglong v = 0;
    if (t.startsWith('$'))
        v = t.mid(1).toULongLong(&ok, 16);
    else if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        v = t.mid(2).toULongLong(&ok, 16);
    else
        v = t.toULongLong(&ok, 10);
    // System colours (high byte set) have no fixed value here; they are refused.
    if (!ok || v > 0xFFFFFFu || t.isEmpty())
        return false;
    *color = TColorToColor(std::uint32_t(v));
    return true;
}
