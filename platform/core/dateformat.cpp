// Date-time patterns: writing a TDateTime through a pattern, and reading dates and times back
// in the order of the short date format.
//
// Writing walks the pattern once. Letters are read case-insensitively in runs ("dddd", "nn");
// an "m" run of one or two letters right after an hour run (with only non-letters between)
// means minutes. The hour is on the 12-hour clock when an am/pm marker follows later in the
// pattern, outside quotes, before the next hour. Formats named inside a pattern (c, ddddd,
// dddddd, t, tt) are expanded one level deep only, so a settings value naming itself cannot
// loop.
//
// Reading takes one, two or three numbers separated by the date separator (or by the separator
// the short date format itself writes), in the format's order of day, month and year; a missing
// year is the current one and a year of one or two digits is placed in the 50-year window around
// the current year. A time is hours, then optionally minutes, seconds and milliseconds, and an
// optional am/pm marker.
#include "platform/core/dateformat.h"

#include "platform/core/exceptions.h"

#include <cmath>

namespace {

// Turns date-time values into text through a pattern, and text back into values, in two halves
// that share only the settings passed to them. For writing, FormatDateTime decodes the value once
// into Parts, and append copies the fields out, calling itself for formats named in the pattern.
// For reading, tryDate and StrToTime build a Scanner that scanDate and scanTime advance, so the
// date must be scanned before the time and the caller must check that nothing is left over. The
// Try functions report failure by their return value; the StrTo functions raise EConvertError
// through invalid.
struct Parts
{
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, msec = 0, dow = 1;
};

Parts decode(TDateTime dt)
{
    Parts p;
    DecodeDateTime(dt, p.year, p.month, p.day, p.hour, p.minute, p.second, p.msec);
    // Counted from 1 with Sunday as 1; append subtracts 1 to index the Sunday-first name lists.
    p.dow = DayOfWeek(dt);
    return p;
}

// Pads with zeros but does not cut: day 5 under "dd" is "05", and day 25 under a single "d" is
// still "25".
QString number(int value, int digits)
{
    return QString::number(value).rightJustified(digits, QLatin1Char('0'));
}

// The name lists are plain settings that may be short or empty; a missing name is written as
// nothing instead of indexing outside the list.
QString nameAt(const QStringList& names, int index)
{
    return index >= 0 && index < names.size() ? names[index] : QString();
}

bool startsWithCi(const QString& s, qsizetype at, QLatin1String what)
{
    return QStringView(s).mid(at).startsWith(what, Qt::CaseInsensitive);
}

// True when an am/pm marker comes after position `from` before the next hour letter.
bool twelveHourAhead(const QString& pattern, qsizetype from)
{
    QChar quote;
    for (qsizetype i = from; i < pattern.size(); ++i) {
        const QChar c = pattern[i];
        // Inside quotes only the same quote character ends the literal, so an "h" or "am/pm" in
        // quoted text neither stops the search nor counts as a marker.
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
            continue;
        }
        if (c == QLatin1Char('"') || c == QLatin1Char('\''))
            quote = c;
        else if (c == QLatin1Char('h') || c == QLatin1Char('H'))
            return false;
        else if (c == QLatin1Char('a') || c == QLatin1Char('A'))
            if (startsWithCi(pattern, i, QLatin1String("am/pm")) ||
                startsWithCi(pattern, i, QLatin1String("a/p")) ||
                startsWithCi(pattern, i, QLatin1String("ampm")))
                return true;
    }
    return false;
}

