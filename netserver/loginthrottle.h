// Growing delays for failed logins by client address: the first few failures of an address
// cost nothing, each one after that doubles the wait before the address's next login is
// answered (up to a ceiling), and an address with no failure for the window starts again. Only
// the address that guesses waits; users logging in from elsewhere are never slowed. Shared by
// every session of the server.
#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QMutex>
#include <QString>

class LoginThrottle
{
public:
    struct Rules
    {
        int freeFailures = 5;
        int firstDelayMs = 250;
        int maxDelayMs = 8000;
        int windowSeconds = 900;
    };

    LoginThrottle();
    explicit LoginThrottle(const Rules& rules);

    // How long a login from the address waits before it is served.
    int delayMs(const QString& address);
    // Records a refused login; returns the address's failures in the window.
    int failed(const QString& address);

private:
    struct Entry
    {
        int failures = 0;
        QElapsedTimer last;
    };
    void expire(Entry& e) const;

    Rules rules_;
    QMutex lock_;
    QHash<QString, Entry> entries_;
};
