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
#include <QVariantList>

struct sqlite3;

// Runs sql (positional "?" markers, one value per marker, bound as ToSqlValue gives them) and
// answers its rows; columns are the statement's as the check described them. A column without a
// declared type takes the kind its values have. Raises EDatabaseError (the statement) or
// EConvertError (a value that does not fit its column's kind).
QByteArray ReadProviderRows(sqlite3* db, const QString& sql, const QVariantList& values,
                            const QList<StatementColumn>& columns);