// Handles one literal, separator or letter run per turn, and each branch must move i past what it
// used. level is 0 for the caller's pattern and 1 for a format taken from the settings. lastLetter
// belongs to one call, so an hour written by an expanded format does not turn a later "m" of the
// outer pattern into minutes.
void append(QString& out, const QString& pattern, const Parts& p, const TFormatSettings& fs,
            int level)
{
    QChar lastLetter;
    qsizetype i = 0;
    const qsizetype n = pattern.size();
    while (i < n) {
        const QChar c = pattern[i];
        const QChar u = c.toUpper();
        if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            qsizetype j = i + 1;
            while (j < n && pattern[j] != c)
                ++j;
            // With no closing quote j stops at the end, and the rest of the pattern is taken as
            // literal text.
            out += pattern.mid(i + 1, j - i - 1);
            i = j < n ? j + 1 : n;
            continue;
        }
        if (c == QLatin1Char('/')) {
            out += fs.DateSeparator;
            ++i;
            continue;
        }
        if (c == QLatin1Char(':')) {
            out += fs.TimeSeparator;
            ++i;
            continue;
        }
        // Digits, blanks, punctuation and accented letters such as "é" are copied as they stand;
        // the letters A to Z are read as codes.
        if (!(u >= QLatin1Char('A') && u <= QLatin1Char('Z'))) {
            out += c;
            ++i;
            continue;
        }
        qsizetype count = 1;
        while (i + count < n && pattern[i + count].toUpper() == u)
            ++count;
        QChar token = u;
        // In "hh:mm dd/mm" the first "mm" follows the hour and is minutes, while the second
        // follows the "d" run and is the month. Three or more stay a month name even after an
        // hour.
        if (token == QLatin1Char('M') && lastLetter == QLatin1Char('H') && count <= 2)
            token = QLatin1Char('N');
        // Quoted text and separators do not reach this line, so in "hh' h 'mm" the last letter run
        // is still the hour and "mm" gives minutes.
        lastLetter = u;
        switch (token.unicode()) {
        case 'D':
            if (count <= 2)
                out += number(p.day, int(count));
            else if (count == 3)
                out += nameAt(fs.ShortDayNames, p.dow - 1);
            else if (count == 4)
                out += nameAt(fs.LongDayNames, p.dow - 1);
            else if (level < 1)
                append(out, count == 5 ? fs.ShortDateFormat : fs.LongDateFormat, p, fs, level + 1);
            break;
        case 'M':
            if (count <= 2)
                out += number(p.month, int(count));
            else if (count == 3)
                out += nameAt(fs.ShortMonthNames, p.month - 1);
            else
                out += nameAt(fs.LongMonthNames, p.month - 1);
            break;
        case 'Y':
            // Year 2005 gives "05" for one or two letters and "2005" for three or more.
            out += count <= 2 ? number(p.year % 100, 2) : number(p.year, 4);
            break;
        case 'H': {
            int h = p.hour;
            // The search starts after this hour run, so a marker placed before the hour leaves it
            // on the 24-hour clock. With a marker ahead, 0 becomes 12, 12 stays and 15 becomes 3.
            if (twelveHourAhead(pattern, i + count)) {
                if (h == 0)
                    h = 12;
                else if (h > 12)
                    h -= 12;
            }
            out += number(h, count >= 2 ? 2 : 1);
            break;
        }
        case 'N':
            out += number(p.minute, count >= 2 ? 2 : 1);
            break;
        case 'S':
            out += number(p.second, count >= 2 ? 2 : 1);
            break;
        case 'Z':
            // The count is a minimum width: 7 ms is "7" under "z" and "007" under "zzz", while 123
            // ms is "123" under both.
            out += number(p.msec, count >= 3 ? 3 : int(count));
            break;
        case 'T':
            if (level < 1)
                append(out, count == 1 ? fs.ShortTimeFormat : fs.LongTimeFormat, p, fs, level + 1);
            break;
        case 'C':
            if (level < 1) {
                append(out, fs.ShortDateFormat, p, fs, level + 1);
                // A value exactly at midnight is written as the date alone, without the blank and
                // the zero time.
                if (p.hour || p.minute || p.second || p.msec) {
                    out += QLatin1Char(' ');
                    append(out, fs.LongTimeFormat, p, fs, level + 1);
                }
            }
            // Each "c" is a code of its own, so only one letter of a longer run is used up here.
            count = 1;
            break;
        case 'A':
            // The marker keeps the pattern's own letters: "am/pm" gives "am" or "pm",
            // "AM/PM" gives "AM" or "PM".
            if (startsWithCi(pattern, i, QLatin1String("am/pm"))) {
                // The second half starts three characters on, past "am/"; the whole marker of five
                // characters is then skipped, so its "m" and "p" are not read as codes.
                out += p.hour >= 12 ? pattern.mid(i + 3, 2) : pattern.mid(i, 2);
                count = 5;
            } else if (startsWithCi(pattern, i, QLatin1String("a/p"))) {
                out += p.hour >= 12 ? pattern.mid(i + 2, 1) : pattern.mid(i, 1);
                count = 3;
            } else if (startsWithCi(pattern, i, QLatin1String("ampm"))) {
                out += p.hour >= 12 ? fs.TimePMString : fs.TimeAMString;
                count = 4;
            } else {
                out += c;
                // Only one letter is consumed, so in "aam/pm" the first "a" is literal and the
                // marker after it is still found on the next turn.
                count = 1;
            }
            break;
        default:
            out += pattern.mid(i, count);
            break;
        }
        i += count;
    }
}

