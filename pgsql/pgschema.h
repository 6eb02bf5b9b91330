// The application server's database on PostgreSQL: the same numbered schema scripts as on
// SQLite (their "{IF PG}" sections kept), applied in order under a version table, and the
// isolation that makes the database the boundary:
//   roles     <p>_duenio (owns every table, logs in never), <p>_servidor (the server's login),
//             <p>_cliente (what client texts run as: SELECT on the data, nothing else),
//             <p>_biblioteca (the library's direct connection, and the server's writes of the
//             library for its clients, which it takes with SET LOCAL ROLE: its log, flag and
//             sequence tables only); p is the prefix, "zentar" by default
//   schemas   <p> holds the suite's tables; sv holds the server's own (SV_*), on which the
//             client role has no privilege at all
//   rows      every table with a COD_EMPR column has row-level security, forced (the owner too):
//             the client and library roles see company 0 and the companies listed in the
//             transaction's setting zentar.empresas, nothing when it is unset; the server role
//             sees all (its own statements are fixed texts)
//   functions set_config, the advisory locks, pg_sleep, large objects, notifications, signals
//             to other sessions and the functions that run a text of their own are not
//             executable by the public: a client text can neither change its companies or its
//             role nor take a lock or wait; the server role keeps set_config and the
//             transaction's advisory lock, the library role set_config
//   settings  the server role may set log_min_messages and temp_file_limit in its own
//             transactions (PgClientQuery reads a text's query tree off the log and bounds its
//             temporary files)
// Installing needs PostgreSQL 15 or later and a superuser once; running it again brings an
// existing database up to date.
#pragma once

#include <QSqlDatabase>
#include <QString>

class PgSchema
{
public:
    struct Roles
    {
        QString prefix = QStringLiteral("zentar");
        QString serverPassword;  // empty: the role has no password (local trust, tests)
        QString libraryPassword; // the same for the library's role
        QString owner() const { return prefix + QStringLiteral("_duenio"); }
        QString server() const { return prefix + QStringLiteral("_servidor"); }
        QString client() const { return prefix + QStringLiteral("_cliente"); }
        QString library() const { return prefix + QStringLiteral("_biblioteca"); }
        QString dataSchema() const { return prefix; }
    };

    // Creates or upgrades everything on the admin connection's database. Raises EDatabaseError
    // naming the step that failed; each schema version is one transaction.
    static void install(QSqlDatabase& admin, const Roles& roles);
    // The recorded schema version (0 when none).
    static int version(QSqlDatabase& db);
};
