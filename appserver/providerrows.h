// The rows of a provider read from SQLite straight into the answer's result set: the statement
// stepped through SQLite's own interface, each cell written in the kind of its column without a
// QVariant or Variant in between (the read of a large selection is most of its cost). The values
// are those the Qt SQL driver would give for the same statement, so the kinds and the
// conversion errors are the ones of FromSqlValue.
#pragma once

#include "appserver/statementguard.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariant>

class QueryBudget;
struct sqlite3;
struct sqlite3_stmt;

// Binds parameter i (from 1) as the Qt SQL driver binds the same QVariant; raises EDatabaseError.
void BindSqlValue(sqlite3* db, sqlite3_stmt* st, int i, const QVariant& v);

// Caps of one answer; 0 leaves one open. Each refusal is an EOutOfResources naming the cap
// and the setting it comes from.
struct RowLimits
{
    qint64 rows = 0;
    qint64 bytes = 0; // of the answer as sent
    // The connection's memory count: the answer's bytes are held in it as they are written (it
    // raises past the request's or the server's bound).
    QueryBudget* memory = nullptr;
};

// Steps st (prepared, its parameters bound) and answers its rows; columns are the statement's as
// the check described them. A column without a declared type takes the kind its values have.
// Raises EDatabaseError (the statement), EConvertError (a value that does not fit its column's
// kind) or EOutOfResources (a cap).
QByteArray ReadProviderRows(sqlite3* db, sqlite3_stmt* st, const QList<StatementColumn>& columns,
                            const RowLimits& limits = {});
