// Reading the network server's settings from the installation's AppServer.ini.
#include "platform/remote/netsettings.h"

#include "platform/os/installroot.h"
#include "platform/os/serversettings.h"

#include <QDir>

#include <algorithm>

namespace {

const QString kSection = QStringLiteral("RED");

// Missing and blank keys both give def as it stands. A relative value such as "certs/a.crt" goes
// through ZentarPath(); an absolute one is only normalised by cleanPath().
QString pathSetting(const ServerSettings& ini, const char* key, const QString& def)
{
    const QString v = ini.ReadString(kSection, QString::fromLatin1(key), QString()).trimmed();
    if (v.isEmpty())
        return def;
    return QDir::isAbsolutePath(v) ? QDir::cleanPath(v) : ZentarPath(v);
}

// Text that is not a whole number, zero and negative values give def, so 0 does not switch a limit
// off. Larger values are capped at the largest count a frame header can state: 5000000000 becomes
// 4294967295.
std::int64_t sizeSetting(const ServerSettings& ini, const char* key, std::int64_t def)
{
    bool ok = false;
    const std::int64_t v =
        ini.ReadString(kSection, QString::fromLatin1(key), QString()).trimmed().toLongLong(&ok);
    return ok && v > 0 ? std::min<std::int64_t>(v, 0xFFFFFFFFLL) : def;
}

// Zero and negative values give def, so the result is positive as long as def is.
int countSetting(const ServerSettings& ini, const char* key, int def)
{
    const int v = ini.ReadInteger(kSection, QString::fromLatin1(key), def);
    return v > 0 ? v : def;
}

} // namespace

QString NetSettings::defaultCertificateFile()
{
    return ZentarPath("Version/zentar-appserver.crt");
}

QString NetSettings::defaultKeyFile()
{
    return ZentarPath("Version/zentar-appserver.key");
}

NetSettings NetSettings::fromInstallation()
{
    return fromSettings(ServerSettings());
}

NetSettings NetSettings::fromFile(const QString& iniFile)
{
    return fromSettings(ServerSettings(iniFile, QString()));
}

NetSettings NetSettings::fromSettings(const ServerSettings& ini)
{
    // Starts from the defaults in the struct; the reads below leave a member at its default when
    // its key is missing or unusable.
    NetSettings s;
    const QString address = ini.ReadString(kSection, "Direccion", QString()).trimmed();
    if (!address.isEmpty())
        s.address = address;
    const int port = ini.ReadInteger(kSection, "Puerto", s.port);
    // The range is checked on the int, before narrowing: 65536 cast to 16 bits would become 0. A
    // port outside it keeps the default.
    if (port >= 0 && port <= 65535) // 0: any free port (tests; the log names it)
        s.port = std::uint16_t(port);
    // Asked of the raw key, because pathSetting() replaces a blank value by the default path and
    // the difference is then gone.
    s.certificateNamed = !ini.ReadString(kSection, "Certificado", QString()).trimmed().isEmpty();
    s.certificateFile = pathSetting(ini, "Certificado", defaultCertificateFile());
    s.keyFile = pathSetting(ini, "Clave", defaultKeyFile());
    s.trustFile = pathSetting(ini, "Confianza", defaultCertificateFile());
    s.maxRequest = sizeSetting(ini, "TramaMaxima", s.maxRequest);
    s.maxResponse = sizeSetting(ini, "RespuestaMaxima", s.maxResponse);
    s.idleSeconds = countSetting(ini, "SegundosInactividad", s.idleSeconds);
    s.connectSeconds = countSetting(ini, "SegundosConexion", s.connectSeconds);
    s.loginSeconds = countSetting(ini, "SegundosIngreso", s.loginSeconds);
    s.answerSeconds = countSetting(ini, "SegundosEspera", s.answerSeconds);
    s.maxSessions = countSetting(ini, "MaxSesiones", s.maxSessions);
    s.maxPerAddress = countSetting(ini, "MaxConexionesDireccion", s.maxPerAddress);
    return s;
}
