// Running one client text on PostgreSQL through libpq's extended protocol.
#include "pgsql/pgclientquery.h"

#include "platform/core/exceptions.h"

#include <QByteArray>
#include <QSqlDriver>
#include <QStringList>

#include <libpq-fe.h>
#include <memory>
#include <vector>

namespace {

struct ResultDeleter
{
    void operator()(PGresult* r) const { PQclear(r); }
};
using Result = std::unique_ptr<PGresult, ResultDeleter>;

PGconn* connectionOf(QSqlDatabase& db)
{
    const QVariant handle = db.driver() ? db.driver()->handle() : QVariant();
    // The driver's handle is the libpq connection (its type named as typedef or as struct).
    if (!handle.isValid() ||
        (qstrcmp(handle.typeName(), "PGconn*") != 0 && qstrcmp(handle.typeName(), "pg_conn*") != 0))
        throw EDatabaseError(QStringLiteral("La conexión no es de PostgreSQL."));
    return *static_cast<PGconn* const*>(handle.data());
}

QString errorOf(PGconn* c, PGresult* r)
{
    const char* m = r ? PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
    return QString::fromUtf8(m ? m : PQerrorMessage(c)).trimmed();
}

// A fixed statement of the server (never a client's text).
void command(PGconn* c, const char* sql)
{
    Result r(PQexec(c, sql));
    if (PQresultStatus(r.get()) != PGRES_COMMAND_OK && PQresultStatus(r.get()) != PGRES_TUPLES_OK)
        throw EDatabaseError(QStringLiteral("PostgreSQL: %1").arg(errorOf(c, r.get())));
}

void commandWith(PGconn* c, const char* sql, const QByteArray& value)
{
    const char* values[] = {value.constData()};
    Result r(PQexecParams(c, sql, 1, nullptr, values, nullptr, nullptr, 0));
    if (PQresultStatus(r.get()) != PGRES_COMMAND_OK && PQresultStatus(r.get()) != PGRES_TUPLES_OK)
        throw EDatabaseError(QStringLiteral("PostgreSQL: %1").arg(errorOf(c, r.get())));
}

QByteArray quotedIdentifier(const QString& name)
{
    QString q = name;
    q.replace('"', QLatin1String("\"\""));
    return ('"' + q + '"').toUtf8();
}

} // namespace

PgRows PgClientQuery::run(QSqlDatabase& db, const QString& clientRole, const QList<int>& companies,
                          const QString& sql, const QVariantList& values, const Limits& limits)
{
    PGconn* c = connectionOf(db);
    QStringList list;
    for (int code : companies)
        list << QString::number(code);
    command(c, "BEGIN TRANSACTION READ ONLY");
    try {
        commandWith(c, "SELECT set_config('zentar.empresas', $1, true)", list.join(',').toUtf8());
        command(c, QByteArray("SET LOCAL statement_timeout = ")
                       .append(QByteArray::number(std::max(1, limits.timeoutMs)))
                       .constData());
        command(c, "SET LOCAL search_path = zentar");
        command(c, QByteArray("SET LOCAL ROLE ").append(quotedIdentifier(clientRole)).constData());

        std::vector<QByteArray> texts;
        std::vector<const char*> pointers;
        texts.reserve(size_t(values.size()));
        for (const QVariant& v : values) {
            if (v.isNull()) {
                texts.emplace_back();
                pointers.push_back(nullptr);
            } else {
                texts.push_back(v.toString().toUtf8());
                pointers.push_back(texts.back().constData());
            }
        }
        Result r(PQexecParams(c, sql.toUtf8().constData(), int(pointers.size()), nullptr,
                              pointers.data(), nullptr, nullptr, 0));
        if (PQresultStatus(r.get()) != PGRES_TUPLES_OK) {
            const QString why = errorOf(c, r.get());
            throw EDatabaseError(
                PQresultStatus(r.get()) == PGRES_COMMAND_OK
                    ? QStringLiteral("La consulta debe ser una sola sentencia SELECT.")
                    : QStringLiteral("PostgreSQL: %1").arg(why));
        }
        const int rows = PQntuples(r.get());
        if (rows > limits.maxRows)
            throw EDatabaseError(
                QStringLiteral("La consulta excede el máximo de %1 filas.").arg(limits.maxRows));
        PgRows out;
        const int cols = PQnfields(r.get());
        for (int j = 0; j < cols; ++j)
            out.columns << QString::fromUtf8(PQfname(r.get(), j));
        out.rows.reserve(rows);
        for (int i = 0; i < rows; ++i) {
            QVariantList row;
            row.reserve(cols);
            for (int j = 0; j < cols; ++j)
                row << (PQgetisnull(r.get(), i, j)
                            ? QVariant()
                            : QVariant(QString::fromUtf8(PQgetvalue(r.get(), i, j),
                                                         PQgetlength(r.get(), i, j))));
            out.rows << row;
        }
        command(c, "ROLLBACK");
        return out;
    } catch (...) {
        Result end(PQexec(c, "ROLLBACK"));
        throw;
    }
}
