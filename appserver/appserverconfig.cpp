// Reading the application server's settings from the installation.
#include "appserver/appserverconfig.h"

#include "platform/os/inifile.h"
#include "platform/os/installroot.h"

#include <QDir>
#include <QFileInfo>

// Reads two settings from an ini file under the installation root and fills gaps with defaults, so
// a caller gets a usable database path and engine name from fromInstallation.
QString AppServerConfig::settingsFile()
{
    return ZentarPath("Version/AppServer.ini");
}

QString AppServerConfig::defaultDatabaseFile()
{
    return ZentarPath("Datos/zentar.db");
}

AppServerConfig AppServerConfig::fromInstallation()
{
    AppServerConfig c;
    TIniFile ini(settingsFile());
    QString file = ini.ReadString("BASEDATOS", "Archivo", QString()).trimmed();
    // The value is already trimmed, so one of only blanks counts as missing.
    if (file.isEmpty())
        c.databaseFile = defaultDatabaseFile();
    else if (QDir::isAbsolutePath(file))
        c.databaseFile = QDir::cleanPath(file);
    else
        c.databaseFile = ZentarPath(file);
    QString engine = ini.ReadString("BASEDATOS", "Motor", "SQLITE").trimmed().toUpper();
    // A key holding only blanks also falls back here, while " pg " becomes "PG".
    c.engine = engine.isEmpty() ? QString("SQLITE") : engine;
    return c;
}
