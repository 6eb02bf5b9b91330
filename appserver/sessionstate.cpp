// The session's checks of the login and of a company.
#include "appserver/sessionstate.h"

#include "appserver/callargs.h"
#include "platform/core/exceptions.h"
#include "platform/remote/programlogin.h"

void SessionState::requireLogin() const
{
    if (!loggedIn)
        throw Exception(ended.isEmpty()
                            ? QString("No hay una sesión iniciada en el servidor de aplicaciones.")
                            : ended);
}

void SessionState::requireServed() const
{
    requireLogin();
    // Nothing but the close notice is served to such a session.
    if (!served)
        throw Exception(LoginProgramRefusal(user, program, company));
}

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
        throw Exception(LoginProgramRefusal(user, program, code));
}
