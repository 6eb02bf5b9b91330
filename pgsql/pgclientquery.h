// A client's statement text on PostgreSQL, run where the database itself is the boundary: in a
// read-only transaction, as the client role, with the session's granted companies as the
// transaction's setting (the row policies read it), a statement time limit, the data schema
// only on the search path, and through the extended protocol, which takes exactly one statement
// (a second statement after a ';' is refused by the server, not by inspection of the text).
// Parameters are $1..$n, sent as text; Null stays Null.
#pragma once

#include <QByteArray>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariant>

struct PgRows
{
    QStringList columns;
    QList<QVariantList> rows; // values as text (QString) or null QVariant
};

class PgClientQuery
{
public:
    struct Limits
    {
        int timeoutMs = 60000;
        int maxRows = 1000000;
    };

    // db: a connection of the server's role. Raises EDatabaseError with the server's message
    // (a refused text, a permission, the time limit, the row limit); the transaction is always
    // ended.
    static PgRows run(QSqlDatabase& db, const QString& clientRole, const QList<int>& companies,
                      const QString& sql, const QVariantList& values, const Limits& limits);
    // The same answered in the providers' result-set form (ResultSetWriter): columns typed by
    // PostgreSQL's types (int2 SmallInt, int4 Integer, int8 Int64, float/numeric Double, date
    // and timestamp Date, bytea Binary, bool Boolean, texts UString with their declared width).
    static QByteArray runResultSet(QSqlDatabase& db, const QString& clientRole,
                                   const QList<int>& companies, const QString& sql,
                                   const QVariantList& values, const Limits& limits);
};
