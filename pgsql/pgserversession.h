// A session of the application server over PostgreSQL: its own connection of the server's role
// (search path: the data schema, then "sv"), the server's statements on it through
// ServerDatabase, and the providers through PgProviderEngine as the client role. Made and used
// on one thread, as every Qt SQL connection.
#pragma once

#include "appserver/appserversession.h"
#include "pgsql/pgschema.h"
#include "pgsql/pgsettings.h"

#include <memory>

class ServerDatabase;

class PgServerSession
{
public:
    // Raises EDatabaseError naming the server when PostgreSQL cannot be reached or its schema
    // is not this server's.
    static std::unique_ptr<AppServerSession> open(const AppServerConfig& config,
                                                  const PgSettings& settings,
                                                  const PgSchema::Roles& roles = {});
    // The server's own connection alone (what zentar-admin works on), under the given Qt SQL
    // connection name; the same refusals.
    static std::unique_ptr<ServerDatabase> openDatabase(const QString& connectionName,
                                                        const PgSettings& settings,
                                                        const PgSchema::Roles& roles = {});
};
