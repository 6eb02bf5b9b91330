// What one client session of the application server knows about its user after ProgramLogin,
// and the checks every request makes against it.
#pragma once

#include "platform/core/variant.h"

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
    QString protocol;          // recorded by Set_Appserver
    QString serverName;
    int sessionRow = 0; // SV_SESIO row of the login

    // Raises when no login succeeded on this session.
    void requireLogin() const;
    // Raises when company (a code, or a one-item array holding it) is not granted to the user.
    void requireGranted(const Variant& company) const;
};
