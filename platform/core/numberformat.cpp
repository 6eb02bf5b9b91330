// Numbers as text: the numeric pattern language, the general float text, reading numbers back
// and printf-style formatting.
//
// Values are first reduced to 15 significant decimal digits (what a double holds reliably), and
// rounding to a pattern's decimals is then done on those digits, half away from zero, so 2.675
// with "0.00" is "2,68" as the user reads it and not "2,67" as the binary value would give.
// A value that rounds to zero is written through the zero section and never with a minus sign.
#include "platform/core/numberformat.h"

#include "platform/core/exceptions.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

// A non-negative decimal: digits (no leading zeros, "" for zero) and the position of the
// decimal point counted from the left of the digits (may be negative or beyond the digits).
struct Decimal
{
    // A nonzero value holds no trailing zeros either: 2.675 is "2675" with point 1, 0.05 is "5"
    // with point -1 and 1200 is "12" with point 4. An empty string is therefore the test for zero.
    QString digits;
    int point = 0;
};

// The sign is dropped here, so callers must look at the original value to decide on a minus.
Decimal toDecimal(double v)
{
    Decimal d;
    v = std::fabs(v);
    if (v == 0.0)
        return d;
    // One digit before the point and 14 after it make the 15 significant digits. 2.675 gives
    // "2.67500000000000e+00", whose binary error lies beyond the digits kept.
    const QString e = QString::number(v, 'e', 14); // d.dddddddddddddde±XX
    const qsizetype ePos = e.indexOf(QLatin1Char('e'));
    QString digits = e.left(ePos);
    digits.remove(QLatin1Char('.'));
    const int exponent = e.mid(ePos + 1).toInt();
    while (digits.endsWith(QLatin1Char('0')))
        digits.chop(1);
    d.digits = digits;
    // The text has one digit before its point, while the position counts from the left of the
    // digits, hence the one added: exponent 0 becomes point 1.
    d.point = exponent + 1;
    return d;
}

// Rounds to `decimals` places after the point, half away from zero.
void roundTo(Decimal& d, int decimals)
{
    // Number of leading digits that survive. 2.675 to 2 decimals keeps 1 + 2 = 3 digits, and the
    // dropped "5" turns "267" into "268". A negative `decimals` rounds to the left of the point,
    // which general() relies on.
    const int keep = d.point + decimals;
    if (keep >= d.digits.size())
        return;
    // With keep below zero the value is under a tenth of the last place, so it cannot round up.
    // Keep equal to zero goes on, since 0.005 to 2 decimals still becomes 0.01.
    if (keep < 0) {
        d.digits.clear();
        d.point = 0;
        return;
    }
    const bool up = d.digits[keep] >= QLatin1Char('5');
    QString kept = d.digits.left(keep);
    if (up) {
        int i = int(kept.size()) - 1;
        while (i >= 0 && kept[i] == QLatin1Char('9')) {
            kept[i] = QLatin1Char('0');
            --i;
        }
        if (i >= 0) {
            kept[i] = QChar(kept[i].unicode() + 1);
        } else {
            // Every kept digit was a 9, or none was kept, so the carry makes a new leading digit
            // and the point moves right. 9.99 to 1 decimal passes through "100" with point 2 and
            // ends as "1" with point 2, which is 10.
            kept.prepend(QLatin1Char('1'));
            ++d.point;
        }
    }
    // Trailing zeros go again so that an empty string still means zero after rounding. Callers
    // that need fixed decimals pad them back themselves.
    while (kept.endsWith(QLatin1Char('0')))
        kept.chop(1);
    d.digits = kept;
    if (d.digits.isEmpty())
        d.point = 0;
}

// Empty for values below 1, so each caller decides whether to write a "0". Zeros dropped from the
// digits are restored up to the point: "12" with point 4 gives "1200".
QString intPart(const Decimal& d)
{
    if (d.point <= 0)
        return QString();
    QString r = d.digits.left(d.point);
    if (r.size() < d.point)
        r += QString(d.point - r.size(), QLatin1Char('0'));
    return r;
}

QString fracPart(const Decimal& d)
{
    if (d.digits.isEmpty())
        return QString();
    if (d.point >= d.digits.size())
        return QString();
    if (d.point >= 0)
        return d.digits.mid(d.point);
    // A negative point stands for zeros right after the decimal point: "5" with point -1 gives
    // "05", the decimals of 0.05.
    return QString(-d.point, QLatin1Char('0')) + d.digits;
}

