// The login of a session and its lock after repeated failures.
#include "appserver/loginservice.h"

#include "appserver/callargs.h"
#include "appserver/loginlock.h"
#include "appserver/passwordhash.h"
#include "appserver/serverdatabase.h"
#include "appserver/sessionstate.h"
#include "appserver/sqlvalues.h"
#include "platform/core/commatext.h"
#include "platform/os/sysinfo.h"
#include "platform/remote/programlogin.h"

#include <QDate>
#include <QSqlQuery>

#include <algorithm>
#include <utility>

namespace {

// The hash an unknown user is checked against, so that the answer takes the time of a real
// check: the form and iteration count of a stored hash, with a salt and a digest of random bytes
// that no password gives. Written out rather than made at the first login, which would cost a
// full derivation at every server's start.
constexpr char kHashSinUsuario[] = "pbkdf2-sha256$120000$ZEMJxiXSEh/y/hxNcJh8hA==$"
                                   "L8I4ay4mrFy6ZrGFwDwKG38PRaffKkhNeSsWeFSqCOo=";
static_assert(PasswordHash::kDefaultIterations == 120000,
              "the unknown user's hash takes the iterations of a stored one");
// One answer for an unknown user, a wrong credential and a lock, so that none tells which.
const char* const kBadCredential = "Usuario o contraseña no válidos. Tras varios intentos "
                                   "fallidos el acceso queda bloqueado temporalmente.";

// The companies granted to a user (its type letter on each) and those where it may run the
// program (every program for type A, else the program's permission row saying "S"), with their
// names as the login offers them.
struct Grants
{
    QMap<int, QString> types;
    QList<int> permitted;
    QStringList codes, names;
};

Grants readGrants(ServerDatabase& db, const QString& storedUser, const QString& program)
{
    Grants out;
    QSqlQuery g = db.exec("SELECT G.COD_EMPR, G.TIP_USUA, E.NOM_EMPR, P.IND_PERM FROM SV_USEMP "
                          "G JOIN GN_EMPRE E ON E.COD_EMPR = G.COD_EMPR LEFT JOIN SV_USPRO P "
                          "ON P.COD_USUA = G.COD_USUA AND P.COD_EMPR = G.COD_EMPR AND "
                          "UPPER(TRIM(P.COD_PROG)) = ? WHERE G.COD_USUA = ? ORDER BY "
                          "G.COD_EMPR",
                          {program, storedUser});
    while (g.next()) {
        const int code = g.value(0).toInt();
        const QString type = g.value(1).toString().trimmed().toUpper();
        out.types.insert(code, type);
        if (type != "A" && g.value(3).toString().trimmed().toUpper() != "S")
            continue;
        out.permitted << code;
        out.codes << QString::number(code);
        out.names << g.value(2).toString().trimmed();
    }
    return out;
}
} // namespace

void LoginService::keepCurrent(SessionState& state)
{
    if (!state.loggedIn)
        return;
    const qint64 generation = db_.grantsGeneration();
    if (generation == state.grantsGeneration)
        return;
    QSqlQuery u = db_.exec("SELECT COD_USUA, IND_ACTI, IND_BLOQ FROM SV_USUAR WHERE "
                           "UPPER(COD_USUA) = ?",
                           {state.user});
    const bool found = u.next();
    const QString storedUser = found ? u.value(0).toString() : QString();
    const bool active = found && u.value(1).toString().trimmed().toUpper() == "S";
    const bool blocked = found && u.value(2).toString().trimmed().toUpper() == "S";
    u.finish();
    if (!found || !active || blocked) {
        // The session ends as ActualizarSalidas ends it; its next requests say why.
        state.ended = QString("La sesión terminó: el usuario %1 %2.")
                          .arg(state.user, !found    ? QStringLiteral("ya no existe")
                                           : blocked ? QStringLiteral("está bloqueado")
                                                     : QStringLiteral("está inactivo"));
        state.loggedIn = false;
        state.served = false;
        state.grants.clear();
        state.permitted.clear();
        db_.write("UPDATE SV_SESIO SET FEC_SALI = ? WHERE RMT_SESI = ? AND FEC_SALI IS NULL",
                  {SqlDateText(Now()), state.sessionRow});
        return;
    }
    const Grants g = readGrants(db_, storedUser, state.program);
    state.grants = g.types;
    state.permitted = g.permitted;
    state.served = g.permitted.contains(state.company);
    state.userType = g.types.value(state.company);
    state.grantsGeneration = generation;
}

void LoginService::takeBack(const QString& user) noexcept
{
    try {
        lock_.abandon(user);
    } catch (...) {
        unfinished_ = user;
    }
}

