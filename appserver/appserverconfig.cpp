// Reading the application server's settings from the installation.
#include "appserver/appserverconfig.h"

#include "platform/os/installroot.h"
#include "platform/os/serversettings.h"

#include <QDir>
#include <QFileInfo>

QString AppServerConfig::settingsFile()
{
    return ServerSettings::rootFile();
}

QString AppServerConfig::settingsFiles()
{
    // The names are joined with the Spanish "or", so the result is text to show and not a path to
    // open.
    return ServerSettings().FileNames().join(QStringLiteral(" o "));
}

QString AppServerConfig::defaultDatabaseFile()
{
    return ZentarPath("Datos/zentar.db");
}

AppServerConfig AppServerConfig::fromInstallation()
{
    AppServerConfig c;
    const ServerSettings ini;
    QString file = ini.ReadString("BASEDATOS", "Archivo", QString()).trimmed();
    // A value of blanks counts as missing. An absolute "/srv/a/../z.db" becomes "/srv/z.db".
    if (file.isEmpty())
        c.databaseFile = defaultDatabaseFile();
    else if (QDir::isAbsolutePath(file))
        c.databaseFile = QDir::cleanPath(file);
    else
        c.databaseFile = ZentarPath(file);
    QString engine = ini.ReadString("BASEDATOS", "Motor", "SQLITE").trimmed().toUpper();
    // Blanks trim to empty after ReadString's default was passed over, hence the second fallback.
    // Other names pass unchecked; AppServerSession's settings-only constructor refuses them.
    c.engine = engine.isEmpty() ? QString("SQLITE") : engine;
    return c;
}