QString groupThousands(const QString& digits, QChar sep)
{
    QString r;
    const qsizetype n = digits.size();
    for (qsizetype i = 0; i < n; ++i) {
        r += digits[i];
        // Digits still to come after this one. In "1234567" the separator follows the digits with
        // 6 and 3 left, giving "1.234.567". A null separator switches grouping off.
        const qsizetype fromRight = n - 1 - i;
        if (fromRight > 0 && fromRight % 3 == 0 && !sep.isNull())
            r += sep;
    }
    return r;
}

// The general format: up to `precision` significant digits, fixed form unless the magnitude
// needs the exponent.
QString general(double value, int precision, const TFormatSettings& fs)
{
    if (std::isnan(value))
        return QStringLiteral("NAN");
    if (std::isinf(value))
        return value < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
    Decimal d = toDecimal(value);
    // Converts significant digits into decimals: 123456 at precision 3 has point 6, so it is
    // rounded to -3 decimals and becomes 123000. At 15 digits toDecimal() has already done the
    // rounding.
    if (precision < 15)
        roundTo(d, precision - d.point);
    if (d.digits.isEmpty())
        return QStringLiteral("0");
    QString r = value < 0 ? QStringLiteral("-") : QString();
    // Tested after rounding because a carry can move the point: 999.9 at precision 3 becomes 1000,
    // with point 4, and is written "1E3". At the small end 0.0001234 (point -3) stays fixed and
    // 0.00001234 (point -4) becomes "1,234E-5" with a decimal comma. AppendFloatText() must keep
    // the same limits.
    if (d.point > precision || d.point < -3) {
        r += d.digits[0];
        if (d.digits.size() > 1)
            r += fs.DecimalSeparator + d.digits.mid(1);
        r += QLatin1Char('E') + QString::number(d.point - 1);
        return r;
    }
    const QString ip = intPart(d), fp = fracPart(d);
    r += ip.isEmpty() ? QStringLiteral("0") : ip;
    if (!fp.isEmpty())
        r += fs.DecimalSeparator + fp;
    return r;
}

// --- FormatFloat ---------------------------------------------------------------------------

QStringList splitSections(const QString& pattern)
{
    QStringList sections;
    QString cur;
    QChar quote;
    for (const QChar c : pattern) {
        // A semicolon inside quotes does not split. The quotes themselves stay in the section
        // text, because shapeOf() and applySection() parse them again.
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
        } else if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            quote = c;
        } else if (c == QLatin1Char(';')) {
            sections << cur;
            cur.clear();
            continue;
        }
        cur += c;
    }
    // The last section is added even when empty, so the result has at least one entry and
    // FormatFloat() can read the first without a check.
    sections << cur;
    return sections;
}

// Counts gathered in a first pass over a section, so that applySection() knows the rounding and
// padding before it writes anything. "#,##0.00" gives digitCount 6, firstZero 3, lastZero 6 and
// decimalIndex 4, which means at least one integer digit and exactly two decimals.
struct SectionShape
{
    int digitCount = 0; // placeholders before the exponent
    int firstZero = -1; // index of the first "0" placeholder
    int lastZero = 0;   // one past the last "0" placeholder
    // Number of places before the decimal point; -1 only while shapeOf() has not met a point.
    int decimalIndex = -1;
    bool thousands = false;
    bool scientific = false;
    // Zeros after the exponent sign, the least number of exponent digits to write.
    int expDigits = 0;
};

// Must recognise quotes and the exponent in the same way as the writing loop in applySection(); if
// the two disagree, digits land in the wrong places.
SectionShape shapeOf(const QString& s)
{
    SectionShape sh;
    QChar quote;
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s[i];
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
            continue;
        }
        switch (c.unicode()) {
        case '"':
        case '\'':
            quote = c;
            break;
        case '#':
            ++sh.digitCount;
            break;
        case '0':
            if (sh.firstZero < 0)
                sh.firstZero = sh.digitCount;
            ++sh.digitCount;
            sh.lastZero = sh.digitCount;
            break;
        case '.':
            if (sh.decimalIndex < 0)
                sh.decimalIndex = sh.digitCount;
            break;
        case ',':
            sh.thousands = true;
            break;
        case 'E':
        case 'e':
            // An E without a sign after it is plain text. With one, the scan ends here, because
            // what follows the exponent's zeros is literal and must not count as digit places.
            if (i + 1 < s.size() &&
                (s[i + 1] == QLatin1Char('+') || s[i + 1] == QLatin1Char('-'))) {
                sh.scientific = true;
                qsizetype j = i + 2;
                while (j < s.size() && s[j] == QLatin1Char('0'))
                    ++j, ++sh.expDigits;
                i = s.size();
            }
            break;
        default:
            break;
        }
    }
    // Without a point all places are integer places. Without a "0" the first zero is set past the
    // last place, so no integer digit is mandatory.
    if (sh.decimalIndex < 0)
        sh.decimalIndex = sh.digitCount;
    if (sh.firstZero < 0)
        sh.firstZero = sh.digitCount;
    return sh;
}

