// Marker scanning and date texts of statementtext.h.
#include "platform/db/statementtext.h"

namespace {

// Turns a statement's named markers into the drivers' "?" and carries dates between TDateTime and
// SQLite's text form. NamedToPositional reads the statement once, left to right, copying quoted
// texts and comments whole so that nothing inside them is taken for a marker. For dates,
// ParseSqliteDateUtf8 tries the stored bytes directly and hands what it cannot read to
// ParseSqliteDate; both try fechaFija, and QDate and QTime are used only after it refuses. The
// functions keep no state between calls.
bool isNameChar(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_');
}

} // namespace

// "A = :X AND B = :Y OR C = :x" gives three "?", names {X, Y} and markerIndex {0, 1, 0}; the first
// spelling of a name is the one kept. A "?" inside a quoted text or a comment is copied but gets
// no entry in markerIndex.
PositionalStatement NamedToPositional(const QString& sql)
{
    PositionalStatement st;
    st.text.reserve(sql.size());
    const int n = sql.size();
    int i = 0;
    while (i < n) {
        const QChar c = sql.at(i);
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            int j = i + 1;
            while (j < n) {
                if (sql.at(j) == c) {
                    // A doubled quote is an escaped one and does not end the text: in 'a'':B' the
                    // :B is still quoted.
                    if (j + 1 < n && sql.at(j + 1) == c) {
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            // An unclosed quote leaves j at n; the minimum keeps the end inside the statement and
            // the rest is copied as quoted.
            const int end = std::min(j + 1, n);
            st.text += QStringView(sql).mid(i, end - i);
            i = end;
        } else if (c == QLatin1Char('-') && i + 1 < n && sql.at(i + 1) == QLatin1Char('-')) {
            int j = sql.indexOf(QLatin1Char('\n'), i);
            if (j < 0)
                j = n;
            st.text += QStringView(sql).mid(i, j - i);
            i = j;
        } else if (c == QLatin1Char('/') && i + 1 < n && sql.at(i + 1) == QLatin1Char('*')) {
            int j = sql.indexOf(QLatin1String("*/"), i + 2);
            j = j < 0 ? n : j + 2;
            st.text += QStringView(sql).mid(i, j - i);
            i = j;
        } else if (c == QLatin1Char('?')) {
            st.markerIndex.append(int(st.names.size()));
            st.names.append(QString());
            st.text += c;
            ++i;
        } else if (c == QLatin1Char(':') && i + 1 < n && sql.at(i + 1) == QLatin1Char(':')) {
            // Both colons are consumed together. Taken one at a time, the second colon of "::date"
            // would start a marker named "date".
            st.text += QLatin1String("::");
            i += 2;
        } else if (c == QLatin1Char(':') && i + 1 < n && isNameChar(sql.at(i + 1))) {
            // The next character is already known to be a name character, so the name is never
            // empty. A digit may begin it: ":1" is a marker named "1".
            int j = i + 1;
            while (j < n && isNameChar(sql.at(j)))
                ++j;
            const QString name = sql.mid(i + 1, j - i - 1);
            int index = -1;
            for (int k = 0; k < st.names.size(); ++k) {
                if (!st.names.at(k).isEmpty() &&
                    st.names.at(k).compare(name, Qt::CaseInsensitive) == 0) {
                    index = k;
                    break;
                }
            }
            if (index < 0) {
                index = int(st.names.size());
                st.names.append(name);
            }
            st.markerIndex.append(index);
            st.text += QLatin1Char('?');
            i = j;
        } else {
            st.text += c;
            ++i;
        }
    }
    return st;
}

QString SqliteDateText(TDateTime dt)
{
    int y, m, d, h, n, sec, z;
    DecodeDateTime(dt, y, m, d, h, n, sec, z);
    const QString text = QStringLiteral("%1-%2-%3 %4:%5:%6")
                             .arg(y, 4, 10, QLatin1Char('0'))
                             .arg(m, 2, 10, QLatin1Char('0'))
                             .arg(d, 2, 10, QLatin1Char('0'))
                             .arg(h, 2, 10, QLatin1Char('0'))
                             .arg(n, 2, 10, QLatin1Char('0'))
                             .arg(sec, 2, 10, QLatin1Char('0'));
    return text + QStringLiteral(".%1").arg(z, 3, 10, QLatin1Char('0'));
}

namespace {

// Days from 1899-12-30 (day 0 of TDateTime) to a date of the proleptic Gregorian calendar,
// year 1 onwards: the calendar QDate and TryEncodeDate use, computed without a table.
constexpr int daysFromZero(int y, int m, int d)
{
    // Years are counted from March, so that the leap day is the last of its year and January and
    // February belong to the year before. For 2000-03-01: era 5, yoe, doy and doe 0, so 5 * 146097
    // - 693899 = 36586.
    y -= m <= 2 ? 1 : 0;
    const int era = y / 400; // y >= 0 here
    const int yoe = y - era * 400;
    const int doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 693899;
}
static_assert(daysFromZero(1899, 12, 30) == 0 && daysFromZero(1, 1, 1) == -693593 &&
              daysFromZero(2000, 3, 1) == 36586 && daysFromZero(9999, 12, 31) == 2958465);

constexpr bool leapYear(int y)
{
    return y % 4 == 0 && (y % 100 != 0 || y % 400 == 0);
}

// The stored form itself, "yyyy-MM-dd", with " HH:mm", " HH:mm:ss" or " HH:mm:ss.zzz", read
// digit by digit: every date of a selection passes here, and the general parser below costs
// most of a large selection's time. Any other shape goes to the general parser. The value is
// the one TryEncodeDate and TryEncodeTime give, computed in the same steps.
// The characters come from a QString or straight from the database's UTF-8 bytes.
template <typename Text> std::optional<TDateTime> fechaFija(const Text& t, int n)
{
    // Besides choosing the shape, this keeps every index read below within the text.
    if (n != 10 && n != 16 && n != 19 && n != 23)
        return std::nullopt;
    bool ok = true;
    auto digit = [&](int i) {
        // The unsigned subtraction wraps characters below '0' to huge values, so one comparison
        // refuses both sides. A bad digit only clears ok; the numbers mean nothing until ok is
        // tested.
        const unsigned v = unsigned(t(i)) - unsigned(u'0');
        ok = ok && v < 10;
        return int(v);
    };
    auto two = [&](int i) { return digit(i) * 10 + digit(i + 1); };
    // The hyphens at 4 and 7 are not looked at here: both callers must have checked them first.
    const int y = two(0) * 100 + two(2);
    const int m = two(5);
    const int d = two(8);
    int h = 0, mi = 0, s = 0, z = 0;
    if (n > 10) {
        ok = ok && (t(10) == u' ' || t(10) == u'T') && t(13) == u':';
        h = two(11);
        mi = two(14);
        if (n > 16) {
            ok = ok && t(16) == u':';
            s = two(17);
        }
        if (n > 19) {
            ok = ok && t(19) == u'.';
            z = digit(20) * 100 + two(21);
        }
    }
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month is tested before it indexes kDays; the order of these conditions matters.
    if (!ok || y < 1 || m < 1 || m > 12 || d < 1 ||
        d > kDays[m - 1] + (m == 2 && leapYear(y) ? 1 : 0) || h > 23 || mi > 59 || s > 59)
        return std::nullopt;
    // Whole days plus the fraction of a day: 2000-03-01 12:00 is 36586 + 43200000 / 86400000 =
    // 36586.5.
    return TDateTime(double(daysFromZero(y, m, d)) +
                     (((h * 60.0 + mi) * 60.0 + s) * 1000.0 + z) / 86400000.0);
}

} // namespace

std::optional<TDateTime> ParseSqliteDate(const QString& text)
{
    QString t = text.trimmed();
    // The suffix is dropped without converting anything: the hour stays as written.
    if (t.endsWith(QLatin1Char('Z')))
        t.chop(1);
    // The length test comes first, since it protects the two reads after it.
    if (t.size() < 10 || t.at(4) != QLatin1Char('-') || t.at(7) != QLatin1Char('-'))
        return std::nullopt;
    const auto letra = [&t](int i) { return char16_t(t.at(i).unicode()); };
    if (const std::optional<TDateTime> rapida = fechaFija(letra, int(t.size())))
        return rapida;
    const QDate d = QDate::fromString(t.left(10), QStringLiteral("yyyy-MM-dd"));
    if (!d.isValid())
        return std::nullopt;
    // Midnight is what a date alone keeps. Once there is a separator a time is required, so
    // "2000-01-01T" is refused.
    QTime time(0, 0);
    if (t.size() > 10) {
        if (t.at(10) != QLatin1Char(' ') && t.at(10) != QLatin1Char('T'))
            return std::nullopt;
        const QString rest = t.mid(11);
        static const char* const formats[] = {"HH:mm:ss.zzz", "HH:mm:ss", "HH:mm"};
        time = QTime();
        for (const char* f : formats) {
            time = QTime::fromString(rest, QString::fromLatin1(f));
            if (time.isValid())
                break;
        }
        if (!time.isValid())
            return std::nullopt;
    }
    TDateTime result;
    if (!TryEncodeDate(d.year(), d.month(), d.day(), result))
        return std::nullopt;
    TDateTime timeOfDay;
    // The result needs no test, because time is valid on every path that gets here.
    TryEncodeTime(time.hour(), time.minute(), time.second(), time.msec(), timeOfDay);
    return TDateTime(result.Value + timeOfDay.Value);
}

std::optional<TDateTime> ParseSqliteDateUtf8(const char* text, std::size_t length)
{
    // The stored form has no blanks around it, no zone suffix and only ASCII: that is what the
    // general reading would also take digit by digit.
    if (length >= 10 && length <= 23 && text[4] == '-' && text[7] == '-') {
        // Bytes are widened one by one, which is exact for ASCII. A byte of a longer UTF-8
        // character becomes 128 to 255 and matches no digit or separator.
        const auto letra = [text](int i) { return char16_t(static_cast<unsigned char>(text[i])); };
        if (const std::optional<TDateTime> rapida = fechaFija(letra, int(length)))
            return rapida;
    }
    return ParseSqliteDate(QString::fromUtf8(text, qsizetype(length)));
}