// --- Reading -------------------------------------------------------------------------------

enum class Order
{
    DMY,
    MDY,
    YMD
};

// The first d, m or y in the format decides alone; the order of the remaining letters is not
// looked at. A format with none of them is read as day first.
Order dateOrder(const QString& shortFormat)
{
    for (const QChar c : shortFormat) {
        const QChar u = c.toUpper();
        if (u == QLatin1Char('D'))
            return Order::DMY;
        if (u == QLatin1Char('M'))
            return Order::MDY;
        if (u == QLatin1Char('Y'))
            return Order::YMD;
    }
    return Order::DMY;
}

// The separator the short date format writes between its fields, when it is not "/".
QChar formatSeparator(const QString& shortFormat)
{
    QChar quote;
    for (const QChar c : shortFormat) {
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
            continue;
        }
        // "dd-mm-yyyy" gives "-", while "dd/mm/yyyy" gives the null character, which Scanner::ch
        // takes as no alternative.
        if (c == QLatin1Char('"') || c == QLatin1Char('\''))
            quote = c;
        else if (!c.isLetter() && c != QLatin1Char('/') && !c.isSpace())
            return c;
    }
    return QChar();
}

// A cursor over the text being read. The reading methods skip blanks first, even when they then
// fail to match, so a caller that needs the old position must save it. It keeps a reference, so
// the text must outlive the scanner.
class Scanner
{
public:
    explicit Scanner(const QString& t) : text_(t) {}
    void blanks()
    {
        while (pos_ < text_.size() && text_[pos_].isSpace())
            ++pos_;
    }
    bool atEnd() const { return pos_ >= text_.size(); }
    qsizetype pos() const { return pos_; }
    void setPos(qsizetype p) { pos_ = p; }
    // Stops after nine digits, so the value fits an int (at most 999999999); a tenth digit stays
    // unread and makes a later check fail. `digits` tells "26" from "0026", which scanDate needs
    // for the century.
    bool number(int& value, int& digits)
    {
        blanks();
        qsizetype start = pos_;
        qint64 v = 0;
        while (pos_ < text_.size() && text_[pos_] >= QLatin1Char('0') &&
               text_[pos_] <= QLatin1Char('9') && pos_ - start < 9)
            v = v * 10 + (text_[pos_++].unicode() - '0');
        digits = int(pos_ - start);
        value = int(v);
        return digits > 0;
    }
    bool ch(QChar a, QChar b = QChar())
    {
        blanks();
        if (pos_ < text_.size() && (text_[pos_] == a || (!b.isNull() && text_[pos_] == b))) {
            ++pos_;
            return true;
        }
        return false;
    }
    bool word(const QString& w)
    {
        blanks();
        // An empty word must be refused: every text starts with it, and a blank TimeAMString would
        // mark every time as am.
        if (!w.isEmpty() && QStringView(text_).mid(pos_).startsWith(w, Qt::CaseInsensitive)) {
            pos_ += w.size();
            return true;
        }
        return false;
    }

private:
    const QString& text_;
    qsizetype pos_ = 0;
};