// Writes |value| through one section; `negative` puts a minus sign in front.
QString applySection(const QString& s, double value, bool negative, const TFormatSettings& fs)
{
    const SectionShape sh = shapeOf(s);
    const int maxDecimals = sh.digitCount - sh.decimalIndex;
    // Decimals up to the last "0" are mandatory and those after it optional: "0.0#" writes 2 as
    // "2,0" and 2.25 as "2,25" with a decimal comma. The floor of zero covers sections whose zeros
    // all stand before the point.
    const int minDecimals = std::max(0, sh.lastZero - sh.decimalIndex);
    const int minInt = std::max(0, sh.decimalIndex - sh.firstZero);

    Decimal d = toDecimal(value);
    int exponent = 0;
    if (sh.scientific && !d.digits.isEmpty()) {
        // The mantissa gets as many integer digits as the section has places before the point, or
        // one when it has no places at all. 1234.5 through "0.00E+00" takes exponent 3 and
        // mantissa 1.2345, and is written "1,23E+03".
        const int intDigits = sh.digitCount == 0 ? 1 : sh.decimalIndex;
        exponent = d.point - intDigits;
        d.point = intDigits;
        roundTo(d, maxDecimals);
        // 9.999 through "0.00E+00" rounds to 10.00. Moving the point back and raising the exponent
        // gives "1,00E+01" rather than a mantissa of two integer digits.
        if (d.point > intDigits) { // rounding carried into a new digit
            ++exponent;
            d.point = intDigits;
        }
    } else {
        roundTo(d, maxDecimals);
    }
    QString ip = intPart(d);
    if (ip.size() < minInt)
        ip = QString(minInt - ip.size(), QLatin1Char('0')) + ip;
    QString fp = fracPart(d).left(maxDecimals);
    while (fp.size() < minDecimals)
        fp += QLatin1Char('0');

    QString out;
    // A section of literal text alone gets no minus. When there is one it comes first, ahead of
    // any literal text in the section.
    if (negative && (sh.digitCount > 0 || sh.scientific))
        out += QLatin1Char('-');
    const int intPlaces = sh.decimalIndex;
    const int n = int(ip.size());
    int placeholder = 0;
    bool decimalWritten = false;
    QChar quote;
    // Grouping counts from the units digit of the padded integer part, so zeros added by mandatory
    // places are grouped too: 5 through "0,000" is "0.005" with a dot as separator.
    auto writeIntDigit = [&](int idx) { // idx into ip
        out += ip[idx];
        const int fromRight = n - 1 - idx;
        if (sh.thousands && fromRight > 0 && fromRight % 3 == 0)
            out += fs.ThousandSeparator;
    };
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s[i];
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
            else
                out += c;
            continue;
        }
        switch (c.unicode()) {
        case '"':
        case '\'':
            quote = c;
            break;
        case '#':
        case '0':
            if (placeholder < intPlaces) {
                // Integer digits are matched to places from the right. With 4 places and 2 digits
                // the first two places write nothing; with 7 digits the first place also writes
                // the 3 that do not fit. Literals between places keep their position, so 1234
                // through "00-00" is "12-34".
                const int pos = intPlaces - 1 - placeholder; // 0 = units
                if (placeholder == 0)
                    for (int k = 0; k < n - intPlaces; ++k)
                        writeIntDigit(k);
                if (pos < n)
                    writeIntDigit(n - 1 - pos);
            } else {
                const int j = placeholder - intPlaces;
                if (j < fp.size()) {
                    // The separator is written with the first decimal and not where the pattern
                    // has its point, so "0.##" writes 5 as "5" with no dangling separator.
                    if (!decimalWritten) {
                        out += fs.DecimalSeparator;
                        decimalWritten = true;
                    }
                    out += fp[j];
                }
            }
            ++placeholder;
            break;
        case '.':
        case ',':
            break;
        case 'E':
        case 'e':
            if (sh.scientific && i + 1 < s.size() &&
                (s[i + 1] == QLatin1Char('+') || s[i + 1] == QLatin1Char('-'))) {
                if (intPlaces == 0 && placeholder == 0) // no place before the exponent
                    out += ip.isEmpty() ? QStringLiteral("0") : ip;
                out += c;
                if (exponent < 0)
                    out += QLatin1Char('-');
                else if (s[i + 1] == QLatin1Char('+'))
                    out += QLatin1Char('+');
                // Padding only sets a minimum: an exponent of 100 with two zeros in the pattern is
                // still written in full.
                out += QString::number(std::abs(exponent))
                           .rightJustified(sh.expDigits, QLatin1Char('0'));
                // Moves to the last of the exponent's zeros; the loop below then steps past it.
                i += 1 + sh.expDigits;
                // Whatever follows the exponent is literal text.
                for (++i; i < s.size(); ++i)
                    if (s[i] != QLatin1Char('"') && s[i] != QLatin1Char('\''))
                        out += s[i];
                return out;
            }
            out += c;
            break;
        default:
            out += c;
            break;
        }
    }
    // An integer part with no places before the point still shows its digits; a section with no
    // digit place at all ("cero", "N/A") is its text alone.
    if (intPlaces == 0 && n > 0 && sh.digitCount > 0)
        out.insert(negative ? 1 : 0, sh.thousands ? groupThousands(ip, fs.ThousandSeparator) : ip);
    return out;
}

