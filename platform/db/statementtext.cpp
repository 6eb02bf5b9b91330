// Marker scanning and date texts of statementtext.h.
#include "platform/db/statementtext.h"

namespace {

bool isNameChar(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_');
}

} // namespace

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
                    if (j + 1 < n && sql.at(j + 1) == c) {
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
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
            st.text += QLatin1String("::");
            i += 2;
        } else if (c == QLatin1Char(':') && i + 1 < n && isNameChar(sql.at(i + 1))) {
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

// The stored form itself, "yyyy-MM-dd", with " HH:mm", " HH:mm:ss" or " HH:mm:ss.zzz", read
// digit by digit: every date of a selection passes here, and the general parser below costs
// most of a large selection's time. Any other shape goes to the general parser.
// The characters come from a QString or straight from the database's UTF-8 bytes.
template <typename Text> std::optional<TDateTime> fechaFija(const Text& t, int n)
{
    if (n != 10 && n != 16 && n != 19 && n != 23)
        return std::nullopt;
    auto num = [&](int desde, int cifras, int& v) {
        v = 0;
        for (int i = desde; i < desde + cifras; ++i) {
            const char16_t c = t(i);
            if (c < u'0' || c > u'9')
                return false;
            v = v * 10 + (c - u'0');
        }
        return true;
    };
    int y = 0, m = 0, d = 0, h = 0, mi = 0, s = 0, z = 0;
    if (!num(0, 4, y) || !num(5, 2, m) || !num(8, 2, d))
        return std::nullopt;
    if (n > 10) {
        if ((t(10) != u' ' && t(10) != u'T') || t(13) != u':' || !num(11, 2, h) || !num(14, 2, mi))
            return std::nullopt;
        if (n > 16 && (t(16) != u':' || !num(17, 2, s)))
            return std::nullopt;
        if (n > 19 && (t(19) != u'.' || !num(20, 3, z)))
            return std::nullopt;
    }
    TDateTime fecha, hora;
    if (y < 1 || !TryEncodeDate(y, m, d, fecha) || !TryEncodeTime(h, mi, s, z, hora))
        return std::nullopt;
    return TDateTime(fecha.Value + hora.Value);
}

} // namespace

std::optional<TDateTime> ParseSqliteDate(const QString& text)
{
    QString t = text.trimmed();
    if (t.endsWith(QLatin1Char('Z')))
        t.chop(1);
    if (t.size() < 10 || t.at(4) != QLatin1Char('-') || t.at(7) != QLatin1Char('-'))
        return std::nullopt;
    const auto letra = [&t](int i) { return char16_t(t.at(i).unicode()); };
    if (const std::optional<TDateTime> rapida = fechaFija(letra, int(t.size())))
        return rapida;
    const QDate d = QDate::fromString(t.left(10), QStringLiteral("yyyy-MM-dd"));
    if (!d.isValid())
        return std::nullopt;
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
    TryEncodeTime(time.hour(), time.minute(), time.second(), time.msec(), timeOfDay);
    return TDateTime(result.Value + timeOfDay.Value);
}

std::optional<TDateTime> ParseSqliteDateUtf8(const char* text, std::size_t length)
{
    // The stored form has no blanks around it, no zone suffix and only ASCII: that is what the
    // general reading would also take digit by digit.
    if (length >= 10 && length <= 23 && text[4] == '-' && text[7] == '-') {
        const auto letra = [text](int i) { return char16_t(static_cast<unsigned char>(text[i])); };
        if (const std::optional<TDateTime> rapida = fechaFija(letra, int(length)))
            return rapida;
    }
    return ParseSqliteDate(QString::fromUtf8(text, qsizetype(length)));
}
