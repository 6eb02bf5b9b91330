// What one client session of the application server knows about its user after ProgramLogin,
// and the checks every request makes against it.
#pragma once

#include "platform/core/variant.h"

#include <QList>
#include <QMap>
#include <QString>

#include <cstdint>

class SessionState final
{
public:
    bool loggedIn = false;
    QString user;     // trimmed, upper case
    QString userType; // type letter of the current company's grant
    QString program;  // trimmed, upper case
    std::int16_t company = 0;
    QMap<int, QString> grants; // company code -> type letter
    QList<int> permitted;      // granted companies where the user may run the program
    // The user may run the program on the company the login asked for; otherwise the session
    // serves nothing but its close notice.
    bool served = false;
    QString protocol; // recorded by Set_Appserver
    QString serverName;
    QString peerAddress;         // the client's address as the transport sees it (empty in-process)
    int sessionRow = 0;          // SV_SESIO row of the login
    qint64 grantsGeneration = 0; // of users, grants and permissions when they were last read
    QString ended;               // why the server ended the session, if it did

    // Raises when no login succeeded on this session (or the server ended it: then saying why).
    void requireLogin() const;
    // Raises unless the session serves requests (logged in with the program's permission).
    void requireServed() const;
    // Raises unless the session serves requests and company (a code, or a one-item array
    // holding it) is one where the user may run the program.
    void requirePermitted(const Variant& company) const;
};