// Asks whether any digit is left at this section's own number of decimals: 0.004 is zero for
// "0.00" but not for "0.000". In scientific form the exponent keeps the leading digit, so only a
// true zero counts.
bool roundsToZero(const QString& section, double value)
{
    const SectionShape sh = shapeOf(section);
    if (sh.scientific)
        return value == 0.0;
    Decimal d = toDecimal(value);
    roundTo(d, sh.digitCount - sh.decimalIndex);
    return d.digits.isEmpty();
}

} // namespace

QString FormatFloat(const QString& pattern, double value)
{
    return FormatFloat(pattern, value, FormatSettings());
}

QString FormatFloat(const QString& pattern, double value, const TFormatSettings& settings)
{
    // The pattern is passed over for NaN, infinities and magnitudes from 1e18 up, which get the
    // general text.
    if (pattern.isEmpty() || !std::isfinite(value) || std::fabs(value) >= 1e18)
        return general(value, 15, settings);
    const QStringList sections = splitSections(pattern);
    const QString& first = sections[0];
    QString section = first;
    bool negative = false;
    if (value < 0) {
        // A negative section supplies its own marks, so no minus is added: -5 through
        // "0.00;(0.00)" is "(5,00)". A missing or empty one falls back to the first section with a
        // minus.
        if (sections.size() > 1 && !sections[1].isEmpty())
            section = sections[1];
        else
            negative = true;
    }
    // Decided after the sign, with the section picked so far. -0.004 through "0.00" reaches here
    // as negative, then loses its minus and comes out as "0,00".
    if (roundsToZero(section, value)) {
        negative = false;
        if (sections.size() > 2 && !sections[2].isEmpty())
            section = sections[2];
        else
            section = first;
    }
    if (section.isEmpty())
        return general(value, 15, settings);
    return applySection(section, value, negative, settings);
}

QString FloatToStr(double value)
{
    return FloatToStr(value, FormatSettings());
}

QString FloatToStr(double value, const TFormatSettings& settings)
{
    return general(value, 15, settings);
}

