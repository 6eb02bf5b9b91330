// Running a provider's statement on PostgreSQL.
#include "pgsql/pgproviderengine.h"

#include "pgsql/pgclientquery.h"
#include "pgsql/pgmarkers.h"
#include "platform/core/exceptions.h"

#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QVariantList>

#include <algorithm>
#include <libpq-fe.h>
#include <limits>

namespace {

// Reaches the libpq connection inside the Qt driver, without opening it (the false). The driver
// keeps owning the pointer, so it must not be finished here nor kept across a close. Null when
// there is no driver or the handle is of another type.
PGconn* connectionOf(const QString& name)
{
    const QSqlDatabase db = QSqlDatabase::database(name, false);
    const QVariant handle = db.driver() ? db.driver()->handle() : QVariant();
    if (!handle.isValid() ||
        (qstrcmp(handle.typeName(), "PGconn*") != 0 && qstrcmp(handle.typeName(), "pg_conn*") != 0))
        return nullptr;
    // The variant holds the pointer itself, so data() is the address of that pointer.
    return *static_cast<PGconn* const*>(handle.data());
}

// Only for commands that return no rows: a SELECT ends in another status and would count as
// failed. For several commands in one text, PQexec stops at the first error and gives the last
// result.
bool ok(PGconn* c, const QByteArray& sql)
{
    PGresult* r = PQexec(c, sql.constData());
    const bool done = PQresultStatus(r) == PGRES_COMMAND_OK;
    PQclear(r);
    return done;
}

} // namespace

void PgProviderEngine::restoreConnection()
{
    PGconn* c = connectionOf(connectionName_);
    // PQstatus reads libpq's own record without asking the server, so a lost connection shows here
    // only after some call has failed on it.
    if (!c || PQstatus(c) == CONNECTION_OK)
        return;
    // The same connection object opened again, so the driver keeps it; what the driver and the
    // session set when it first opened is set again.
    PQreset(c);
    // The settings are sent only if the reset connected. The search path goes in as it is, so it
    // must already be valid SQL, quoted where needed.
    if (PQstatus(c) != CONNECTION_OK ||
        !ok(c, "SET CLIENT_ENCODING TO 'UNICODE'; SET DATESTYLE TO 'ISO'; SET bytea_output TO "
               "escape; SET search_path = " +
                   searchPath_.toUtf8()))
        throw EDatabaseError(QString("El servidor de aplicaciones no tiene conexión con "
                                     "PostgreSQL (%1): %2. Intente de nuevo en unos momentos.")
                                 .arg(where_, QString::fromUtf8(PQerrorMessage(c)).trimmed()));
}

QString PgProviderEngine::lostConnection() const
{
    PGconn* c = connectionOf(connectionName_);
    if (!c || PQstatus(c) == CONNECTION_OK)
        return QString();
    return QString("Se perdió la conexión del servidor de aplicaciones con PostgreSQL (%1). La "
                   "próxima acción se conectará de nuevo.")
        .arg(where_);
}

QByteArray PgProviderEngine::run(const QList<int>& companies, const QString& statement,
                                 const ValueOf& valueOf, const Limits& limits)
{
    // values follows the order of names, so values[i] is what $(i+1) stands for, and valueOf is
    // asked once per distinct name.
    const PgPositional positional = ToPgPositional(statement);
    QVariantList values;
    values.reserve(positional.names.size());
    for (const QString& name : positional.names)
        values << valueOf(name);

    QSqlDatabase db = QSqlDatabase::database(connectionName_, false);
    PgClientQuery::Limits pgLimits;
    // Multiplied in 64 bits and then capped: 3,000,000 seconds would be 3,000,000,000 ms, past the
    // 2,147,483,647 an int holds.
    pgLimits.timeoutMs =
        int(std::min<qint64>(qint64(limits.seconds) * 1000, std::numeric_limits<int>::max()));
    // Zero or less means no limit here.
    pgLimits.maxRows = limits.rows > 0 ? limits.rows : std::numeric_limits<qint64>::max() - 1;
    pgLimits.maxBytes = limits.bytes > 0 ? limits.bytes : std::numeric_limits<qint64>::max() / 2;
    qint64 largest = 0;
    QByteArray rows;
    try {
        rows = PgClientQuery::runResultSet(db, clientRole_, companies, positional.sql, values,
                                           pgLimits, &largest);
    } catch (...) {
        // A failed statement may also have met a large row, so the connection is renewed before
        // the error goes on.
        if (largest > kRenewAfterRow)
            renewConnection();
        throw;
    }
    if (largest > kRenewAfterRow)
        renewConnection();
    return rows;
}

void PgProviderEngine::renewConnection()
{
    // libpq keeps the input buffer a row needed until the connection ends: a new connection
    // gives that memory back. The session's login lives in the server, not in the connection.
    QSqlDatabase db = QSqlDatabase::database(connectionName_, false);
    // Closing ends the old PGconn, so the pointer is fetched again after open(). The driver's own
    // open() sets its encoding and date style, which PQreset bypasses; only the search path is
    // left to set.
    db.close();
    PGconn* c = db.open() ? connectionOf(connectionName_) : nullptr;
    if (!c || !ok(c, "SET search_path = " + searchPath_.toUtf8()))
        throw EDatabaseError(QString("El servidor de aplicaciones no tiene conexión con "
                                     "PostgreSQL (%1): %2. Intente de nuevo en unos momentos.")
                                 .arg(where_, c ? QString::fromUtf8(PQerrorMessage(c)).trimmed()
                                                : db.lastError().text()));
}
