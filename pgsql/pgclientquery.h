// A client's statement text on PostgreSQL, run where the database itself is the boundary: in a
// read-only transaction, as the client role, with the session's granted companies as the
// transaction's setting (the row policies read it), the data schema only on the search path.
//   one reading statement  the text is the body of a cursor (DECLARE ... CURSOR FOR), sent
//             through the extended protocol: PostgreSQL itself refuses a second statement and
//             anything but SELECT, WITH ... SELECT and VALUES (EXPLAIN, SET, a data-modifying
//             WITH, SELECT INTO); a look at its first keyword answers the common case first
//   reach     the query tree PostgreSQL made of the text (pgquerytree.h) names every function,
//             operator and relation: functions only from the allow-list (or those of the
//             catalogue's operators and casts), operators of the catalogue, relations of the
//             data schema; the functions that reach locks, waits or session state are besides
//             not executable by the client role (pgschema.h)
//   limits    rows are fetched from the cursor in batches, one row at a time, counted and
//             measured as they arrive: the refusal comes at FILAS_CONSULTA or MEGAS_RESPUESTA,
//             with the rest of the batch cancelled; the statement time limit is what is left of
//             SEGUNDOS_CONSULTA for each fetch; temporary files are bounded by MEGAS_RESPUESTA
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
    // largestRow, when given, receives the bytes of the largest row that arrived, also when the
    // read is refused (libpq keeps a buffer of that size for the connection's life).
    static QByteArray runResultSet(QSqlDatabase& db, const QString& clientRole,
                                   const QList<int>& companies, const QString& sql,
                                   const QVariantList& values, const Limits& limits,
                                   qint64* largestRow = nullptr);

    // The functions of the catalogue a client's text may call besides those of its operators
    // and casts.
    static const QStringList& allowedFunctions();
};
