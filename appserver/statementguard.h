// The positional form of the whitelisted statements of EjecutarSQL (whose values arrive by
// position), and the description of a statement's result columns. Clients' texts are checked by
// clientconnection.h, their markers found by SQLite itself.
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

// Prepares one of the server's own statements and gives its result columns (no restriction).
QList<StatementColumn> DescribeStatement(sqlite3* db, const QString& sql);
