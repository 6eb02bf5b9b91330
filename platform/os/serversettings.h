// The application server's settings files. A system installation keeps them in
// /etc/zentar/appserver.ini (or the file that ZENTAR_APPSERVER_INI names; set and empty, none),
// and an installation root may keep its own Version/AppServer.ini: a key written there
// overrides the same key of the system file, one by one, so a per-user root says only what it
// changes. Relative paths in either are under the installation root. The sections and keys are
// those of appserver/appserverconfig.h, platform/remote/netsettings.h and pgsql/pgsettings.h;
// packaging/appserver.ini lists them all with their defaults. Nothing in them is secret.
#pragma once

#include "platform/os/inifile.h"

#include <QString>
#include <QStringList>

class ServerSettings final
{
public:
    // The installation's: rootFile() over systemFile().
    ServerSettings();
    // The given files (an empty systemFile: the root's file alone).
    ServerSettings(const QString& rootFile, const QString& systemFile);

    static QString systemFile();
    static QString rootFile();

    QString ReadString(const QString& section, const QString& key, const QString& def) const;
    int ReadInteger(const QString& section, const QString& key, int def) const;
    bool ValueExists(const QString& section, const QString& key) const;
    // The files read, the root's first, as they are named (for messages).
    QStringList FileNames() const;

private:
    const TIniFile& holder(const QString& section, const QString& key) const;

    TIniFile root_;
    TIniFile system_;
};