// Reads two or three numbers and gives them meaning only afterwards, from the order of the short
// date format. Either separator is accepted at each place. The scanner is left just after the last
// number, where a time may follow.
bool scanDate(Scanner& sc, const TFormatSettings& fs, TDateTime& result)
{
    const QChar alt = formatSeparator(fs.ShortDateFormat);
    int n1, n2, n3 = 0, l1, l2, l3 = 0;
    if (!sc.number(n1, l1) || !sc.ch(fs.DateSeparator, alt) || !sc.number(n2, l2))
        return false;
    bool three = false;
    const qsizetype save = sc.pos();
    if (sc.ch(fs.DateSeparator, alt)) {
        if (!sc.number(n3, l3))
            return false;
        three = true;
    } else {
        // The failed separator test may have skipped blanks; the cursor goes back to the end of
        // the second number.
        sc.setPos(save);
    }
    const Order order = dateOrder(fs.ShortDateFormat);
    // The clock is read only when the text leaves the century to it.
    const auto currentYear = [] { return QDate::currentDate().year(); };
    int y = 0, m, d, yDigits = 4;
    // With two numbers the day and month keep their relative order: "3/4" is 3 April under DMY,
    // and 4 March under both MDY and YMD.
    if (!three) {
        y = currentYear();
        if (order == Order::MDY) {
            m = n1;
            d = n2;
        } else {
            d = order == Order::DMY ? n1 : n2;
            m = order == Order::DMY ? n2 : n1;
        }
    } else if (order == Order::DMY) {
        d = n1, m = n2, y = n3, yDigits = l3;
    } else if (order == Order::MDY) {
        m = n1, d = n2, y = n3, yDigits = l3;
    } else {
        y = n1, m = n2, d = n3, yDigits = l1;
    }
    // The digit count matters as well as the value: "0050" is the year 50 itself, while "50" is
    // moved into the window.
    if (three && y <= 99 && yDigits <= 2) {
        // If the current year is 2026 the pivot is 1976 and the window is 1976 to 2075: 76 gives
        // 1976, while 75 first gives 1975, falls below the pivot and becomes 2075.
        const int pivot = currentYear() - 50;
        y += pivot / 100 * 100;
        if (y < pivot)
            y += 100;
    }
    // No range is checked above; whether the day and month exist is left to TryEncodeDate.
    return TryEncodeDate(y, m, d, result);
}

// Each smaller unit is looked for only when its separator was found, so "8", "8:30" and "8 pm" are
// all accepted, but "8:" fails for want of a number.
bool scanTime(Scanner& sc, const TFormatSettings& fs, TDateTime& result)
{
    int h = 0, mi = 0, s = 0, ms = 0, len;
    if (!sc.number(h, len))
        return false;
    if (sc.ch(fs.TimeSeparator)) {
        if (!sc.number(mi, len))
            return false;
        if (sc.ch(fs.TimeSeparator)) {
            if (!sc.number(s, len))
                return false;
            if (sc.ch(fs.DecimalSeparator, QLatin1Char('.'))) {
                if (!sc.number(ms, len) || len > 3)
                    return false;
                // The digits are a decimal fraction of a second, so ",5" is scaled to 500 ms and
                // ",05" to 50 ms.
                for (; len < 3; ++len)
                    ms *= 10;
            }
        }
    }
    int marker = 0; // 1 am, 2 pm
    if (sc.word(QStringLiteral("am")) || sc.word(fs.TimeAMString))
        marker = 1;
    else if (sc.word(QStringLiteral("pm")) || sc.word(fs.TimePMString))
        marker = 2;
    if (marker) {
        // With a marker the hour must be 1 to 12, so "13 pm" and "0 am" fail. Then "12 am" becomes
        // 0, "12 pm" stays 12 and "3 pm" becomes 15.
        if (h < 1 || h > 12)
            return false;
        if (marker == 1 && h == 12)
            h = 0;
        else if (marker == 2 && h < 12)
            h += 12;
    }
    return TryEncodeTime(h, mi, s, ms, result);
}

