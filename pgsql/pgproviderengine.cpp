// Running a provider's statement on PostgreSQL.
#include "pgsql/pgproviderengine.h"

#include "pgsql/pgclientquery.h"
#include "pgsql/pgmarkers.h"
#include "platform/core/exceptions.h"

#include <QSqlDatabase>
#include <QVariantList>

#include <algorithm>
#include <limits>

QByteArray PgProviderEngine::run(const QList<int>& companies, const QString& statement,
                                 const ValueOf& valueOf, const Limits& limits)
{
    const PgPositional positional = ToPgPositional(statement);
    QVariantList values;
    values.reserve(positional.names.size());
    for (const QString& name : positional.names)
        values << valueOf(name);

    QSqlDatabase db = QSqlDatabase::database(connectionName_, false);
    PgClientQuery::Limits pgLimits;
    pgLimits.timeoutMs =
        int(std::min<qint64>(qint64(limits.seconds) * 1000, std::numeric_limits<int>::max()));
    pgLimits.maxRows =
        int(std::min<qint64>(limits.rows > 0 ? limits.rows : std::numeric_limits<int>::max(),
                             std::numeric_limits<int>::max()));
    const QByteArray rows =
        PgClientQuery::runResultSet(db, clientRole_, companies, positional.sql, values, pgLimits);
    if (limits.bytes > 0 && rows.size() > limits.bytes)
        throw EOutOfResources(QString("La respuesta de la consulta supera %1 MB, el máximo del "
                                      "servidor de aplicaciones (MEGAS_RESPUESTA).")
                                  .arg(limits.bytes / (1024 * 1024)));
    return rows;
}
