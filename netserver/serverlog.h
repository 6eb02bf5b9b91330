// The network server's log: one line per event on standard error (journald takes it under
// systemd), with the time and the client's address. Request contents, user codes with their
// credentials, and keys never reach it.
#pragma once

#include <QString>

void ServerLog(const QString& line);
