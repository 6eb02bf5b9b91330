// The session's checks of the login and of a company.
#include "appserver/sessionstate.h"

#include "appserver/callargs.h"
#include "platform/core/exceptions.h"

// The checks build on each other: the company check first runs the served check, which first runs
// the login check, so the earliest unmet condition decides the message. Each one returns silently
// when its condition holds and raises Exception otherwise, leaving the session unchanged.
void SessionState::requireLogin() const
{
    if (!loggedIn)
        throw Exception("No hay una sesión iniciada en el servidor de aplicaciones.");
}

void SessionState::requireServed() const
{
    requireLogin();
    if (!served)
        throw Exception(QString("El usuario %1 no tiene permiso para el programa %2 en la empresa "
                                "%3; la sesión solo admite su cierre.")
                            .arg(user, program)
                            .arg(company));
}

// The parameter hides the member of the same name, so the company given at login plays no part
// here.
void SessionState::requirePermitted(const Variant& company) const
{
    requireServed();
    int code = 0;
    try {
        code = CallArgs::firstValue(company).toInteger();
    } catch (const EConvertError&) {
        throw Exception(QString("El código de empresa '%1' no es válido.")
                            .arg(VarToStr(CallArgs::firstValue(company))));
    }
    if (!permitted.contains(code))
        throw Exception(
            QString("La empresa %1 no está autorizada para el usuario %2.").arg(code).arg(user));
}
