// The requests of one client session: providers, the login and the other remote methods.
#include "appserver/appserversession.h"

#include "appserver/passwordhash.h"
#include "appserver/providerrows.h"
#include "appserver/serverdatabase.h"
#include "appserver/sqlvalues.h"
#include "appserver/statementguard.h"
#include "platform/core/commatext.h"
#include "platform/core/exceptions.h"
#include "platform/data/field.h"
#include "platform/os/sysinfo.h"
#include "platform/remote/programlogin.h"
#include "platform/remote/resultset.h"
#include "platform/remote/wire.h"

#include <QDate>
#include <QFileInfo>
#include <QMutex>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <optional>

namespace {

// ---- providers -------------------------------------------------------------------------------

struct ProviderDef
{
    const char* name;
    const char* statement; // nullptr: the client sends the statement text
};

const ProviderDef kProviders[] = {
    {"DtsPNmRiret", nullptr},
    {"DtsPBiEmple", nullptr},
    {"DtsPGnCcost", nullptr},
    {"DtsPNmMdeja", nullptr},
    {"DtsPGnEmpre", nullptr},
    {"DtsPNmDecon", nullptr},
    {"DtsPTemporal", nullptr},
    {"DtsPGnMpio", "SELECT COD_PAIS AS cod_pais, COD_DPTO AS cod_dpto, COD_MPIO AS cod_mpio, "
                   "NOM_MPIO AS nom_mpio FROM GN_DIVIP WHERE COD_MPIO > 0 AND COD_LOCA = 0 "
                   "ORDER BY COD_PAIS, COD_DPTO, COD_MPIO"},
    // The department's name travels under the column name nom_mpio.
    {"DtsPGnDpto",
     "SELECT COD_DPTO AS cod_dpto, NOM_MPIO AS nom_mpio, COD_PAIS AS cod_pais FROM GN_DIVIP "
     "WHERE COD_DPTO > 0 AND COD_MPIO = 0 AND COD_LOCA = 0 ORDER BY COD_PAIS, COD_DPTO"},
    {"DtsGnEmpre",
     "SELECT COD_EMPR, INI_EMPR, NOM_EMPR, BMP_REPO, NIT_EMPR, PAI_EMPR FROM GN_EMPRE "
     "WHERE COD_EMPR = :PSM_COD_EMPR"},
    {"DtsPGnDloge",
     "SELECT COD_EMPR, RMT_LOGP, COD_USUA, COD_PROG, FEC_PROC, RMT_ERRO, TXT_ERRO FROM GN_DLOGE "
     "WHERE COD_EMPR = :PSM_COD_EMPR AND RMT_LOGP = :PIN_RMT_LOGP "
     "AND (COALESCE(:PST_COD_PROG, '') = '' OR UPPER(RTRIM(COD_PROG)) = "
     "UPPER(RTRIM(:PST_COD_PROG))) ORDER BY RMT_THRD, RMT_ERRO"},
};

const ProviderDef* findProvider(const QString& name)
{
    for (const ProviderDef& p : kProviders)
        if (name.compare(QLatin1String(p.name), Qt::CaseInsensitive) == 0)
            return &p;
    return nullptr;
}

// Parameter names that carry a company code.
bool isCompanyParam(const QString& name)
{
    static const char* const names[] = {"codempre", "cod_empr", "pcodempr", "psm_cod_empr",
                                        "psmcod_mpr"};
    for (const char* n : names)
        if (name.compare(QLatin1String(n), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// ---- EjecutarSQL whitelist -------------------------------------------------------------------

QString normalizedSql(const QString& s)
{
    static const QRegularExpression blanks("\\s+");
    QString t = s.toUpper();
    t.replace(blanks, " ");
    t.replace("( ", "(").replace(" )", ")");
    return t.trimmed();
}

struct AllowedDelete
{
    const char* text;
    bool trimmedCodes; // user and program codes arrive trimmed (both forms are accepted)
};

const char* const kAllowedDeletes[] = {
    " DELETE FROM GN_DLOGE  WHERE (COD_EMPR = :PSM_COD_EMPR)    AND (RMT_LOGP = :PIN_RMT_LOGP)"
    "    AND (UPPER(RTRIM(COD_USUA)) = UPPER(RTRIM(:PST_COD_USUA)))    AND "
    "(UPPER(RTRIM(COD_PROG)) = UPPER(RTRIM(:PST_COD_PROG))) ",
    " DELETE FROM GN_LOGPR  WHERE (COD_EMPR = :PSM_COD_EMPR)    AND (RMT_LOGP = :PIN_RMT_LOGP)"
    "    AND (UPPER(RTRIM(COD_USUA)) = UPPER(RTRIM(:PST_COD_USUA)))    AND "
    "(UPPER(RTRIM(COD_PROG)) = UPPER(RTRIM(:PST_COD_PROG))) ",
    " DELETE FROM GN_RGPRO  WHERE (COD_EMPR = :PSM_COD_EMPR) AND        (RMT_IPRO = :PIN_RMT_IPRO)"
    " AND        (UPPER (COD_USUA) = UPPER (:PST_COD_USUA)) AND        (UPPER (COD_PROG) = UPPER "
    "(:PST_COD_PROG)) ",
};

bool isAllowedDelete(const QString& sql)
{
    const QString n = normalizedSql(sql);
    for (const char* a : kAllowedDeletes)
        if (n == normalizedSql(QString::fromLatin1(a)))
            return true;
    return false;
}

// ---- remote functions ------------------------------------------------------------------------

QMutex& functionsLock()
{
    static QMutex m;
    return m;
}

QMap<QString, AppServerSession::RemoteFunction>& functions()
{
    static QMap<QString, AppServerSession::RemoteFunction> f;
    return f;
}

// ---- small helpers ---------------------------------------------------------------------------

const char* const kNoSession = "No hay una sesión iniciada en el servidor de aplicaciones.";
const char* const kBadCredential = "Usuario o contraseña no válidos.";

Variant text(const QString& s)
{
    return Variant::fromOleStr(s);
}

QString upperTrim(const Variant& v)
{
    return VarToStr(v).trimmed().toUpper();
}

Variant errorResponse(const QString& message, Exception::Kind kind)
{
    return Variant(VariantArray{Variant(false), Variant(message), Variant::fromInteger(int(kind))});
}

Variant arg(const VariantArray& args, size_t i)
{
    return i < args.size() ? args[i] : Variant();
}

// A remote-call argument that may be a one-item array or the value itself.
Variant firstValue(const Variant& v)
{
    if (v.isArray())
        return v.count() > 0 ? v[0] : Variant();
    return v;
}

} // namespace

// ================================================================================================

AppServerSession::AppServerSession(const AppServerConfig& config) : config_(config)
{
    // The database below is SQLite; answering another engine kind would send the clients down
    // that engine's statement rules against the wrong database.
    if (config_.engine.trimmed().toUpper() != QLatin1String("SQLITE"))
        throw EDatabaseError(QString("El motor de base de datos \"%1\" no está disponible en el "
                                     "servidor de aplicaciones embebido; use SQLITE.")
                                 .arg(config_.engine));
    config_.engine = QStringLiteral("SQLITE");
    db_ = std::make_unique<ServerDatabase>(config_.databaseFile);
}

AppServerSession::~AppServerSession() = default;

void AppServerSession::registerRemoteFunction(const QString& name, RemoteFunction fn)
{
    QMutexLocker locker(&functionsLock());
    functions().insert(name.toUpper(), std::move(fn));
}

QByteArray AppServerSession::handle(const QByteArray& request)
{
    Variant response;
    try {
        response = dispatch(DeserializeVariant(request));
    } catch (const Exception& e) {
        response = errorResponse(e.Message(), e.kind());
    }
    return SerializeVariant(response);
}

Variant AppServerSession::dispatch(const Variant& request)
{
    try {
        if (!request.isArray() || request.count() < 2 || !request[0].isText())
            throw Exception("Solicitud no válida para el servidor de aplicaciones.");
        const QString kind = request[0].rawString();
        if (kind == "Open") {
            if (request.count() < 4)
                throw Exception("Solicitud no válida para el servidor de aplicaciones.");
            QByteArray rows = openProvider(VarToStr(request[1]), VarToStr(request[2]), request[3]);
            return Variant(VariantArray{Variant(true), Variant::fromBinary(rows)});
        }
        if (kind == "Call") {
            if (request.count() < 3)
                throw Exception("Solicitud no válida para el servidor de aplicaciones.");
            VariantArray args = request[2].items();
            Variant result = call(VarToStr(request[1]), args);
            return Variant(
                VariantArray{Variant(true), Variant(VariantArray{result, Variant(args)})});
        }
        throw Exception(QString("Solicitud desconocida: %1").arg(kind));
    } catch (const Exception& e) {
        return errorResponse(e.Message(), e.kind());
    } catch (const std::bad_alloc&) {
        return errorResponse("Memoria insuficiente en el servidor de aplicaciones.",
                             Exception::Kind::OutOfMemory);
    } catch (const std::exception& e) {
        return errorResponse(QString("Error interno del servidor de aplicaciones: %1")
                                 .arg(QString::fromUtf8(e.what())),
                             Exception::Kind::Other);
    }
}

void AppServerSession::requireLogin() const
{
    if (!state_.loggedIn)
        throw Exception(kNoSession);
}

void AppServerSession::requireGranted(const Variant& company) const
{
    int code = 0;
    try {
        code = firstValue(company).toInteger();
    } catch (const EConvertError&) {
        throw Exception(
            QString("El código de empresa '%1' no es válido.").arg(VarToStr(firstValue(company))));
    }
    if (!state_.grants.contains(code))
        throw Exception(QString("La empresa %1 no está autorizada para el usuario %2.")
                            .arg(code)
                            .arg(state_.user));
}

// ---- providers ---------------------------------------------------------------------------------

QByteArray AppServerSession::openProvider(const QString& provider, const QString& commandText,
                                          const Variant& params)
{
    requireLogin();
    const ProviderDef* def = findProvider(provider);
    if (!def)
        throw EDatabaseError(
            QString("El proveedor \"%1\" no existe en el servidor de aplicaciones.").arg(provider));
    const bool clientText = def->statement == nullptr;
    const QString statement = clientText ? commandText : QString::fromLatin1(def->statement);
    if (statement.trimmed().isEmpty())
        throw EDatabaseError(
            QString("El proveedor \"%1\" necesita la sentencia de la consulta.").arg(provider));

    // Parameters by name (case-insensitive), each [name, data type, value].
    struct Param
    {
        int dataType = 0;
        Variant value;
    };
    QMap<QString, Param> byName;
    for (const Variant& p : params.items()) {
        if (!p.isArray() || p.count() < 3)
            throw EDatabaseError("Los parámetros de la consulta no son válidos.");
        const QString name = VarToStr(p[0]).trimmed();
        Param par;
        par.dataType = p[1].isIntegral() ? int(p[1].rawInt()) : 0;
        par.value = p[2];
        if (isCompanyParam(name) && !par.value.isClear())
            requireGranted(par.value);
        byName.insert(name.toUpper(), par);
    }

    const PositionalText pt = ToPositional(statement);
    QString toRun = pt.sql;
    const QList<StatementColumn> columns = clientText
                                               ? CheckClientSelect(db_->handle(), pt.sql, &toRun)
                                               : DescribeStatement(db_->handle(), pt.sql);

    QVariantList values;
    values.reserve(pt.names.size());
    for (const QString& name : pt.names) {
        auto it = byName.constFind(name.toUpper());
        if (it == byName.constEnd()) {
            if (clientText)
                throw EDatabaseError(
                    QString("No se ha recibido el valor del parámetro %1 de la consulta.")
                        .arg(name));
            values << QVariant();
            continue;
        }
        Variant v = it->value;
        const auto t = TFieldType(it->dataType);
        if ((t == TFieldType::ftDate || t == TFieldType::ftDateTime || t == TFieldType::ftTime) &&
            !v.isClear() && v.type() != VarType::Date)
            v = Variant::fromDate(v.toDate());
        values << ToSqlValue(v);
    }
    return ReadProviderRows(db_->handle(), toRun, values, columns);
}

// ---- remote methods ----------------------------------------------------------------------------

Variant AppServerSession::call(const QString& method, VariantArray& args)
{
    const QString m = method.trimmed();
    auto is = [&](const char* name) {
        return m.compare(QLatin1String(name), Qt::CaseInsensitive) == 0;
    };
    if (is("ProgramLogin"))
        return programLogin(args);
    if (is("Set_Appserver")) {
        // Only records where the client says it is; it changes nothing the session may do.
        state_.protocol = VarToStr(arg(args, 0));
        state_.serverName = VarToStr(arg(args, 1));
        return Variant();
    }
    requireLogin();
    if (is("AsignaEmpresa"))
        return asignaEmpresa(args);
    if (is("ActualizarSalidas"))
        return actualizarSalidas(args);
    if (is("EjecutarSQL"))
        return ejecutarSQL(args);
    if (is("DiviPol"))
        return diviPol(args);
    if (is("ExistenNotas"))
        return existenNotas(args);
    if (is("LeerNotas"))
        return leerNotas(args);
    if (is("AgregarNota"))
        return agregarNota(args);
    if (is("ExecRemoteFunction"))
        return execRemoteFunction(args);
    // The ancestor form calls a named remote function as a method of its own name, with the
    // arguments (data in, out data, out error text).
    args.resize(std::max<size_t>(args.size(), 3));
    Variant out;
    QString error;
    bool known = false;
    const int result = runRemoteFunction(m, args[0], out, error, &known);
    if (!known)
        throw Exception(
            QString("El método \"%1\" no existe en el servidor de aplicaciones.").arg(m));
    args[1] = out;
    args[2] = text(error);
    return Variant::fromInteger(result);
}

int AppServerSession::nextNumber(const QString& table, const QString& column)
{
    // Table and column names are the server's own constants, never a client's text.
    return db_->scalar(QString("SELECT COALESCE(MAX(%1), 0) + 1 FROM %2").arg(column, table))
        .toInt();
}

Variant AppServerSession::programLogin(VariantArray& args)
{
    args.resize(std::max<size_t>(args.size(), LoginCall::kArgs));
    args[LoginCall::Result] = Variant(VariantArray{});
    args[LoginCall::Error] = text(QString());
    {
        // A new login ends whatever the connection had; only Set_Appserver's record stays.
        SessionState fresh;
        fresh.protocol = state_.protocol;
        fresh.serverName = state_.serverName;
        state_ = fresh;
    }

    auto fail = [&](const QString& message) {
        args[LoginCall::Error] = text(message);
        return Variant::fromInteger(LoginCall::kRefused);
    };

    const Variant& request = args[LoginCall::Request];
    if (!request.isArray() || request.count() < LoginRequest::kItems)
        return fail("La solicitud de inicio de sesión no es válida.");
    const QString user = upperTrim(request[LoginRequest::Usuario]);
    const QString credential = VarToStr(request[LoginRequest::Credencial]);
    const QString program = upperTrim(request[LoginRequest::Programa]);
    const QString address = VarToStr(request[LoginRequest::IpLocal]);
    int requested = 0;
    try {
        requested = request[LoginRequest::Empresa].toInteger();
    } catch (const EConvertError&) {
        return fail("El código de empresa de la solicitud de inicio de sesión no es válido.");
    }

    QSqlQuery u = db_->exec("SELECT COD_USUA, HAS_CLAV, IND_ACTI, IND_BLOQ, MEN_BLOQ, CAN_FALL, "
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
        const int limit = std::max(1, db_->setting("INTENTOS_FALLIDOS", "5").toInt());
        const int minutes = std::max(1, db_->setting("MINUTOS_BLOQUEO", "15").toInt());
        if (failures + 1 >= limit)
            db_->exec("UPDATE SV_USUAR SET CAN_FALL = 0, FEC_BLOQ = ? WHERE COD_USUA = ?",
                      {SqlDateText(Now() + minutes / 1440.0), storedUser});
        else
            db_->exec("UPDATE SV_USUAR SET CAN_FALL = ? WHERE COD_USUA = ?",
                      {failures + 1, storedUser});
        return fail(kBadCredential);
    }
    if (failures != 0 || hadLock)
        db_->exec("UPDATE SV_USUAR SET CAN_FALL = 0, FEC_BLOQ = NULL WHERE COD_USUA = ?",
                  {storedUser});
    if (!active)
        return fail(QString("El usuario %1 está inactivo.").arg(user));
    QVariant prog =
        db_->scalar("SELECT COD_PROG FROM GN_PROGR WHERE UPPER(TRIM(COD_PROG)) = ?", {program});
    if (program.isEmpty() || !prog.isValid())
        return fail(
            QString("El programa %1 no está registrado en el maestro de programas.").arg(program));

    // Granted companies and their names.
    QStringList codes, names;
    QMap<int, QString> grants;
    {
        QSqlQuery g = db_->exec("SELECT G.COD_EMPR, G.TIP_USUA, E.NOM_EMPR FROM SV_USEMP G, "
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
            QSqlQuery p = db_->exec("SELECT IND_CONS, IND_INSE, IND_MODI, IND_BORR, IND_PERM, "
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

    const bool menuRequired = db_->setting("REQUIERE_MENU", "N").trimmed().toUpper() == "S";
    const bool trace = db_->setting("MODO_TRAZA", "N").trimmed().toUpper() == "S";
    int threads = db_->setting("CANT_HILOS", "1").toInt();
    threads = std::clamp(threads, 1, 32767);
    const QString dateFormat = db_->setting("FORMATO_FECHA", "dd/mm/yyyy");

    VariantArray result(LoginResult::kItems);
    result[LoginResult::Motor] = text(config_.engine);
    result[LoginResult::BaseDatos] = text(QFileInfo(db_->file()).completeBaseName());
    result[LoginResult::ServidorDatos] = text(ComputerName());
    result[LoginResult::MensajeBloqueo] = text(blocked ? blockMessage : QString());
    result[LoginResult::Bloqueado] = Variant(blocked);
    result[LoginResult::Reservado5] = Variant(false);
    result[LoginResult::TieneEmpresas] = Variant(!grants.isEmpty());
    result[LoginResult::CodigosEmpresas] = text(CommaTextJoin(codes));
    result[LoginResult::NombresEmpresas] = text(CommaTextJoin(names));
    result[LoginResult::VersionServidor] = text(config_.serverVersion);
    result[LoginResult::FechaServidor] = text(QDate::currentDate().toString("dd/MM/yyyy"));
    result[LoginResult::Permisos] = text(permissions);
    result[LoginResult::Reservado12] = Variant::fromInteger(0);
    result[LoginResult::FormatoFecha] = text(dateFormat);
    result[LoginResult::CantHilos] = Variant::fromSmallInt(std::int16_t(threads));
    result[LoginResult::Traza] = Variant(trace);
    args[LoginCall::Result] = Variant(std::move(result));

    if (blocked)
        return Variant::fromInteger(LoginCall::kLoggedIn); // answered, but nothing more is served

    state_.loggedIn = true;
    state_.user = user;
    state_.program = program;
    state_.grants = grants;
    state_.company = std::int16_t(grants.contains(requested) ? requested
                                  : grants.isEmpty()         ? 0
                                                             : grants.firstKey());
    state_.userType = grants.value(state_.company);
    db_->transaction();
    try {
        state_.sessionRow = nextNumber("SV_SESIO", "RMT_SESI");
        db_->exec("INSERT INTO SV_SESIO (RMT_SESI, COD_USUA, COD_PROG, COD_EMPR, DIR_IPLO, "
                  "FEC_INGR) VALUES (?, ?, ?, ?, ?, ?)",
                  {state_.sessionRow, storedUser, program, int(state_.company), address,
                   SqlDateText(Now())});
        db_->commit();
    } catch (...) {
        db_->rollback();
        state_.loggedIn = false;
        throw;
    }
    return Variant::fromInteger(menuRequired ? LoginCall::kNeedsHandOff : LoginCall::kLoggedIn);
}

Variant AppServerSession::asignaEmpresa(VariantArray& args)
{
    const Variant company = firstValue(arg(args, 0));
    requireGranted(company);
    state_.company = std::int16_t(company.toInteger());
    state_.userType = state_.grants.value(state_.company);
    db_->exec("UPDATE SV_SESIO SET COD_EMPR = ? WHERE RMT_SESI = ?",
              {int(state_.company), state_.sessionRow});
    return Variant();
}

Variant AppServerSession::actualizarSalidas(VariantArray& args)
{
    db_->exec("UPDATE SV_SESIO SET FEC_SALI = ? WHERE RMT_SESI = ?",
              {SqlDateText(Now()), state_.sessionRow});
    state_.loggedIn = false;
    return Variant();
}

Variant AppServerSession::ejecutarSQL(VariantArray& args)
{
    args.resize(std::max<size_t>(args.size(), 3));
    args[1] = Variant();
    args[2] = text(QString());
    auto fail = [&](const QString& message) {
        args[2] = text(message);
        return Variant::fromInteger(1);
    };
    const Variant& in = args[0];
    if (!in.isArray() || in.count() < 1)
        return fail("La solicitud de EjecutarSQL no es válida.");
    const QString sql = VarToStr(in[0]);
    if (!isAllowedDelete(sql))
        return fail("La sentencia no está autorizada para EjecutarSQL.");
    const PositionalText pt = ToPositional(sql);
    if (in.count() - 1 != pt.names.size())
        return fail(QString("La sentencia espera %1 valores y se recibieron %2.")
                        .arg(pt.names.size())
                        .arg(in.count() - 1));
    try {
        requireGranted(in[1]);
    } catch (const Exception& e) {
        return fail(e.Message());
    }
    if (upperTrim(in[3]) != state_.user)
        return fail("Solo se pueden borrar los registros del propio usuario de la sesión.");
    QVariantList values;
    for (int i = 1; i < in.count(); ++i)
        values << ToSqlValue(in[i]);
    try {
        QSqlQuery q = db_->exec(pt.sql, values);
        args[1] = Variant::fromInteger(q.numRowsAffected());
    } catch (const Exception& e) {
        return fail(e.Message());
    }
    return Variant::fromInteger(0);
}

QStringList AppServerSession::divisionNames(const VariantArray& codes)
{
    QStringList out;
    int c[4] = {0, 0, 0, 0};
    for (size_t i = 0; i < codes.size() && i < 4; ++i)
        c[i] = codes[i].isClear() ? 0 : codes[i].toInteger();
    const int levels = int(std::min<size_t>(codes.size(), 4));
    for (int level = 0; level < levels; ++level) {
        if (level > 0 && c[level] == 0) {
            out << QString();
            continue;
        }
        QVariant name;
        if (level == 0)
            name = db_->scalar("SELECT NOM_PAIS FROM GN_PAISE WHERE COD_PAIS = ?", {c[0]});
        else
            name = db_->scalar("SELECT NOM_MPIO FROM GN_DIVIP WHERE COD_PAIS = ? AND COD_DPTO = ? "
                               "AND COD_MPIO = ? AND COD_LOCA = ?",
                               {c[0], c[1], level >= 2 ? c[2] : 0, level >= 3 ? c[3] : 0});
        out << (name.isValid() ? name.toString().trimmed() : QString("NO EXISTE"));
    }
    return out;
}

Variant AppServerSession::diviPol(VariantArray& args)
{
    args.resize(std::max<size_t>(args.size(), 3));
    args[1] = Variant(VariantArray{});
    args[2] = text(QString());
    const Variant& in = args[0];
    VariantArray codes = in.isArray() ? in.items() : VariantArray{in};
    QStringList names;
    try {
        names = divisionNames(codes);
    } catch (const EConvertError&) {
        args[2] = text("Los códigos de la división política no son válidos.");
        return Variant::fromInteger(1);
    }
    VariantArray out;
    for (const QString& n : names)
        out.push_back(text(n));
    args[1] = Variant(std::move(out));
    return Variant::fromInteger(0);
}

Variant AppServerSession::existenNotas(VariantArray& args)
{
    const QString form = VarToStr(arg(args, 0)).trimmed();
    QVariant n = db_->scalar("SELECT COUNT(*) FROM SV_NOTAS WHERE NOM_FORM = ?", {form});
    return Variant(n.toInt() > 0);
}

Variant AppServerSession::leerNotas(VariantArray& args)
{
    args.resize(std::max<size_t>(args.size(), 2));
    const QString form = VarToStr(args[0]).trimmed();
    QSqlQuery q = db_->exec("SELECT COD_USUA, FEC_NOTA, TXT_NOTA FROM SV_NOTAS WHERE NOM_FORM = ? "
                            "ORDER BY FEC_NOTA, RMT_NOTA",
                            {form});
    VariantArray notes;
    while (q.next()) {
        TDateTime when;
        ParseSqlDate(q.value(1).toString(), when);
        notes.push_back(
            Variant(VariantArray{text(q.value(0).toString().trimmed()), Variant::fromDate(when),
                                 text(q.value(2).toString())}));
    }
    const int count = int(notes.size());
    args[1] = Variant(std::move(notes));
    return Variant::fromInteger(count);
}

Variant AppServerSession::agregarNota(VariantArray& args)
{
    // (form, text) or (form, user, text): the author is always the session's user.
    const QString form = VarToStr(arg(args, 0)).trimmed();
    const QString note = VarToStr(args.size() >= 3 ? args[2] : arg(args, 1));
    if (form.isEmpty() || note.trimmed().isEmpty())
        throw Exception("La nota necesita el nombre de la forma y un texto.");
    db_->transaction();
    try {
        const int id = nextNumber("SV_NOTAS", "RMT_NOTA");
        db_->exec("INSERT INTO SV_NOTAS (RMT_NOTA, NOM_FORM, COD_USUA, TXT_NOTA, FEC_NOTA) "
                  "VALUES (?, ?, ?, ?, ?)",
                  {id, form, state_.user, note, SqlDateText(Now())});
        db_->commit();
        return Variant::fromInteger(id);
    } catch (...) {
        db_->rollback();
        throw;
    }
}

int AppServerSession::runRemoteFunction(const QString& name, const Variant& in, Variant& out,
                                        QString& error, bool* known)
{
    out = Variant();
    error.clear();
    *known = true;
    if (name.compare("FechaServidor", Qt::CaseInsensitive) == 0) {
        out = Variant::fromDate(Now());
        return 0;
    }
    if (name.compare("DiviPol", Qt::CaseInsensitive) == 0) {
        VariantArray a{in, Variant(), Variant()};
        const int result = diviPol(a).toInteger();
        out = a[1];
        error = VarToStr(a[2]);
        return result;
    }
    RemoteFunction fn;
    {
        QMutexLocker locker(&functionsLock());
        fn = functions().value(name.toUpper());
    }
    if (!fn) {
        *known = false;
        error =
            QString("La función remota \"%1\" no existe en el servidor de aplicaciones.").arg(name);
        return 1;
    }
    try {
        return fn(*this, in, out, error);
    } catch (const Exception& e) {
        error = e.Message();
        return 1;
    }
}

Variant AppServerSession::execRemoteFunction(VariantArray& args)
{
    args.resize(std::max<size_t>(args.size(), 4));
    const QString name = VarToStr(args[0]).trimmed();
    Variant out;
    QString error;
    bool known = false;
    const int result = runRemoteFunction(name, args[1], out, error, &known);
    args[2] = out;
    args[3] = text(error);
    return Variant::fromInteger(result);
}
