// The shape of the remote method ProgramLogin, shared by the server that answers it and the form
// that sends it: the positions of its three arguments, of the 8 items of the request and of the
// 16 items of the result, the result codes, and reading an item that a short array lacks.
//
//   ProgramLogin(request (in), result (out), error text (out)) -> Integer result code
//
// The items travel as a plain Variant array in this order; a position's meaning never changes.
#pragma once

#include "platform/core/variant.h"

#include <QString>

namespace LoginCall {
// Positions of the method's arguments.
enum Arg : int
{
    Request = 0,
    Result = 1,
    Error = 2,
};
inline constexpr int kArgs = 3;

// Result codes: 1 refuses; 2 logs in on condition that the program came through the host menu
// (the hand-off check); any other value logs in.
inline constexpr int kLoggedIn = 0;
inline constexpr int kRefused = 1;
inline constexpr int kNeedsHandOff = 2;
} // namespace LoginCall

namespace LoginRequest {
enum Item : int
{
    DatoSesion = 0,  // passed through from the host
    Usuario = 1,     // user code
    Credencial = 2,  // the host's credential
    TipoUsuario = 3, // user type letter
    Empresa = 4,     // company code, Integer
    Programa = 5,    // program code
    IpLocal = 6,     // the client's first IPv4 address
    Protocolo = 7,   // the host's protocol
};
inline constexpr int kItems = 8;
} // namespace LoginRequest

namespace LoginResult {
enum Item : int
{
    Motor = 0,           // database engine kind
    BaseDatos = 1,       // database name
    ServidorDatos = 2,   // database server
    MensajeBloqueo = 3,  // shown when access is blocked
    Bloqueado = 4,       // Boolean: access is blocked
    Reservado5 = 5,      // Boolean, not read by the client
    TieneEmpresas = 6,   // Boolean: the user may see at least one company
    CodigosEmpresas = 7, // company codes, comma text
    NombresEmpresas = 8, // company names, comma text, same order
    VersionServidor = 9, // server version
    FechaServidor = 10,  // server date
    Permisos = 11,       // permission string
    Reservado12 = 12,    // Integer, not read by the client
    FormatoFecha = 13,   // the session's short date format
    CantHilos = 14,      // SmallInt thread count (optional)
    Traza = 15,          // Boolean trace mode (optional)
};
inline constexpr int kItems = 16;
} // namespace LoginResult

// Whether a login array holds the item at a position (the last two result items are optional).
inline bool LoginHasItem(const Variant& items, int position)
{
    return position >= 0 && position <= items.highBound();
}

// The item at a position of a login array; Empty when the array does not reach it.
inline Variant LoginItem(const Variant& items, int position)
{
    return LoginHasItem(items, position) ? items[position] : Variant();
}

// Why a user may not use the program on a company (the company granted without the program's
// permission, or not granted at all), in the clerk's words. The one wording of that refusal: the
// server answers it to every request of such a session, and the form keeps it as the reason
// its start-up opened no session (which the batch command prints).
inline QString LoginProgramRefusal(const QString& user, const QString& program, int company)
{
    return QStringLiteral("El usuario %1 no tiene permiso para usar el programa %2 en la empresa "
                          "%3. Pida el permiso al administrador de la nómina.")
        .arg(user.trimmed().toUpper(), program.trimmed().toUpper())
        .arg(company);
}