// Must give the same text as general() at precision 15. The steps below are that rounding and
// layout done on a char buffer, so a change to either function has to be made in both.
void AppendFloatText(QByteArray& out, double value, const TFormatSettings& settings)
{
    const double magnitude = std::fabs(value);
    if (!std::isfinite(value)) {
        out += FloatToStr(value, settings).toUtf8();
        return;
    }
    char buf[40];
    // Below 1e15 a whole number has at most 15 digits, so it needs no rounding and fits the
    // integer type. Negative zero becomes the integer 0 and loses its sign, as in FloatToStr().
    if (magnitude < 1e15 && value == std::trunc(value)) {
        const auto r = std::to_chars(buf, buf + sizeof buf, std::int64_t(value));
        out.append(buf, r.ptr - buf);
        return;
    }
    // 17 significant digits, d.dddddddddddddddde[+-]x: the 15 kept and two more, enough to
    // round to 15 the way the exact value rounds, unless the two are "50", where the exact value
    // may lie on the tie or just on either side of it.
    const auto r =
        std::to_chars(buf, buf + sizeof buf, magnitude, std::chars_format::scientific, 16);
    // Copies the digits around the point: one at position 0 and sixteen from position 2. That
    // leaves the "e" at 18 and the exponent's sign at 19.
    char digits[17];
    digits[0] = buf[0];
    std::memcpy(digits + 1, buf + 2, 16);
    if (digits[15] == '5' && digits[16] == '0') {
        out += FloatToStr(value, settings).toUtf8();
        return;
    }
    int exponent = 0;
    // from_chars accepts a minus but not a plus, so a plus is stepped over.
    std::from_chars(buf + 19 + (buf[19] == '+' ? 1 : 0), r.ptr, exponent);
    int count = 15;
    if (digits[15] >= '5') {
        int i = 14;
        while (i >= 0 && digits[i] == '9')
            digits[i--] = '0';
        if (i >= 0) {
            ++digits[i];
        } else {
            // All 15 digits were nines and are now zeros; a leading 1 with the exponent raised
            // stands for the next power of ten.
            digits[0] = '1';
            ++exponent;
        }
    }
    // Stops at the first digit at the latest, which is not zero because zero itself left through
    // the whole number branch.
    while (count > 0 && digits[count - 1] == '0')
        --count;
    const int point = exponent + 1;
    // Converted once to UTF-8, since a separator outside ASCII takes more than one byte.
    const QByteArray separator = QString(settings.DecimalSeparator).toUtf8();
    if (value < 0)
        out += '-';
    if (point > 15 || point < -3) {
        out += digits[0];
        if (count > 1) {
            out += separator;
            out.append(digits + 1, count - 1);
        }
        out += 'E';
        const auto e = std::to_chars(buf, buf + sizeof buf, point - 1);
        out.append(buf, e.ptr - buf);
        return;
    }
    if (point <= 0) {
        out += '0';
    } else {
        out.append(digits, std::min(point, count));
        // Restores zeros stripped above. 99999999999999.99 rounds up to a single "1" with point 15
        // and needs 14 of them.
        for (int i = count; i < point; ++i)
            out += '0';
    }
    if (point < count) {
        out += separator;
        for (int i = point; i < 0; ++i)
            out += '0';
        const int from = std::max(point, 0);
        out.append(digits + from, count - from);
    }
}

QString IntToStr(qint64 value)
{
    return QString::number(value);
}

// --- Reading -------------------------------------------------------------------------------

namespace {

// Shared by the 32 and 64 bit readers, which differ only in the bounds. Accepts decimal, "$1F" and
// "0x1F", each with an optional sign. `result` is left untouched on failure.
bool parseInt64(const QString& text, qint64& result, qint64 lo, qint64 hi)
{
    const QString t = text.trimmed();
    qsizetype i = 0;
    bool neg = false;
    if (i < t.size() && (t[i] == QLatin1Char('+') || t[i] == QLatin1Char('-')))
        neg = t[i++] == QLatin1Char('-');
    int base = 10;
    if (i < t.size() && t[i] == QLatin1Char('$')) {
        base = 16;
        ++i;
    } else if (i + 1 < t.size() && t[i] == QLatin1Char('0') &&
               (t[i + 1] == QLatin1Char('x') || t[i + 1] == QLatin1Char('X'))) {
        base = 16;
        i += 2;
    }
    if (i >= t.size())
        return false;
    quint64 v = 0;
    // Largest magnitude allowed for this sign. Negating `lo` directly would overflow for the
    // smallest 64 bit value, so it is moved by one first and the one is added back unsigned.
    const quint64 limit = neg ? quint64(-(lo + 1)) + 1 : quint64(hi);
    for (; i < t.size(); ++i) {
        // The test against 128 keeps out digits of other scripts, which isDigit() accepts but
        // which cannot be turned into a value by subtracting '0'.
        const int dv =
            t[i].isDigit() && t[i].unicode() < 128 ? t[i].unicode() - '0'
            : base == 16 && t[i].toLower() >= QLatin1Char('a') && t[i].toLower() <= QLatin1Char('f')
                ? t[i].toLower().unicode() - 'a' + 10
                : -1;
        if (dv < 0 || dv >= base)
            return false;
        // Checked before multiplying, so v never passes the limit or wraps. With the 32 bit limit
        // 2147483647, v = 214748364 accepts a next digit 7 and refuses 8. Hexadecimal obeys the
        // same limit, so "$FFFFFFFF" is not a valid int.
        if (v > (limit - quint64(dv)) / quint64(base))
            return false;
        v = v * quint64(base) + quint64(dv);
    }
    result = neg ? qint64(0 - v) : qint64(v);
    return true;
}

} // namespace

