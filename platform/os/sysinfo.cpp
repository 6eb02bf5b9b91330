// Asks the operating system for the user, computer and address facts.
#include "platform/os/sysinfo.h"

#include <QHostAddress>
#include <QNetworkInterface>
#include <QSysInfo>

#include <pwd.h>
#include <unistd.h>

namespace {
// The hook is a static inside the function, so it is built on first use and can be set from
// another file's static initialisation. The two functions below work the same way.
std::function<QString()>& userHook()
{
    static std::function<QString()> h;
    return h;
}
std::function<QString()>& computerHook()
{
    static std::function<QString()> h;
    return h;
}
std::function<QStringList()>& addressHook()
{
    static std::function<QStringList()> h;
    return h;
}
} // namespace

QString UserName()
{
    // An empty function tests as false, which is how clearing the hook brings back the real
    // answer.
    if (userHook())
        return userHook()();
    const QString env = qEnvironmentVariable("USER");
    if (!env.isEmpty())
        return env;
    // The returned record belongs to the C library and a later call may overwrite it, so the name
    // is copied at once. A user id without an entry gives an empty name.
    if (const passwd* pw = getpwuid(geteuid()))
        return QString::fromLocal8Bit(pw->pw_name);
    return QString();
}

QString ComputerName()
{
    if (computerHook())
        return computerHook()();
    QString name = QSysInfo::machineHostName();
    // "nomina.local" becomes "NOMINA"; a name that begins with a dot is left whole.
    const qsizetype dot = name.indexOf('.');
    if (dot > 0)
        name.truncate(dot);
    return name.toUpper();
}

bool IsThisComputer(const QString& name)
{
    const QString n = name.trimmed();
    // The short name follows the computer name hook, while the full host name with its domain is
    // compared as the system reports it.
    return n.isEmpty() || n.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 ||
           n == QLatin1String("127.0.0.1") || n.compare(ComputerName(), Qt::CaseInsensitive) == 0 ||
           n.compare(QSysInfo::machineHostName(), Qt::CaseInsensitive) == 0;
}

QStringList HostIPv4Addresses()
{
    if (addressHook())
        return addressHook()();
    // Two lists keep the system's order within each group while moving loopback to the end.
    QStringList outer, loop;
    for (const QHostAddress& a : QNetworkInterface::allAddresses()) {
        if (a.protocol() != QAbstractSocket::IPv4Protocol)
            continue;
        (a.isLoopback() ? loop : outer) << a.toString();
    }
    return outer + loop;
}

void SetUserNameHook(std::function<QString()> hook)
{
    userHook() = std::move(hook);
}
void SetComputerNameHook(std::function<QString()> hook)
{
    computerHook() = std::move(hook);
}
void SetHostAddressesHook(std::function<QStringList()> hook)
{
    addressHook() = std::move(hook);
}
