// The remote methods of the application server, found by name (without case) in one table:
// ProgramLogin and Set_Appserver, served before a login; AsignaEmpresa, ActualizarSalidas,
// EjecutarSQL and GenerarRMT (the general library's log, flag and sequence writes only,
// librarystatements.h), DiviPol, ExistenNotas, LeerNotas, AgregarNota and ExecRemoteFunction
// after it, and only when the user may run the program on the session's company
// (ActualizarSalidas always). Any other name is a named remote function
// (remotefunctionregistry.h), called as the ancestor form does: (data in, out data, out error
// text).
#pragma once

#include "appserver/loginservice.h"
#include "platform/core/variant.h"

#include <QString>
#include <QStringList>

class AppServerSession;
class ServerDatabase;
class SessionState;

class RemoteMethods final
{
public:
    RemoteMethods(AppServerSession& session, ServerDatabase& db, SessionState& state,
                  const AppServerConfig& config);

    // Runs the method; args are the positional arguments, outputs written back in place.
    // Raises Exception with a Spanish message (no such method, no session).
    Variant call(const QString& method, VariantArray& args);
    // Brings the session's grants up to date before a request (LoginService::keepCurrent).
    void keepCurrent() { login_.keepCurrent(state_); }

    // The names of the division codes (country, department, municipality, locality); "NO EXISTE"
    // for a code that is not found, empty for a code 0 below the country.
    QStringList divisionNames(const VariantArray& codes);

private:
    using Method = Variant (RemoteMethods::*)(VariantArray&);
    enum class Access
    {
        BeforeLogin, // the login itself and Set_Appserver
        LoggedIn,    // the close notice: also for a session without the program's permission
        Served       // everything else
    };
    struct Entry
    {
        Method method;
        Access access;
    };
    static const Entry* find(const QString& name);

    Variant programLogin(VariantArray& args);
    Variant setAppserver(VariantArray& args);
    Variant asignaEmpresa(VariantArray& args);
    Variant actualizarSalidas(VariantArray& args);
    Variant ejecutarSQL(VariantArray& args);
    Variant generarRMT(VariantArray& args);
    Variant diviPol(VariantArray& args);
    Variant existenNotas(VariantArray& args);
    Variant leerNotas(VariantArray& args);
    Variant agregarNota(VariantArray& args);
    Variant execRemoteFunction(VariantArray& args);
    Variant namedFunction(const QString& name, VariantArray& args);

    AppServerSession& session_;
    ServerDatabase& db_;
    SessionState& state_;
    LoginService login_;
};
