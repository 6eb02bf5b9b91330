// A client's statement text on PostgreSQL, run where the database itself is the boundary: in a
// read-only transaction, as the client role, with the session's granted companies as the
// transaction's setting (the row policies read it), the data schema only on the search path.
// What the text is and what it reaches is read off PostgreSQL's own analysis of it:
//   one reading statement  it is prepared once through the extended protocol (which takes one
//             statement only) while the server prints the query tree it made of it to this
//             connection alone (pgquerytree.h): every query in the tree must be a SELECT, so
//             EXPLAIN, SHOW, SET, SELECT INTO and a data-modifying WITH are refused; the
//             statement checked is the one executed. A look at its first keyword (SELECT, WITH,
//             VALUES) and at a second statement answers the common cases first, in words
//   reach     the tree names every function, operator and relation: functions only from the
//             allow-list (or those of the catalogue's operators and casts), operators of the
//             catalogue, relations of the data schema; the functions that reach locks, waits or
//             session state are besides not executable by the client role (pgschema.h)
//   limits    rows arrive one at a time (single-row mode), counted and measured: the refusal
//             comes at FILAS_CONSULTA or MEGAS_RESPUESTA with the rest of the statement
//             cancelled; the statement's time limit is what is left of SEGUNDOS_CONSULTA once it
//             is checked; temporary files are bounded by MEGAS_RESPUESTA; texts by 64 KiB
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
        qint64 maxRows = 1000000;
        qint64 maxBytes = 512LL * 1024 * 1024; // of the answer, and of temporary files
    };

    // db: a connection of the server's role. Raises EDatabaseError with the server's message
    // (a refused text, a permission) or EOutOfResources naming the limit and its setting; the
    // transaction is always ended.
    static PgRows run(QSqlDatabase& db, const QString& clientRole, const QList<int>& companies,
                      const QString& sql, const QVariantList& values, const Limits& limits);
    // The same answered in the providers' result-set form (ResultSetWriter): columns typed by
    // PostgreSQL's types (int2 SmallInt, int4 Integer, int8 Int64, float/numeric Double, date
    // and timestamp Date, bytea Binary, bool Boolean, texts UString with their declared width).
    // largestMessage, when given, receives the bytes of the largest row or query tree that
    // arrived, also when the read is refused (libpq keeps a buffer of that size for the
    // connection's life).
    static QByteArray runResultSet(QSqlDatabase& db, const QString& clientRole,
                                   const QList<int>& companies, const QString& sql,
                                   const QVariantList& values, const Limits& limits,
                                   qint64* largestMessage = nullptr);

    // The functions of the catalogue a client's text may call besides those of its operators
    // and casts.
    static const QStringList& allowedFunctions();
};