bool TryStrToInt64(const QString& text, qint64& result)
{
    return parseInt64(text, result, std::numeric_limits<qint64>::min(),
                      std::numeric_limits<qint64>::max());
}

bool TryStrToInt(const QString& text, int& result)
{
    qint64 r;
    if (!parseInt64(text, r, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()))
        return false;
    result = int(r);
    return true;
}

int StrToInt(const QString& text)
{
    int r;
    if (!TryStrToInt(text, r))
        throw EConvertError(QStringLiteral("'%1' no es un valor entero válido").arg(text));
    return r;
}

qint64 StrToInt64(const QString& text)
{
    qint64 r;
    if (!TryStrToInt64(text, r))
        throw EConvertError(QStringLiteral("'%1' no es un valor entero válido").arg(text));
    return r;
}

// Gives `def` for whatever TryStrToInt() refuses: empty text, stray characters and numbers outside
// the range of int.
int StrToIntDef(const QString& text, int def)
{
    int r;
    return TryStrToInt(text, r) ? r : def;
}

// Checks the text itself and builds a copy with "." as the decimal point, so the conversion does
// not depend on the settings. Thousands separators are not accepted: with Spanish settings
// "1.234,5" fails at the dot. `result` is set only on success.
bool TryStrToFloat(const QString& text, double& result, const TFormatSettings& settings)
{
    const QString t = text.trimmed();
    QByteArray c; // the C form of the number for strtod
    qsizetype i = 0;
    if (i < t.size() && (t[i] == QLatin1Char('+') || t[i] == QLatin1Char('-')))
        c += char(t[i++].unicode());
    int digits = 0;
    while (i < t.size() && t[i] >= QLatin1Char('0') && t[i] <= QLatin1Char('9'))
        c += char(t[i++].unicode()), ++digits;
    if (i < t.size() && t[i] == settings.DecimalSeparator) {
        c += '.';
        ++i;
        while (i < t.size() && t[i] >= QLatin1Char('0') && t[i] <= QLatin1Char('9'))
            c += char(t[i++].unicode()), ++digits;
    }
    // Digits on both sides of the separator count together, so ",5" passes here while a lone sign
    // or separator does not.
    if (digits == 0)
        return false;
    if (i < t.size() && (t[i] == QLatin1Char('e') || t[i] == QLatin1Char('E'))) {
        c += 'e';
        ++i;
        if (i < t.size() && (t[i] == QLatin1Char('+') || t[i] == QLatin1Char('-')))
            c += char(t[i++].unicode());
        int expDigits = 0;
        while (i < t.size() && t[i] >= QLatin1Char('0') && t[i] <= QLatin1Char('9'))
            c += char(t[i++].unicode()), ++expDigits;
        if (expDigits == 0)
            return false;
    }
    if (i != t.size())
        return false;
    bool ok = false;
    const double v = QByteArray(c).toDouble(&ok);
    // A number too large for a double is refused rather than returned as infinity.
    if (!ok || !std::isfinite(v))
        return false;
    result = v;
    return true;
}

double StrToFloat(const QString& text)
{
    return StrToFloat(text, FormatSettings());
}

double StrToFloat(const QString& text, const TFormatSettings& settings)
{
    double r;
    if (!TryStrToFloat(text, r, settings))
        throw EConvertError(
            QStringLiteral("'%1' no es un valor de punto flotante válido").arg(text));
    return r;
}

// --- Format --------------------------------------------------------------------------------

