// The program's login on its application server.
#include "report_form/resultadologin.h"

#include "platform/core/commatext.h"
#include "platform/core/exceptions.h"
#include "platform/core/numberformat.h"
#include "platform/remote/programlogin.h"
#include "platform/remote/sdcomconnection.h"
#include "report_form/sesionmodulo.h"

// Logs the program in with one remote call and keeps the answer for reading by position. Pedir
// packs the session into a request, sends it and turns a refusal into an exception, so an object
// it returns never holds kRefused. The readers build on one another: Lista splits what Texto
// gives, and Texto converts what Item finds.
ResultadoLogin ResultadoLogin::Pedir(SDCOMConnection& conexion, const SesionModulo& s)
{
    VariantArray request(LoginRequest::kItems);
    request[LoginRequest::DatoSesion] = Variant(s.gStDatoSesion);
    request[LoginRequest::Usuario] = Variant(s.gStUsuario);
    request[LoginRequest::Credencial] = Variant(s.gStCredencial);
    request[LoginRequest::TipoUsuario] = Variant(s.gStTipoUsuario);
    request[LoginRequest::Empresa] = Variant::fromInteger(StrToInt(s.gStCodEmpresa));
    request[LoginRequest::Programa] = Variant(s.gStPrograma);
    request[LoginRequest::IpLocal] = Variant(s.gStIpLocal);
    request[LoginRequest::Protocolo] = Variant(s.gStProtocolo);
    VariantArray args(LoginCall::kArgs);
    args[LoginCall::Request] = Variant(std::move(request));
    const Variant result = conexion.AppServerCall(QStringLiteral("ProgramLogin"), args);
    // Reads a missing slot as an empty Variant, so an argument array that came back shorter is not
    // read past its end.
    const auto arg = [&](int i) { return size_t(i) < args.size() ? args[size_t(i)] : Variant(); };
    // An empty result counts as kLoggedIn; codes other than kRefused go on to the caller.
    const int codigo = result.isClear() ? LoginCall::kLoggedIn : result.toInteger();
    if (codigo == LoginCall::kRefused)
        throw Exception(QStringLiteral("Error al iniciar sesión: ") +
                        VarToStr(arg(LoginCall::Error)));
    return ResultadoLogin(codigo, arg(LoginCall::Result));
}

Variant ResultadoLogin::Item(int posicion) const
{
    return LoginItem(items_, posicion);
}

bool ResultadoLogin::Tiene(int posicion) const
{
    return LoginHasItem(items_, posicion);
}

QString ResultadoLogin::Texto(int posicion) const
{
    return VarToStr(Item(posicion));
}

QStringList ResultadoLogin::Lista(int posicion) const
{
    return CommaTextSplit(Texto(posicion));
}
