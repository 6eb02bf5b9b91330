// The login of a session and its lock after repeated failures.
#include "appserver/loginservice.h"

#include "appserver/callargs.h"
#include "appserver/passwordhash.h"
#include "appserver/serverdatabase.h"
#include "appserver/sessionstate.h"
#include "appserver/sqlvalues.h"
#include "platform/core/commatext.h"
#include "platform/os/sysinfo.h"
#include "platform/remote/programlogin.h"

#include <QDate>
#include <QFileInfo>
#include <QSqlQuery>

#include <algorithm>

namespace {
const char* const kBadCredential = "Usuario o contraseña no válidos.";
} // namespace

Variant LoginService::programLogin(VariantArray& args, SessionState& state)
{
    args.resize(std::max<size_t>(args.size(), LoginCall::kArgs));
    args[LoginCall::Result] = Variant(VariantArray{});
    args[LoginCall::Error] = CallArgs::text(QString());
    {
        // A new login ends whatever the connection had; only Set_Appserver's record stays.
        SessionState fresh;
        fresh.protocol = state.protocol;
        fresh.serverName = state.serverName;
        state = fresh;
    }

    auto fail = [&](const QString& message) {
        args[LoginCall::Error] = CallArgs::text(message);
        return Variant::fromInteger(LoginCall::kRefused);
    };

    const Variant& request = args[LoginCall::Request];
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

    QSqlQuery u = db_.exec("SELECT COD_USUA, HAS_CLAV, IND_ACTI, IND_BLOQ, MEN_BLOQ, CAN_FALL, "
                           "FEC_BLOQ FROM SV_USUAR WHERE UPPER(COD_USUA) = ?",
                           {user});
    if (user.isEmpty() || !u.next()) {
        // The same work as for a known user, so that the answer's time tells nothing.
        static const QString dummy = PasswordHash::make(QStringLiteral("-"));
        PasswordHash::verify(credential, dummy);
        return fail(kBadCredential);
    }
    const QString storedUser = u.value(0).toString();
    const QString hash = u.value(1).toString();
    const bool active = u.value(2).toString().trimmed().toUpper() == "S";
    const bool blocked = u.value(3).toString().trimmed().toUpper() == "S";
    const QString blockMessage = u.value(4).toString();
    const int failures = u.value(5).toInt();
    TDateTime lockedUntil;
    const bool hadLock = !u.value(6).isNull();
    const bool locked = !u.value(6).isNull() && ParseSqlDate(u.value(6).toString(), lockedUntil) &&
                        lockedUntil > Now();
    u.finish();
    if (locked)
        return fail("El usuario está bloqueado temporalmente por intentos fallidos. Intente de "
                    "nuevo más tarde.");
    if (!PasswordHash::verify(credential, hash)) {
        const int limit = std::max(1, db_.setting("INTENTOS_FALLIDOS", "5").toInt());
        const int minutes = std::max(1, db_.setting("MINUTOS_BLOQUEO", "15").toInt());
        if (failures + 1 >= limit)
            db_.exec("UPDATE SV_USUAR SET CAN_FALL = 0, FEC_BLOQ = ? WHERE COD_USUA = ?",
                     {SqlDateText(Now() + minutes / 1440.0), storedUser});
        else
            db_.exec("UPDATE SV_USUAR SET CAN_FALL = ? WHERE COD_USUA = ?",
                     {failures + 1, storedUser});
        return fail(kBadCredential);
    }
    if (failures != 0 || hadLock)
        db_.exec("UPDATE SV_USUAR SET CAN_FALL = 0, FEC_BLOQ = NULL WHERE COD_USUA = ?",
                 {storedUser});
    if (!active)
        return fail(QString("El usuario %1 está inactivo.").arg(user));
    QVariant prog =
        db_.scalar("SELECT COD_PROG FROM GN_PROGR WHERE UPPER(TRIM(COD_PROG)) = ?", {program});
    if (program.isEmpty() || !prog.isValid())
        return fail(
            QString("El programa %1 no está registrado en el maestro de programas.").arg(program));

    // Granted companies and their names.
    QStringList codes, names;
    QMap<int, QString> grants;
    {
        QSqlQuery g = db_.exec("SELECT G.COD_EMPR, G.TIP_USUA, E.NOM_EMPR FROM SV_USEMP G, "
                               "GN_EMPRE E WHERE E.COD_EMPR = G.COD_EMPR AND G.COD_USUA = ? "
                               "ORDER BY G.COD_EMPR",
                               {storedUser});
        while (g.next()) {
            grants.insert(g.value(0).toInt(), g.value(1).toString().trimmed().toUpper());
            codes << QString::number(g.value(0).toInt());
            names << g.value(2).toString().trimmed();
        }
    }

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
    result[LoginResult::BaseDatos] = CallArgs::text(QFileInfo(db_.file()).completeBaseName());
    result[LoginResult::ServidorDatos] = CallArgs::text(ComputerName());
    result[LoginResult::MensajeBloqueo] = CallArgs::text(blocked ? blockMessage : QString());
    result[LoginResult::Bloqueado] = Variant(blocked);
    result[LoginResult::Reservado5] = Variant(false);
    result[LoginResult::TieneEmpresas] = Variant(!grants.isEmpty());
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

    if (blocked)
        return Variant::fromInteger(LoginCall::kLoggedIn); // answered, but nothing more is served

    state.loggedIn = true;
    state.user = user;
    state.program = program;
    state.grants = grants;
    state.company = std::int16_t(grants.contains(requested) ? requested
                                 : grants.isEmpty()         ? 0
                                                            : grants.firstKey());
    state.userType = grants.value(state.company);
    db_.transaction();
    try {
        state.sessionRow = db_.nextNumber("SV_SESIO", "RMT_SESI");
        db_.exec("INSERT INTO SV_SESIO (RMT_SESI, COD_USUA, COD_PROG, COD_EMPR, DIR_IPLO, "
                 "FEC_INGR) VALUES (?, ?, ?, ?, ?, ?)",
                 {state.sessionRow, storedUser, program, int(state.company), address,
                  SqlDateText(Now())});
        db_.commit();
    } catch (...) {
        db_.rollback();
        state.loggedIn = false;
        throw;
    }
    return Variant::fromInteger(menuRequired ? LoginCall::kNeedsHandOff : LoginCall::kLoggedIn);
}
