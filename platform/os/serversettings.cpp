// Reading a setting of the application server from the root's file, else the system's.
#include "platform/os/serversettings.h"

#include "platform/os/installroot.h"

// Answers each setting from one of two ini files: holder() picks the file for a key and the
// readers pass their arguments on to it, so one section can draw on both.
QString ServerSettings::systemFile()
{
    // Set but empty, or only spaces, gives an empty path, which holder() and FileNames() take as
    // no system file.
    if (qEnvironmentVariableIsSet("ZENTAR_APPSERVER_INI"))
        return qEnvironmentVariable("ZENTAR_APPSERVER_INI").trimmed();
    return QStringLiteral("/etc/zentar/appserver.ini");
}

QString ServerSettings::rootFile()
{
    return ZentarPath(QStringLiteral("Version/AppServer.ini"));
}

ServerSettings::ServerSettings() : ServerSettings(rootFile(), systemFile()) {}

ServerSettings::ServerSettings(const QString& rootFile, const QString& systemFile)
    : root_(rootFile), system_(systemFile)
{
}

const TIniFile& ServerSettings::holder(const QString& section, const QString& key) const
{
    // Presence decides, not content: a key the root's file has wins whatever its value, and one in
    // neither file goes to system_, whose reader gets def.
    if (system_.FileName().isEmpty() || root_.ValueExists(section, key))
        return root_;
    return system_;
}

QString ServerSettings::ReadString(const QString& section, const QString& key,
                                   const QString& def) const
{
    return holder(section, key).ReadString(section, key, def);
}

int ServerSettings::ReadInteger(const QString& section, const QString& key, int def) const
{
    return holder(section, key).ReadInteger(section, key, def);
}

bool ServerSettings::ValueExists(const QString& section, const QString& key) const
{
    return holder(section, key).ValueExists(section, key);
}

QStringList ServerSettings::FileNames() const
{
    QStringList out{root_.FileName()};
    if (!system_.FileName().isEmpty())
        out << system_.FileName();
    return out;
}
