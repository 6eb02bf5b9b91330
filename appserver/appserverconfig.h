// Settings of the application server: where its database lives and which Qt SQL driver opens it.
// The installation keeps them in its settings files (platform/os/serversettings.h: the root's
// Version/AppServer.ini over /etc/zentar/appserver.ini), section "BASEDATOS":
//   Archivo = database file (relative paths are under the installation root);
//             default <root>/Datos/zentar.db
//   Motor   = "SQLITE" (the embedded default; the only engine served in-process) or "PG"
//             (served by zentar-appserver; where the database is: section "POSTGRESQL",
//             pgsql/pgsettings.h)
// Nothing here is secret: the embedded database needs no password.
#pragma once

#include <QString>

struct AppServerConfig
{
    QString databaseFile;            // absolute path of the SQLite file
    QString engine = "SQLITE";       // engine kind answered in the login result
    QString serverVersion = "1.0.0"; // answered in the login result

    // Reads the installation's settings files (defaults when a file or a key is missing).
    static AppServerConfig fromInstallation();
    // The root's own settings file, and both files as a message names them.
    static QString settingsFile();
    static QString settingsFiles();
    static QString defaultDatabaseFile();
};
