// The session's checks of the login and of a company.
#include "appserver/sessionstate.h"

#include "appserver/callargs.h"
#include "platform/core/exceptions.h"

void SessionState::requireLogin() const
{
    if (!loggedIn)
        throw Exception("No hay una sesión iniciada en el servidor de aplicaciones.");
}

void SessionState::requireGranted(const Variant& company) const
{
    int code = 0;
    try {
        code = CallArgs::firstValue(company).toInteger();
    } catch (const EConvertError&) {
        throw Exception(QString("El código de empresa '%1' no es válido.")
                            .arg(VarToStr(CallArgs::firstValue(company))));
    }
    if (!grants.contains(code))
        throw Exception(
            QString("La empresa %1 no está autorizada para el usuario %2.").arg(code).arg(user));
}
