// One client session of the application server: the object the module's connection reaches.
// It answers the two requests of the connection (see platform/remote/endpoint.h):
//   Open: a provider, an optional statement text and typed named parameters -> all rows;
//   Call: a remote method by name with positional arguments, some of them outputs.
//
// Session state (user, user type, company, program, granted companies) lives here and is
// checked on every request: before a successful ProgramLogin only ProgramLogin and
// Set_Appserver are served; a client statement text runs only as one read-only SELECT with its
// parameters bound; a company parameter or company argument outside the user's grants is
// refused. Errors come back as [false, message, kind] in Spanish, never as a crash.
//
// Remote methods: ProgramLogin, Set_Appserver, AsignaEmpresa, ActualizarSalidas, EjecutarSQL,
// DiviPol, ExistenNotas, LeerNotas, AgregarNota, ExecRemoteFunction; any other name is one of
// the named remote functions (FechaServidor, DiviPol or one registered), called directly with
// (data in, out data, out error text) as the ancestor form does.
#pragma once

#include "appserver/appserverconfig.h"
#include "platform/core/variant.h"
#include "platform/remote/endpoint.h"

#include <QMap>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

class ServerDatabase;

struct SessionState
{
    bool loggedIn = false;
    QString user;     // trimmed, upper case
    QString userType; // type letter of the current company's grant
    QString program;  // trimmed, upper case
    std::int16_t company = 0;
    QMap<int, QString> grants; // company code -> type letter
    QString protocol;          // recorded by Set_Appserver
    QString serverName;
    int sessionRow = 0; // SV_SESIO row of the login
};

class AppServerSession final : public ServerEndpoint
{
public:
    explicit AppServerSession(const AppServerConfig& config);
    ~AppServerSession() override;

    QByteArray handle(const QByteArray& request) override;
    // The same without the serialisation: request and response as Variants.
    Variant dispatch(const Variant& request);

    const SessionState& state() const { return state_; }
    ServerDatabase& database() { return *db_; }

    // Named functions served through ExecRemoteFunction: (session, data in, data out, error
    // text) -> result (0 success).
    using RemoteFunction =
        std::function<int(AppServerSession&, const Variant&, Variant&, QString&)>;
    static void registerRemoteFunction(const QString& name, RemoteFunction fn);

    // The names of the division codes (country, department, municipality, locality); "NO EXISTE"
    // for a code that is not found, empty for a code 0 below the country.
    QStringList divisionNames(const VariantArray& codes);

private:
    QByteArray openProvider(const QString& provider, const QString& commandText,
                            const Variant& params);
    Variant call(const QString& method, VariantArray& args);

    Variant programLogin(VariantArray& args);
    Variant asignaEmpresa(VariantArray& args);
    Variant actualizarSalidas(VariantArray& args);
    Variant ejecutarSQL(VariantArray& args);
    Variant diviPol(VariantArray& args);
    Variant existenNotas(VariantArray& args);
    Variant leerNotas(VariantArray& args);
    Variant agregarNota(VariantArray& args);
    Variant execRemoteFunction(VariantArray& args);
    // A named remote function (built in or registered); known is false when none has the name.
    int runRemoteFunction(const QString& name, const Variant& in, Variant& out, QString& error,
                          bool* known);

    void requireLogin() const;
    void requireGranted(const Variant& company) const;
    int nextNumber(const QString& table, const QString& column);

    AppServerConfig config_;
    std::unique_ptr<ServerDatabase> db_;
    SessionState state_;
};
