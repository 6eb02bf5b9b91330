// Scanning a statement text the way PostgreSQL's lexer does, for its named markers and its code.
#include "pgsql/pgmarkers.h"

#include <functional>

namespace {

bool identStart(QChar c)
{
    return c.isLetter() || c == '_';
}

bool identPart(QChar c)
{
    // A dollar may continue a name but not start one, so the dollar in a$b opens no dollar quote:
    // scan tests the character before it with this function.
    return c.isLetterOrNumber() || c == '_' || c == '$';
}

enum class Piece
{
    Code,   // one character of the statement itself
    Quoted, // a quoted text or name, or a comment, whole
    Marker  // ":name", whole
};

// Hands each piece of the text, in order, as [from, to).
void scan(const QString& sql, const std::function<void(Piece, qsizetype, qsizetype)>& piece)
{
    const qsizetype n = sql.size();
    qsizetype i = 0;
    // Each branch hands over the stretch that begins at i and then moves i to its end, so the
    // pieces join up without gaps; an unclosed quote or block comment runs to the end of the text.
    while (i < n) {
        const QChar c = sql[i];
        const QChar next = i + 1 < n ? sql[i + 1] : QChar();
        if (c == '\'' ||
            ((c == 'E' || c == 'e') && next == '\'' && (i == 0 || !identPart(sql[i - 1])))) {
            // The E is a prefix only when it does not end a longer name: in nombre'x' the last e
            // belongs to the name, and the quote opens a plain text where a backslash is an
            // ordinary character.
            const bool escapes = c != '\'';
            qsizetype j = i + (escapes ? 2 : 1);
            while (j < n) {
                if (escapes && sql[j] == '\\') {
                    // Skips the escaped character, so \' does not close the text. After a final
                    // backslash j passes n, which the std::min below brings back.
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
            piece(Piece::Quoted, i, std::min(j, n));
            i = std::min(j, n);
        } else if (c == '"') {
            qsizetype j = i + 1;
            while (j < n && !(sql[j] == '"' && !(j + 1 < n && sql[j + 1] == '"')))
                j += sql[j] == '"' ? 2 : 1;
            piece(Piece::Quoted, i, std::min(j + 1, n));
            i = std::min(j + 1, n);
        } else if (c == '-' && next == '-') {
            // The line break stays outside the comment and goes out as code.
            const qsizetype end = sql.indexOf('\n', i);
            piece(Piece::Quoted, i, end < 0 ? n : end);
            i = end < 0 ? n : end;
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
            piece(Piece::Quoted, i, j);
            i = j;
        } else if (c == '$' && (i == 0 || !identPart(sql[i - 1]))) {
            // A dollar-quoted string: $$...$$ or $tag$...$tag$.
            qsizetype j = i + 1;
            while (j < n && identPart(sql[j]) && sql[j] != '$')
                ++j;
            // A tag is empty or starts like a name, so the $1 of a positional parameter stays
            // code.
            if (j < n && sql[j] == '$' && (j == i + 1 || identStart(sql[i + 1]))) {
                const QString tag = sql.mid(i, j - i + 1);
                // The same tag, with both dollars and in the same case, must come back: a $b$
                // inside $a$...$a$ is plain content.
                const qsizetype end = sql.indexOf(tag, j + 1);
                const qsizetype to = end < 0 ? n : end + tag.size();
                piece(Piece::Quoted, i, to);
                i = to;
            } else {
                piece(Piece::Code, i, i + 1);
                ++i;
            }
        } else if (c == ':' && next == ':') {
            // Taken as a pair, so in x::int the second colon is not looked at as the start of a
            // marker.
            piece(Piece::Code, i, i + 2);
            i += 2;
        } else if (c == ':' && identStart(next) && (i == 0 || sql[i - 1] != ':')) {
            // A dollar ends a marker's name, unlike an SQL name: :a$b is the marker a followed by
            // the code $b.
            qsizetype j = i + 1;
            while (j < n && (sql[j].isLetterOrNumber() || sql[j] == '_'))
                ++j;
            piece(Piece::Marker, i, j);
            i = j;
        } else {
            piece(Piece::Code, i, i + 1);
            ++i;
        }
    }
}

} // namespace

PgPositional ToPgPositional(const QString& sql)
{
    PgPositional out;
    scan(sql, [&](Piece kind, qsizetype from, qsizetype to) {
        if (kind != Piece::Marker) {
            out.sql += QStringView(sql).mid(from, to - from);
            return;
        }
        const QString name = sql.mid(from + 1, to - from - 1);
        qsizetype index = -1;
        // For :a, :B, :A the text becomes $1, $2, $1 and names holds a and B.
        for (qsizetype k = 0; k < out.names.size(); ++k)
            if (out.names[k].compare(name, Qt::CaseInsensitive) == 0)
                index = k;
        if (index < 0) {
            out.names << name;
            index = out.names.size() - 1;
        }
        out.sql += QStringLiteral("$%1").arg(index + 1);
    });
    return out;
}

QString PgCodeOnly(const QString& sql)
{
    QString out;
    out.reserve(sql.size());
    scan(sql, [&](Piece kind, qsizetype from, qsizetype to) {
        // Markers stay as written. Positions in the result match those in sql.
        if (kind == Piece::Quoted)
            out += QString(to - from, QLatin1Char(' '));
        else
            out += QStringView(sql).mid(from, to - from);
    });
    return out;
}
