// Scanning a statement text the way PostgreSQL's lexer does, for its named markers.
#include "pgsql/pgmarkers.h"

namespace {

// Rewrites a statement in one left-to-right pass. Each turn of the loop looks at the character at
// i and either copies a whole string, quoted identifier, comment or other stretch unchanged, or
// puts $n in place of a marker and records its name. Text and names grow together in one
// PgPositional, so the number written always matches the name's place in the list. The two helpers
// say what may start or continue an identifier, which tells E'...' and $tag$ from the tail of a
// longer name.
bool identStart(QChar c)
{
    return c.isLetter() || c == '_';
}

bool identPart(QChar c)
{
    return c.isLetterOrNumber() || c == '_' || c == '$';
}

} // namespace

PgPositional ToPgPositional(const QString& sql)
{
    PgPositional out;
    const qsizetype n = sql.size();
    qsizetype i = 0;
    // Copies from i up to end and moves i there, so every branch must pass an end beyond i or the
    // loop would not advance.
    auto copyUntil = [&](qsizetype end) {
        out.sql += sql.mid(i, end - i);
        i = end;
    };
    while (i < n) {
        const QChar c = sql[i];
        const QChar next = i + 1 < n ? sql[i + 1] : QChar();
        // An e that ends a longer word is no prefix: in date'2024-01-01' the e is copied as an
        // ordinary character and the quote then opens a plain string, where a backslash escapes
        // nothing.
        if (c == '\'' ||
            ((c == 'E' || c == 'e') && next == '\'' && (i == 0 || !identPart(sql[i - 1])))) {
            const bool escapes = c != '\'';
            qsizetype j = i + (escapes ? 2 : 1);
            while (j < n) {
                if (escapes && sql[j] == '\\') {
                    j += 2;
                    continue;
                }
                if (sql[j] == '\'') {
                    if (j + 1 < n && sql[j + 1] == '\'') {
                        j += 2;
                        continue;
                    }
                    ++j;
                    break;
                }
                ++j;
            }
            // A backslash as the last character leaves j at n + 1, hence the bound. An unclosed
            // string runs to the end of the text.
            copyUntil(std::min(j, n));
        } else if (c == '"') {
            qsizetype j = i + 1;
            while (j < n && !(sql[j] == '"' && !(j + 1 < n && sql[j + 1] == '"')))
                j += sql[j] == '"' ? 2 : 1;
            copyUntil(std::min(j + 1, n));
        } else if (c == '-' && next == '-') {
            const qsizetype end = sql.indexOf('\n', i);
            copyUntil(end < 0 ? n : end);
        } else if (c == '/' && next == '*') {
            int depth = 0;
            qsizetype j = i;
            while (j < n) {
                if (sql[j] == '/' && j + 1 < n && sql[j + 1] == '*') {
                    ++depth;
                    j += 2;
                } else if (sql[j] == '*' && j + 1 < n && sql[j + 1] == '/') {
                    j += 2;
                    if (--depth == 0)
                        break;
                } else {
                    ++j;
                }
            }
            copyUntil(j);
        } else if (c == '$' && (i == 0 || !identPart(sql[i - 1]))) {
            // A dollar-quoted string: $$...$$ or $tag$...$tag$.
            qsizetype j = i + 1;
            while (j < n && identPart(sql[j]) && sql[j] != '$')
                ++j;
            // A tag is empty or starts like an identifier, so $1 is not one and only its $ is
            // copied here.
            if (j < n && sql[j] == '$' && (j == i + 1 || identStart(sql[i + 1]))) {
                const QString tag = sql.mid(i, j - i + 1);
                const qsizetype end = sql.indexOf(tag, j + 1);
                copyUntil(end < 0 ? n : end + tag.size());
            } else {
                copyUntil(i + 1);
            }
        } else if (c == ':' && next == ':') {
            copyUntil(i + 2);
        } else if (c == ':' && identStart(next) && (i == 0 || sql[i - 1] != ':')) {
            qsizetype j = i + 1;
            while (j < n && (sql[j].isLetterOrNumber() || sql[j] == '_'))
                ++j;
            const QString name = sql.mid(i + 1, j - i - 1);
            qsizetype index = -1;
            // ":A, :b, :a" becomes "$1, $2, $1" with the names A and b.
            for (qsizetype k = 0; k < out.names.size(); ++k)
                if (out.names[k].compare(name, Qt::CaseInsensitive) == 0)
                    index = k;
            if (index < 0) {
                out.names << name;
                index = out.names.size() - 1;
            }
            out.sql += QStringLiteral("$%1").arg(index + 1);
            i = j;
        } else {
            copyUntil(i + 1);
        }
    }
    return out;
}
