// Named parameter markers (":name") of a statement text turned into PostgreSQL's positional
// ones ($1, $2, ...), one number per distinct name (without case), found by PostgreSQL's own
// lexical rules: nothing inside '...' (with ''), E'...' (with backslash escapes), "...",
// $tag$...$tag$, -- and nested /* */ comments is a marker, and "::" is a cast. The same rules
// give the text's code alone, for the first, friendly look at a client's statement.
#pragma once

#include <QString>
#include <QStringList>

struct PgPositional
{
    QString sql;
    QStringList names; // names[i] is $(i+1), as written first
};

PgPositional ToPgPositional(const QString& sql);

// The text with every quoted text, quoted name and comment turned into blanks (the same
// length), so that what is left is the statement's keywords, names and punctuation.
QString PgCodeOnly(const QString& sql);
