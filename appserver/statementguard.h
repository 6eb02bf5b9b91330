// Checks of the statement texts the server runs on behalf of its clients, and the form in which
// their parameters are bound.
//
// A client's text runs only when it is exactly one read-only SELECT (or WITH ... SELECT): SQLite
// prepares it and must report it read-only, the text after it may hold only blanks, comments and
// semicolons, and it may read none of the server's own tables (SV_*) nor SQLite's catalogue.
// Named parameters (":name") are turned into positional ones before the check, so the text
// checked is the text run; values are always bound, never written into the text.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

struct sqlite3;

struct PositionalText
{
    QString sql;       // the text with every ":name" replaced by "?"
    QStringList names; // the parameter names in order of appearance (repeats included)
};

// Skips quoted texts ('...', "..."), comments (--, /* */) and "::" casts.
PositionalText ToPositional(const QString& text);

struct StatementColumn
{
    QString name;
    QByteArray declType; // the column's declared type, empty for expressions
};

// Raises EDatabaseError with a Spanish message when sql is not one read-only SELECT over tables
// clients may read. Gives the result columns; statement (when given) receives the text of the
// one statement without what follows it, which is the text to run.
QList<StatementColumn> CheckClientSelect(sqlite3* db, const QString& sql,
                                         QString* statement = nullptr);
// Prepares one of the server's own statements and gives its result columns (no restriction).
QList<StatementColumn> DescribeStatement(sqlite3* db, const QString& sql);