namespace {

// Widths and precisions above this are taken as this; a result longer than the length is
// refused (a pattern or an argument cannot make the text grow without bound).
constexpr int kMaxFormatWidth = 100000;
constexpr qsizetype kMaxFormatLength = 1 << 20;

[[noreturn]] void badFormat(const QString& directive)
{
    throw EConvertError(
        QStringLiteral("El formato '%1' no es válido o es incompatible con el argumento")
            .arg(directive));
}

// Text for %f, %n and %m. The integer part is at least "0", and the minus depends on the rounded
// digits, so -0.004 with 2 decimals is "0,00".
QString fixed(double v, int decimals, bool grouped, const TFormatSettings& fs)
{
    if (!std::isfinite(v))
        return general(v, 15, fs);
    Decimal d = toDecimal(v);
    roundTo(d, decimals);
    QString ip = intPart(d);
    if (ip.isEmpty())
        ip = QStringLiteral("0");
    if (grouped)
        ip = groupThousands(ip, fs.ThousandSeparator);
    QString fp = fracPart(d).left(decimals);
    while (fp.size() < decimals)
        fp += QLatin1Char('0');
    QString r = (v < 0 && !d.digits.isEmpty()) ? QStringLiteral("-") : QString();
    r += ip;
    if (decimals > 0)
        r += fs.DecimalSeparator + fp;
    return r;
}

QString scientific(double v, int precision, const TFormatSettings& fs)
{
    if (!std::isfinite(v))
        return general(v, 15, fs);
    // Precision here counts all significant digits, including the one before the separator: 1234.5
    // at precision 3 is "1,23E+003". The upper bound is what toDecimal() can supply.
    precision = std::clamp(precision, 1, 15);
    Decimal d = toDecimal(v);
    int exponent = 0;
    if (!d.digits.isEmpty()) {
        exponent = d.point - 1;
        d.point = 1;
        roundTo(d, precision - 1);
        // A carry such as 9.99 at precision 2 gives 10, which is brought back to one integer digit
        // as "1,0E+001".
        if (d.point > 1) {
            ++exponent;
            d.point = 1;
        }
    }
    QString digits = d.digits.isEmpty() ? QStringLiteral("0") : d.digits;
    while (digits.size() < precision)
        digits += QLatin1Char('0');
    QString r = v < 0 ? QStringLiteral("-") : QString();
    r += digits[0];
    if (precision > 1)
        r += fs.DecimalSeparator + digits.mid(1, precision - 1);
    r += QString(QLatin1Char('E')) + QLatin1Char(exponent < 0 ? '-' : '+') +
         QString::number(std::abs(exponent)).rightJustified(3, QLatin1Char('0'));
    return r;
}

} // namespace

QString Format(const QString& pattern, const QList<Variant>& args)
{
    return Format(pattern, args, FormatSettings());
}

