// Where the application server finds its PostgreSQL database. The installation keeps it in its
// settings files (platform/os/serversettings.h), section "POSTGRESQL":
//   Servidor  host name, address or Unix socket folder (default the local socket)
//   Puerto    default 5432
//   Base      database (default "zentar")
//   Usuario   the server's login role (default "zentar_servidor")
//   ArchivoClave  a file readable only by its owner holding the role's password; or the
//             variable ZENTAR_PG_CLAVE. Nothing here is a password itself.
// A connection text "host=... port=... user=... dbname=... password=..." (libpq's keywords) is
// read too, for the tests and tools.
#pragma once

#include <QSqlDatabase>
#include <QString>

struct PgSettings
{
    QString host;
    int port = 5432;
    QString database = QStringLiteral("zentar");
    QString user = QStringLiteral("zentar_servidor");
    QString password;

    // Raises Exception when the password file is readable by others or unreadable.
    static PgSettings fromInstallation();
    static PgSettings fromConnectionText(const QString& text);

    // Opens a QPSQL connection under the given name; raises EDatabaseError naming the server.
    QSqlDatabase open(const QString& connectionName) const;
    // host:port/database for messages (never the password).
    QString describe() const;
};
