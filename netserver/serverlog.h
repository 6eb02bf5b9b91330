// The network server's log: one line per event, with the time and the client's address, on
// standard error (journald takes it under systemd, or the terminal in the foreground); a server
// that detached from its terminal writes to the system log instead (the journal, identifier
// zentar-appserver). Request contents, user codes with their credentials, passwords and keys
// never reach it.
#pragma once

#include <QString>

void ServerLog(const QString& line);
// From here on the lines go to the system log (syslog, facility daemon).
void ServerLogToSystem();