// A directive is read in the order index, "-", width, precision, type. `next` is the argument to
// use and moves on with each "*" and each value. `i` ends on the type letter, which the loop then
// steps over.
QString Format(const QString& pattern, const QList<Variant>& args, const TFormatSettings& fs)
{
    QString out;
    int next = 0;
    const qsizetype n = pattern.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = pattern[i];
        if (c != QLatin1Char('%')) {
            out += c;
            continue;
        }
        const qsizetype start = i++;
        if (i < n && pattern[i] == QLatin1Char('%')) {
            out += QLatin1Char('%');
            continue;
        }
        auto directiveText = [&]() { return pattern.mid(start, std::min(i + 1, n) - start); };
        // Returns false when there is no number, which lets the caller tell a missing width from a
        // zero. A "*" consumes an argument ahead of the value, so "%*d" with 5 and 42 pads 42 to
        // five characters.
        auto readNumber = [&](int& value) -> bool {
            if (i < n && pattern[i] == QLatin1Char('*')) {
                ++i;
                if (next >= args.size())
                    badFormat(directiveText());
                const Variant& a = args[next++];
                if (!a.isIntegral())
                    badFormat(directiveText());
                value = int(std::clamp<qint64>(a.rawInt(), -kMaxFormatWidth, kMaxFormatWidth));
                return true;
            }
            bool any = false;
            value = 0;
            while (i < n && pattern[i] >= QLatin1Char('0') && pattern[i] <= QLatin1Char('9')) {
                // Capping at every digit also keeps the multiplication from overflowing on a long
                // run of digits.
                value = std::min(value * 10 + (pattern[i++].unicode() - '0'), kMaxFormatWidth);
                any = true;
            }
            return any;
        };
        int first = 0;
        bool leftAlign = false;
        int width = -1, precision = -1;
        {
            // Looks ahead without moving `i`, because the digits are an index only if ":" follows;
            // otherwise they are read again as the width. After an index the count goes on from
            // there: "%1:s %s" uses arguments 1 and 2.
            qsizetype j = i;
            while (j < n && pattern[j] >= QLatin1Char('0') && pattern[j] <= QLatin1Char('9'))
                first = std::min(first * 10 + (pattern[j++].unicode() - '0'), kMaxFormatWidth);
            if (j > i && j < n && pattern[j] == QLatin1Char(':'))
                next = first, i = j + 1;
        }
        if (i < n && pattern[i] == QLatin1Char('-'))
            leftAlign = true, ++i;
        int w;
        if (readNumber(w))
            width = w;
        if (i < n && pattern[i] == QLatin1Char('.')) {
            ++i;
            int p;
            // A point with no number means precision 0, unlike no point at all, which leaves -1
            // and the default of the type. A negative value from "*" also ends up as the default.
            precision = readNumber(p) ? p : 0;
        }
        if (i >= n)
            badFormat(directiveText());
        const QChar type = pattern[i].toLower();
        if (next >= args.size())
            throw EConvertError(
                QStringLiteral("No hay argumento para el formato '%1'").arg(directiveText()));
        const Variant& a = args[next++];
        QString text;
        switch (type.unicode()) {
        case 'd':
        case 'u':
        case 'x': {
            if (!a.isIntegral())
                badFormat(directiveText());
            bool neg = false;
            QString digits;
            if (type == QLatin1Char('x')) {
                // Hexadecimal takes the unsigned form of the value, so no minus sign appears.
                digits = QString::number(a.rawUInt(), 16).toUpper();
            } else if (type == QLatin1Char('u') || a.type() == VarType::UInt64) {
                // An argument that is not UInt64 is reduced to its low 32 bits, so -1 is written
                // as 4294967295. A UInt64 argument comes here for %d as well, to be written
                // without a sign.
                digits = QString::number(
                    a.type() == VarType::UInt64 ? a.rawUInt() : quint64(quint32(a.rawInt())));
            } else {
                neg = a.rawInt() < 0;
                // The sign is cut from the text instead of negating the number, which would
                // overflow for the smallest 64 bit value. The precision then counts digits alone:
                // "%.3d" writes -5 as "-005".
                digits = QString::number(a.rawInt()).remove(QLatin1Char('-'));
            }
            if (precision > digits.size())
                digits = digits.rightJustified(precision, QLatin1Char('0'));
            text = neg ? QLatin1Char('-') + digits : digits;
            break;
        }
        case 's':
            if (!a.isText())
                badFormat(directiveText());
            text = a.rawString();
            // For text the precision is a maximum length, so "%.3s" keeps the first three
            // characters.
            if (precision >= 0)
                text = text.left(precision);
            break;
        case 'f':
        case 'n':
        case 'm':
        case 'e':
        case 'g': {
            // Dates are let through as well and are formatted by their numeric value.
            if (!a.isNumeric() && a.type() != VarType::Date)
                badFormat(directiveText());
            const double v = a.toDouble();
            if (type == QLatin1Char('f'))
                text = fixed(v, precision < 0 ? 2 : std::min(precision, 18), false, fs);
            else if (type == QLatin1Char('n'))
                text = fixed(v, precision < 0 ? 2 : std::min(precision, 18), true, fs);
            else if (type == QLatin1Char('m'))
                text = QStringLiteral("$ ") +
                       fixed(v, precision < 0 ? 2 : std::min(precision, 18), true, fs);
            else if (type == QLatin1Char('e'))
                text = scientific(v, precision < 0 ? 15 : precision, fs);
            else
                text = general(v, precision < 0 ? 15 : std::clamp(precision, 1, 15), fs);
            break;
        }
        default:
            badFormat(directiveText());
        }
        // Width is a minimum and never cuts text. Padding is with blanks, even for "%05d", where
        // the zero is just part of the number 5; a negative width from "*" pads nothing.
        if (width > text.size())
            text = leftAlign ? text.leftJustified(width) : text.rightJustified(width);
        out += text;
        // Checked after each directive, so a pattern with many wide fields stops soon after
        // passing the limit instead of building the whole text first.
        if (out.size() > kMaxFormatLength)
            throw EConvertError(QStringLiteral("El resultado del formato excede %1 caracteres")
                                    .arg(kMaxFormatLength));
    }
    return out;
}
