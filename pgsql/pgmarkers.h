// Named parameter markers (":name") of a statement text turned into PostgreSQL's positional
// ones ($1, $2, ...), one number per distinct name (without case), found by PostgreSQL's own
// lexical rules: nothing inside '...' (with ''), E'...' (with backslash escapes), "...",
// $tag$...$tag$, -- and nested /* */ comments is a marker, and "::" is a cast.
#pragma once

#include <QString>
#include <QStringList>

struct PgPositional
{
    QString sql;
    QStringList names; // names[i] is $(i+1), as written first
};

PgPositional ToPgPositional(const QString& sql);
