// Opening a session of the application server on PostgreSQL.
#include "pgsql/pgserversession.h"

#include "appserver/serverdatabase.h"
#include "pgsql/pgproviderengine.h"
#include "platform/core/exceptions.h"

#include <QAtomicInt>
#include <QSqlError>
#include <QSqlQuery>

namespace {
// Atomic because sessions may be opened on several threads at once. Relaxed order is enough: only
// the uniqueness of each number matters, and no other data is published through it.
QAtomicInt connectionCounter;

// Makes a PostgreSQL identifier that can be joined into a statement, since SET takes no bound
// parameters: a"b becomes "a""b". The quotes also keep capitals, which PostgreSQL would otherwise
// fold to lower case.
QString quoted(const QString& name)
{
    QString q = name;
    q.replace('"', QLatin1String("\"\""));
    return '"' + q + '"';
}
} // namespace

std::unique_ptr<ServerDatabase> PgServerSession::openDatabase(const QString& name,
                                                              const PgSettings& settings,
                                                              const PgSchema::Roles& roles)
{
    const QString searchPath = quoted(roles.dataSchema()) + QStringLiteral(", sv");
    {
        // The inner block ends the lives of q and db before the connection is handed over by name,
        // so no handle of this function outlives it.
        QSqlDatabase db = settings.open(name);
        QSqlQuery q(db);
        if (!q.exec(QStringLiteral("SET search_path = %1").arg(searchPath))) {
            // Copied before q is reset below, which would lose the error. The text can be empty,
            // hence the substitute message.
            QString why = q.lastError().text().trimmed();
            if (why.isEmpty())
                why = QStringLiteral("PostgreSQL cerró la conexión");
            // Order matters: the query goes first, then the handle, then the registration. Qt
            // warns that a connection is still in use, and leaves its queries unusable, when
            // removeDatabase runs while either is alive.
            q = QSqlQuery();
            db.close();
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(name);
            throw EDatabaseError(QStringLiteral("No fue posible preparar la conexión con "
                                                "PostgreSQL (%1): %2")
                                     .arg(settings.describe(), why));
        }
    }
    // From here the connection belongs to the server database, which removes it.
    return ServerDatabase::overPostgreSql(name, settings.database,
                                          settings.host.isEmpty() || settings.host.startsWith('/')
                                              ? QStringLiteral("localhost")
                                              : settings.host);
}

std::unique_ptr<AppServerSession> PgServerSession::open(const AppServerConfig& config,
                                                        const PgSettings& settings,
                                                        const PgSchema::Roles& roles)
{
    // Qt keeps connections in one registry per process, and adding a name twice replaces the
    // earlier one; the counter gives each session its own, starting at "-0".
    const QString name =
        QStringLiteral("zentar-appserver-pg-%1").arg(connectionCounter.fetchAndAddRelaxed(1));
    const QString searchPath = quoted(roles.dataSchema()) + QStringLiteral(", sv");
    std::unique_ptr<ServerDatabase> db = openDatabase(name, settings, roles);
    db->setLibraryRole(roles.library());
    // The engine gets the same connection name as db, so both work on one connection, and the same
    // search path that openDatabase has set on it.
    auto engine =
        std::make_unique<PgProviderEngine>(name, roles.client(), settings.describe(), searchPath);
    // A copy, so the caller's configuration keeps its own engine value.
    AppServerConfig pg = config;
    pg.engine = QStringLiteral("PG");
    return std::make_unique<AppServerSession>(pg, std::move(db), std::move(engine));
}
