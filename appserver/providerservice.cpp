// Opening a provider: finding it, checking and binding its statement, reading its rows.
#include "appserver/providerservice.h"

#include "appserver/clientconnection.h"
#include "appserver/providerengine.h"
#include "appserver/providerrows.h"
#include "appserver/querymemory.h"
#include "appserver/serverdatabase.h"
#include "appserver/sessionstate.h"
#include "appserver/sqlvalues.h"
#include "appserver/statementguard.h"
#include "platform/core/exceptions.h"
#include "platform/data/field.h"

#include <QMap>

#include <sqlite3.h>

#include <algorithm>

namespace {

// Turns a client's request for a named provider into a result set in two stages. prepare looks the
// name up in kProviders, takes the client's text or the fixed statement, checks the session and
// its company parameters and copies what the read needs into a ProviderRead. run then hands that
// to the engine or to read, which prepares the statement, binds its markers through valueOf and
// steps the rows against a clock. read is static and takes its connection as an argument, so it
// can also serve a read made outside run.
struct ProviderDef
{
    const char* name;
    // nullptr: the client sends the statement text. In a fixed statement :SV_COD_USUA is the
    // session's user.
    const char* statement;
};

// Names are matched without regard to case and the first match wins, so two entries must differ in
// more than case. Where a statement stands here, prepare ignores any text the client sent.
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
     "UPPER(RTRIM(:PST_COD_PROG))) AND UPPER(RTRIM(COD_USUA)) = :SV_COD_USUA "
     "ORDER BY RMT_THRD, RMT_ERRO"},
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
    // Only a parameter listed here is checked against the user's companies in prepare, so a fixed
    // statement must take its company under one of these names; those that filter by company use
    // :PSM_COD_EMPR.
    static const char* const names[] = {"codempre", "cod_empr", "pcodempr", "psm_cod_empr",
                                        "psmcod_mpr"};
    for (const char* n : names)
        if (name.compare(QLatin1String(n), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

} // namespace

// The session's user is tried before the client's parameters, so in a fixed statement a parameter
// that a client names SV_COD_USUA cannot replace it.
QVariant ProviderRead::valueOf(const QString& name) const
{
    // The server's own values of a fixed statement (a client never sends them), else the
    // parameter of that name; a client's text must receive all of its own.
    if (!clientText && name.compare(QLatin1String("SV_COD_USUA"), Qt::CaseInsensitive) == 0)
        return QVariant(user);
    // prepare stores the names in upper case, so the lookup must do the same.
    if (auto it = byName.constFind(name.toUpper()); it != byName.constEnd()) {
        Variant v = it->value;
        const auto t = TFieldType(it->dataType);
        // A value declared as a date or time but sent as another type is made a date first, so
        // that ToSqlValue treats it as one; a clear value is left alone.
        if ((t == TFieldType::ftDate || t == TFieldType::ftDateTime || t == TFieldType::ftTime) &&
            !v.isClear() && v.type() != VarType::Date)
            v = Variant::fromDate(v.toDate());
        return ToSqlValue(v);
    }
    if (clientText)
        throw EDatabaseError(
            QString("No se ha recibido el valor del parámetro %1 de la consulta.").arg(name));
    // A fixed statement may lack a parameter and gets null for it: without PST_COD_PROG, the
    // COALESCE test in DtsPGnDloge holds and the rows of every program are shown.
    return QVariant();
}

ProviderRead ProviderService::prepare(const SessionState& session, const QString& provider,
                                      const QString& commandText, const Variant& params) const
{
    session.requireServed();
    const ProviderDef* def = findProvider(provider);
    if (!def)
        throw EDatabaseError(
            QString("El proveedor \"%1\" no existe en el servidor de aplicaciones.").arg(provider));
    ProviderRead r;
    r.clientText = def->statement == nullptr;
    r.statement = r.clientText ? commandText : QString::fromLatin1(def->statement);
    if (r.statement.trimmed().isEmpty())
        throw EDatabaseError(
            QString("El proveedor \"%1\" necesita la sentencia de la consulta.").arg(provider));

    // Parameters by name (case-insensitive), each [name, data type, value].
    for (const Variant& p : params.items()) {
        if (!p.isArray() || p.count() < 3)
            throw EDatabaseError("Los parámetros de la consulta no son válidos.");
        const QString name = VarToStr(p[0]).trimmed();
        ProviderRead::Param par;
        par.dataType = p[1].isIntegral() ? int(p[1].rawInt()) : 0;
        par.value = p[2];
        if (isCompanyParam(name) && !par.value.isClear())
            session.requirePermitted(par.value);
        r.byName.insert(name.toUpper(), par);
    }
    r.user = session.user;
    r.companies = session.permitted;
    r.seconds = setting("SEGUNDOS_CONSULTA", 60, 1, 86400);
    r.limits.rows = setting("FILAS_CONSULTA", 1000000, 1, 100000000);
    r.limits.bytes = qint64(setting("MEGAS_RESPUESTA", 512, 1, 2047)) * 1024 * 1024;
    r.serverBytes = qint64(setting("MEGAS_SERVIDOR", 2048, 16, 1048576)) * 1024 * 1024;
    return r;
}

QByteArray ProviderService::run(const ProviderRead& r)
{
    // Each constructor sets either engine_ or client_, so without an engine client_ is there to be
    // used.
    if (!engine_)
        return read(r, *client_);
    ProviderEngine::Limits engineLimits;
    engineLimits.seconds = r.seconds;
    engineLimits.rows = r.limits.rows;
    engineLimits.bytes = r.limits.bytes;
    return engine_->run(
        r.companies, r.statement, [&r](const QString& marker) { return r.valueOf(marker); },
        engineLimits);
}

QByteArray ProviderService::read(const ProviderRead& r, ClientConnection& connection)
{
    // What SQLite takes for the request and the answer as it is written, within the request's
    // bound and the server's; the answer is let go of when it is handed over.
    QueryMemory::setServerLimit(r.serverBytes);
    QueryBudget& memory = connection.memory();
    QueryMemoryScope scope(memory, r.limits.bytes, ClientConnection::kCacheBytes);
    struct Handed
    {
        QueryBudget& memory;
        ~Handed() { memory.hold(0); }
    } handed{memory};
    RowLimits limits = r.limits;
    limits.memory = &memory;
    // SQLite failed a step as out of memory: the bound it met, by its setting's name.
    auto outOfMemory = [&memory] {
        if (memory.refusal() != QueryBudget::Refusal::None)
            throw EOutOfResources(memory.refusalMessage());
    };

    // The views show the companies where the user may run the program, and company 0.
    connection.setCompanies(r.companies);
    SqliteStatement st = [&] {
        try {
            return r.clientText ? connection.prepareClient(r.statement)
                                : connection.prepareServer(r.statement);
        } catch (const EDatabaseError&) {
            outOfMemory();
            throw;
        }
    }();
    QList<StatementColumn> columns;
    for (int i = 0; i < sqlite3_column_count(st.get()); ++i) {
        const char* d = sqlite3_column_decltype(st.get(), i);
        columns << StatementColumn{QString::fromUtf8(sqlite3_column_name(st.get(), i)),
                                   d ? QByteArray(d) : QByteArray()};
    }

    // The markers are those SQLite found in the text: a name inside quotes or brackets is
    // never one. Each name is bound once wherever it stands.
    for (int i = 1; i <= sqlite3_bind_parameter_count(st.get()); ++i) {
        const char* marker = sqlite3_bind_parameter_name(st.get(), i);
        if (!marker || marker[0] == '?')
            throw EDatabaseError("La sentencia tiene parámetros sin nombre; el servidor de "
                                 "aplicaciones solo enlaza parámetros por su nombre (:NOMBRE).");
        BindSqlValue(connection.handle(), st.get(), i, r.valueOf(QString::fromUtf8(marker + 1)));
    }

    connection.startClock(r.seconds);
    try {
        QByteArray rows = ReadProviderRows(connection.handle(), st.get(), columns, limits);
        connection.stopClock();
        return rows;
    } catch (const EDatabaseError&) {
        connection.stopClock();
        if (connection.timedOut())
            throw EOutOfResources(QString("La consulta superó %1 segundos, el tiempo máximo del "
                                          "servidor de aplicaciones (SEGUNDOS_CONSULTA).")
                                      .arg(r.seconds));
        outOfMemory();
        throw;
    } catch (const EOutOfMemory&) {
        connection.stopClock();
        outOfMemory();
        throw;
    } catch (...) {
        connection.stopClock();
        throw;
    }
}

// A setting that is not a number falls back to def, and the result is then held within low and
// high: for SEGUNDOS_CONSULTA "abc" gives 60 and 0 gives 1, so a setting cannot switch a limit
// off.
int ProviderService::setting(const char* name, int def, int low, int high) const
{
    bool ok = false;
    const int v = db_.setting(QString::fromLatin1(name), QString::number(def)).toInt(&ok);
    return std::clamp(ok ? v : def, low, high);
}