Variant LoginService::programLogin(VariantArray& args, SessionState& state)
{
    if (!unfinished_.isEmpty())
        takeBack(std::exchange(unfinished_, QString()));
    args.resize(std::max<size_t>(args.size(), LoginCall::kArgs));
    args[LoginCall::Result] = Variant(VariantArray{});
    args[LoginCall::Error] = CallArgs::text(QString());
    {
        // A new login ends whatever the connection had; only Set_Appserver's record stays.
        SessionState fresh;
        fresh.protocol = state.protocol;
        fresh.serverName = state.serverName;
        fresh.peerAddress = state.peerAddress;
        state = fresh;
    }

    auto fail = [&](const QString& message) {
        args[LoginCall::Error] = CallArgs::text(message);
        return Variant::fromInteger(LoginCall::kRefused);
    };

    // The answer carries every argument back: the request goes back without its credential.
    const Variant request = args[LoginCall::Request];
    if (request.isArray() && request.count() > LoginRequest::Credencial) {
        VariantArray blanked = request.items();
        blanked[LoginRequest::Credencial] = CallArgs::text(QString());
        args[LoginCall::Request] = Variant(std::move(blanked));
    }
    if (!request.isArray() || request.count() < LoginRequest::kItems)
        return fail("La solicitud de inicio de sesión no es válida.");
    const QString user = CallArgs::upperTrim(request[LoginRequest::Usuario]);
    const QString credential = VarToStr(request[LoginRequest::Credencial]);
    const QString program = CallArgs::upperTrim(request[LoginRequest::Programa]);
    const QString address = VarToStr(request[LoginRequest::IpLocal]);
    int requested = 0;
    try {
        requested = request[LoginRequest::Empresa].toInteger();
    } catch (const EConvertError&) {
        return fail("El código de empresa de la solicitud de inicio de sesión no es válido.");
    }
    // A NUL ends a text in C and pads a key in HMAC: "clave" and "clave\0" would hash the same.
    // Such a name or credential is a wrong one, checked and answered as any other.
    const bool usable = !user.contains(QChar(0)) && !credential.contains(QChar(0));

    // Counted before the credential is checked; a locked user or address, an unknown user and a
    // wrong credential all take one hash check, the same reads and writes of the lock, and get
    // one answer.
    const QString clientAddress = state.peerAddress.isEmpty() ? address : state.peerAddress;
    const bool admitted = lock_.admit(user, clientAddress);
    // Until its end is written, an error (the database lost) takes the attempt back.
    struct UnderWay
    {
        LoginService* service;
        const QString& user;
        bool open;
        ~UnderWay()
        {
            if (open)
                service->takeBack(user);
        }
    } underWay{this, user, true};
    QSqlQuery u = db_.exec("SELECT COD_USUA, HAS_CLAV, IND_ACTI, IND_BLOQ, MEN_BLOQ FROM SV_USUAR "
                           "WHERE UPPER(COD_USUA) = ?",
                           {user});
    const bool known = !user.isEmpty() && u.next();
    const QString hash = known ? u.value(1).toString() : QString::fromLatin1(kHashSinUsuario);
    const QString storedUser = known ? u.value(0).toString() : QString();
    const bool active = known && u.value(2).toString().trimmed().toUpper() == "S";
    const bool blocked = known && u.value(3).toString().trimmed().toUpper() == "S";
    const QString blockMessage = known ? u.value(4).toString() : QString();
    // No read stays open while the lock writes (a write would have to wait for it).
    u.finish();
    const bool matches = PasswordHash::verify(credential, hash) && usable;
    // An attempt that opens no session ends on its own; a session's row is written in the
    // transaction that ends its attempt.
    auto endAttempt = [&](bool succeeded) {
        if (admitted)
            lock_.finished(user, clientAddress, succeeded);
        else
            lock_.refused(user, clientAddress);
        underWay.open = false;
    };
    if (!known || !matches || !admitted) {
        endAttempt(false);
        return fail(kBadCredential);
    }
    if (!active) {
        endAttempt(true);
        return fail(QString("El usuario %1 está inactivo.").arg(user));
    }
    QVariant prog =
        db_.scalar("SELECT COD_PROG FROM GN_PROGR WHERE UPPER(TRIM(COD_PROG)) = ?", {program});
    if (program.isEmpty() || !prog.isValid()) {
        endAttempt(true);
        return fail(
            QString("El programa %1 no está registrado en el maestro de programas.").arg(program));
    }
    if (!db_.scalar("SELECT COD_EMPR FROM GN_EMPRE WHERE COD_EMPR = ?", {requested}).isValid()) {
        endAttempt(true);
        return fail(QString("La empresa %1 no existe.").arg(requested));
    }

    // Read before the grants: a change made after this reaches the session at its next request.
    const qint64 generation = db_.grantsGeneration();
    const Grants granted = readGrants(db_, storedUser, program);
    const QMap<int, QString>& grants = granted.types;
    const QList<int>& permitted = granted.permitted;
    const QStringList& codes = granted.codes;
    const QStringList& names = granted.names;

    // Permission string: the host's company-and-type layout (the company's digits, then the
    // type letter), then the flags consult, insert, modify, delete, this program, print, export.
    QString letter = "C";
    QString flags = "NNNNNNN";
    if (grants.contains(requested)) {
        letter = grants.value(requested);
        if (letter == "A") {
            flags = "SSSSSSS";
        } else {
            QSqlQuery p = db_.exec("SELECT IND_CONS, IND_INSE, IND_MODI, IND_BORR, IND_PERM, "
                                   "IND_IMPR, IND_EXPO FROM SV_USPRO WHERE COD_USUA = ? AND "
                                   "UPPER(TRIM(COD_PROG)) = ? AND COD_EMPR = ?",
                                   {storedUser, program, requested});
            if (p.next()) {
                flags.clear();
                for (int i = 0; i < 7; ++i)
                    flags += p.value(i).toString().trimmed().toUpper() == "S" ? "S" : "N";
            }
        }
    }
    const QString permissions = QString::number(requested) + letter + flags;

    const bool menuRequired = db_.setting("REQUIERE_MENU", "N").trimmed().toUpper() == "S";
    const bool trace = db_.setting("MODO_TRAZA", "N").trimmed().toUpper() == "S";
    int threads = db_.setting("CANT_HILOS", "1").toInt();
    threads = std::clamp(threads, 1, 32767);
    const QString dateFormat = db_.setting("FORMATO_FECHA", "dd/mm/yyyy");

    VariantArray result(LoginResult::kItems);
    result[LoginResult::Motor] = CallArgs::text(config_.engine);
    result[LoginResult::BaseDatos] = CallArgs::text(db_.databaseName());
    result[LoginResult::ServidorDatos] =
        CallArgs::text(db_.serverName().isEmpty() ? ComputerName() : db_.serverName());
    result[LoginResult::MensajeBloqueo] = CallArgs::text(blocked ? blockMessage : QString());
    result[LoginResult::Bloqueado] = Variant(blocked);
    result[LoginResult::Reservado5] = Variant(false);
    result[LoginResult::TieneEmpresas] = Variant(!permitted.isEmpty());
    result[LoginResult::CodigosEmpresas] = CallArgs::text(CommaTextJoin(codes));
    result[LoginResult::NombresEmpresas] = CallArgs::text(CommaTextJoin(names));
    result[LoginResult::VersionServidor] = CallArgs::text(config_.serverVersion);
    result[LoginResult::FechaServidor] =
        CallArgs::text(QDate::currentDate().toString("dd/MM/yyyy"));
    result[LoginResult::Permisos] = CallArgs::text(permissions);
    result[LoginResult::Reservado12] = Variant::fromInteger(0);
    result[LoginResult::FormatoFecha] = CallArgs::text(dateFormat);
    result[LoginResult::CantHilos] = Variant::fromSmallInt(std::int16_t(threads));
    result[LoginResult::Traza] = Variant(trace);
    args[LoginCall::Result] = Variant(std::move(result));

    if (blocked) {
        endAttempt(true);
        return Variant::fromInteger(LoginCall::kLoggedIn); // answered, but nothing more is served
    }

    // The session's row goes with the end of its attempt: one write transaction, and the table's
    // numbers the only lock logins share.
    int sessionRow = 0;
    lock_.finished(user, clientAddress, true, [&] {
        db_.lockAlso(QStringLiteral("SV_SESIO"));
        sessionRow = db_.nextNumber("SV_SESIO", "RMT_SESI");
        db_.exec("INSERT INTO SV_SESIO (RMT_SESI, COD_USUA, COD_PROG, COD_EMPR, DIR_IPLO, "
                 "FEC_INGR) VALUES (?, ?, ?, ?, ?, ?)",
                 {sessionRow, storedUser, program, requested, clientAddress.left(60),
                  SqlDateText(Now())});
    });
    underWay.open = false;
    state.loggedIn = true;
    state.user = user;
    state.program = program;
    state.grants = grants;
    state.permitted = permitted;
    state.served = permitted.contains(requested);
    state.company = std::int16_t(requested);
    state.userType = grants.value(state.company);
    state.grantsGeneration = generation;
    state.sessionRow = sessionRow;
    return Variant::fromInteger(menuRequired ? LoginCall::kNeedsHandOff : LoginCall::kLoggedIn);
}