// Requires the whole text to be used up, apart from blanks, and writes result only on success.
bool tryDate(const QString& text, TDateTime& result, const TFormatSettings& fs, bool withTime)
{
    Scanner sc(text);
    TDateTime date;
    if (scanDate(sc, fs, date)) {
        sc.blanks();
        if (sc.atEnd()) {
            result = date;
            return true;
        }
        TDateTime time;
        if (!withTime || !scanTime(sc, fs, time))
            return false;
        sc.blanks();
        if (!sc.atEnd())
            return false;
        // The fraction of a negative value counts away from zero: day -2 at 18:00 is -2.75, and
        // adding 0.75 would give -1.25, another day.
        result = TDateTime(date.Value < 0 ? date.Value - time.Value : date.Value + time.Value);
        return true;
    }
    if (!withTime)
        return false;
    // The first scanner has already moved over part of the text, so a lone time such as "12:30" is
    // read again from the start.
    Scanner tsc(text);
    TDateTime time;
    if (!scanTime(tsc, fs, time))
        return false;
    tsc.blanks();
    if (!tsc.atEnd())
        return false;
    result = time;
    return true;
}

// `what` must be a feminine noun to agree with the fixed words of the message. Both values go in
// through one arg call, so a "%2" typed in the text is not replaced.
[[noreturn]] void invalid(const char* what, const QString& text)
{
    throw EConvertError(QStringLiteral("'%1' no es una %2 válida").arg(text, QLatin1String(what)));
}

} // namespace

QString FormatDateTime(const QString& pattern, TDateTime dt)
{
    return FormatDateTime(pattern, dt, FormatSettings());
}

QString FormatDateTime(const QString& pattern, TDateTime dt, const TFormatSettings& settings)
{
    QString out;
    // An empty pattern means "c". Decoding happens once, here, and nested formats reuse the same
    // Parts.
    append(out, pattern.isEmpty() ? QStringLiteral("c") : pattern, decode(dt), settings, 0);
    return out;
}

QString DateToStr(TDateTime dt)
{
    return FormatDateTime(FormatSettings().ShortDateFormat, dt);
}

QString DateTimeToStr(TDateTime dt)
{
    return FormatDateTime(QStringLiteral("c"), dt);
}

QString TimeToStr(TDateTime dt)
{
    return FormatDateTime(FormatSettings().LongTimeFormat, dt);
}

bool TryStrToDate(const QString& text, TDateTime& result, const TFormatSettings& settings)
{
    return tryDate(text, result, settings, false);
}

// Accepts a date, a date with a time, or a time alone; TryStrToDate refuses any text that holds a
// time.
bool TryStrToDateTime(const QString& text, TDateTime& result, const TFormatSettings& settings)
{
    return tryDate(text, result, settings, true);
}

TDateTime StrToDate(const QString& text)
{
    return StrToDate(text, FormatSettings());
}

TDateTime StrToDate(const QString& text, const TFormatSettings& settings)
{
    TDateTime r;
    if (!TryStrToDate(text, r, settings))
        invalid("fecha", text);
    return r;
}

TDateTime StrToDateTime(const QString& text)
{
    return StrToDateTime(text, FormatSettings());
}

TDateTime StrToDateTime(const QString& text, const TFormatSettings& settings)
{
    TDateTime r;
    if (!TryStrToDateTime(text, r, settings))
        invalid("fecha y hora", text);
    return r;
}

TDateTime StrToTime(const QString& text)
{
    return StrToTime(text, FormatSettings());
}

TDateTime StrToTime(const QString& text, const TFormatSettings& settings)
{
    Scanner sc(text);
    TDateTime r;
    // scanTime can leave trailing blanks, so they are skipped before the end test; anything else
    // left over makes the text invalid.
    if (!scanTime(sc, settings, r) || (sc.blanks(), !sc.atEnd()))
        invalid("hora", text);
    return r;
}
