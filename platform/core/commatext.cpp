// Comma-text: splitting and joining the list-in-one-text form.
//
// Splitting skips blanks (any character up to the space, tabs and line ends included) before
// and after each item. A comma ends an item, so an empty place between two commas, before a
// leading comma or after a trailing comma is kept as an empty item: the server sends codes and
// names as two lists that are matched by position, and dropping a place would pair a code with
// the wrong name. An unquoted item ends at a blank or a comma; a quoted item runs to its closing
// quote (a doubled quote inside is one quote; an unclosed quote runs to the end of the text).
// A text of blanks only is the empty list.
//
// Joining quotes the items that hold blanks, commas or quotes, and the empty items, so that
// splitting the result gives the same list back.
#include "platform/core/commatext.h"

namespace {

bool isBlank(QChar c)
{
    return c.unicode() <= ' ';
}

} // namespace

QStringList CommaTextSplit(const QString& text)
{
    QStringList items;
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n && isBlank(text[i]))
        ++i;
    while (i < n) {
        QString item;
        if (text[i] == QLatin1Char('"')) {
            ++i;
            while (i < n) {
                if (text[i] == QLatin1Char('"')) {
                    if (i + 1 < n && text[i + 1] == QLatin1Char('"')) {
                        item += QLatin1Char('"');
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                item += text[i++];
            }
        } else {
            const qsizetype start = i;
            while (i < n && !isBlank(text[i]) && text[i] != QLatin1Char(','))
                ++i;
            item = text.mid(start, i - start);
        }
        items << item;
        while (i < n && isBlank(text[i]))
            ++i;
        if (i < n && text[i] == QLatin1Char(',')) {
            ++i;
            while (i < n && isBlank(text[i]))
                ++i;
            if (i == n)
                items << QString(); // the place after a trailing comma
        }
    }
    return items;
}

QString CommaTextJoin(const QStringList& items)
{
    QString out;
    for (qsizetype k = 0; k < items.size(); ++k) {
        if (k)
            out += QLatin1Char(',');
        const QString& s = items[k];
        bool quote = s.isEmpty();
        for (const QChar c : s)
            if (isBlank(c) || c == QLatin1Char(',') || c == QLatin1Char('"')) {
                quote = true;
                break;
            }
        if (quote) {
            QString q = s;
            q.replace(QLatin1String("\""), QLatin1String("\"\""));
            out += QLatin1Char('"') + q + QLatin1Char('"');
        } else {
            out += s;
        }
    }
    return out;
}
