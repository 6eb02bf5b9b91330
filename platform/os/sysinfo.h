// Facts about the machine and the session: the user's login name, the computer name and the
// host's IPv4 addresses. Each one can be replaced by a fixed answer for tests and batch runs.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// The login name of the user running the process ($USER, else the password database).
QString UserName();
// The computer name (the host name without the domain part), upper-case as the suite shows it.
QString ComputerName();
// True when name is this computer: empty, "localhost", "127.0.0.1" or the computer name,
// compared without case.
bool IsThisComputer(const QString& name);
// The host's IPv4 addresses in dotted form, loopback last.
QStringList HostIPv4Addresses();

// Replaces a fact with a fixed answer; an empty function restores the real one.
void SetUserNameHook(std::function<QString()> hook);
void SetComputerNameHook(std::function<QString()> hook);
void SetHostAddressesHook(std::function<QStringList()> hook);
