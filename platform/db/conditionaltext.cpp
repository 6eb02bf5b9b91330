// Expansion of the "{IF kind}...{fi}" sections of statement texts.
#include "platform/db/conditionaltext.h"

#include "platform/core/exceptions.h"

namespace {

const QString kIf = QStringLiteral("{IF ");
const QString kFi = QStringLiteral("{fi}");

} // namespace

// Walks the text once, copying what lies outside sections and, for a matching kind, their content.
// An empty engine kind keeps no section, but malformed markers still raise an error.
QString ExpandConditionalText(const QString& text, const QString& engineKind)
{
    const QString kind = engineKind.trimmed();
    QString out;
    out.reserve(text.size());
    int pos = 0;
    while (pos < text.size()) {
        const int open = text.indexOf(kIf, pos, Qt::CaseInsensitive);
        const int strayFi = text.indexOf(kFi, pos, Qt::CaseInsensitive);
        // A "{fi}" ahead of the next "{IF " cannot belong to a section, because pos already stands
        // past the last closed one.
        if (strayFi >= 0 && (open < 0 || strayFi < open))
            throw EDatabaseError(
                QStringLiteral("Texto condicional mal formado: \"{fi}\" sin \"{IF\" en la "
                               "posición %1 de la sentencia")
                    .arg(strayFi + 1));
        if (open < 0) {
            out += QStringView(text).mid(pos);
            break;
        }
        out += QStringView(text).mid(pos, open - pos);
        const int close = text.indexOf(QLatin1Char('}'), open + kIf.size());
        // The search starts after the "}" of the marker. In "{IF PG}x{fi}" open is 0, close is 6
        // and end is 8, so the content is the one character at 7.
        const int end = close < 0 ? -1 : text.indexOf(kFi, close + 1, Qt::CaseInsensitive);
        if (close < 0 || end < 0)
            throw EDatabaseError(
                QStringLiteral("Texto condicional mal formado: \"{IF\" sin \"{fi}\" en la "
                               "posición %1 de la sentencia")
                    .arg(open + 1));
        const QString sectionKind =
            text.mid(open + kIf.size(), close - open - kIf.size()).trimmed();
        if (!kind.isEmpty() && sectionKind == kind)
            out += QStringView(text).mid(close + 1, end - close - 1);
        pos = end + kFi.size();
    }
    return out;
}
