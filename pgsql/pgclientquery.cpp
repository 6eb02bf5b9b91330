// Running one client text on PostgreSQL: checked by its query tree, its rows read one by one.
#include "pgsql/pgclientquery.h"

#include "pgsql/pgmarkers.h"
#include "pgsql/pgquerytree.h"
#include "platform/core/exceptions.h"
#include "platform/core/tdatetime.h"
#include "platform/core/utf8text.h"
#include "platform/remote/resultset.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QSet>
#include <QSqlDriver>
#include <QStringList>

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <libpq-fe.h>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

namespace {

// Runs one client SELECT on a libpq connection borrowed from the Qt driver and streams its rows
// into a sink. inClientTransaction is the core: it opens a read-only transaction under the client
// role, prepares the text while TreeWatch catches the printed query tree, has checkReach compare
// that tree with the catalogue, and only then executes the prepared statement. Rows arrive one by
// one and go either to ResultSetSink, which builds the typed binary answer, or to RowsSink, which
// keeps texts. Refusals travel as exceptions, and on both outcomes the transaction is rolled back
// and the prepared statement dropped, so the connection can serve the next query.
struct ResultDeleter
{
    void operator()(PGresult* r) const { PQclear(r); }
};
using Result = std::unique_ptr<PGresult, ResultDeleter>;

// Borrows the connection from the driver: it still belongs to db, so nothing here may close it,
// and db must stay open while the pointer is in use. A database without a driver gives an invalid
// QVariant and is refused like one of another type.
PGconn* connectionOf(QSqlDatabase& db)
{
    const QVariant handle = db.driver() ? db.driver()->handle() : QVariant();
    // The driver's handle is the libpq connection (its type named as typedef or as struct).
    if (!handle.isValid() ||
        (qstrcmp(handle.typeName(), "PGconn*") != 0 && qstrcmp(handle.typeName(), "pg_conn*") != 0))
        throw EDatabaseError(QStringLiteral("La conexión no es de PostgreSQL."));
    // The variant stores the pointer itself, so data() is the address of a PGconn* and has to be
    // dereferenced once.
    return *static_cast<PGconn* const*>(handle.data());
}

// Prefers the primary message of the result, which comes without the severity prefix, detail or
// hint. With a null result, or one that has no such field, the connection's last error is used, so
// callers may pass nullptr when sending itself failed.
QString errorOf(PGconn* c, PGresult* r)
{
    const char* m = r ? PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
    return QString::fromUtf8(m ? m : PQerrorMessage(c)).trimmed();
}

// A fixed statement of the server (never a client's text).
void command(PGconn* c, const char* sql)
{
    // The string may hold several statements. PQexec stops at the first that fails and otherwise
    // returns the result of the last, so this one status covers them all.
    Result r(PQexec(c, sql));
    if (PQresultStatus(r.get()) != PGRES_COMMAND_OK && PQresultStatus(r.get()) != PGRES_TUPLES_OK)
        throw EDatabaseError(QStringLiteral("PostgreSQL: %1").arg(errorOf(c, r.get())));
}

// The settings of a client's transaction; a database installed before the server role could
// set them is told so.
void settings(PGconn* c, const char* sql)
{
    Result r(PQexec(c, sql));
    if (PQresultStatus(r.get()) == PGRES_COMMAND_OK)
        return;
    // SQLSTATE 42501 is insufficient privilege: the server role was not allowed to change one of
    // the settings. Any other state falls through to the general message.
    const char* state = PQresultErrorField(r.get(), PG_DIAG_SQLSTATE);
    if (state && qstrcmp(state, "42501") == 0)
        throw EDatabaseError(QStringLiteral(
            "La base de datos PostgreSQL no tiene los permisos que usa esta versión del servidor "
            "de aplicaciones; instale de nuevo su esquema (zentar-demo-db --postgresql o el "
            "instalador del esquema)."));
    throw EDatabaseError(QStringLiteral("PostgreSQL: %1").arg(errorOf(c, r.get())));
}

// Role names cannot be sent as parameters of SET ROLE, so the name is quoted into the command.
// Inner quotes are doubled: a"b becomes "a""b", which keeps the whole name one identifier.
QByteArray quotedIdentifier(const QString& name)
{
    QString q = name;
    q.replace('"', QLatin1String("\"\""));
    return ('"' + q + '"').toUtf8();
}

const char* const kOnlySelect =
    "El servidor de aplicaciones solo ejecuta una única sentencia SELECT de consulta.";
const char* const kSecondStatement =
    "La sentencia contiene más de una instrucción; el servidor de aplicaciones solo ejecuta una "
    "única sentencia SELECT de consulta.";
const char* const kReserved = "La sentencia consulta tablas reservadas o que no están al alcance "
                              "de los clientes del servidor de aplicaciones";
// The query tree PostgreSQL prints of a text is up to a hundred times its size (each constant
// or column a node of some 150 bytes): the texts are kept short enough for that print to stay
// a few megabytes. The module's statements are a few kilobytes.
constexpr qsizetype kMaxStatementBytes = 65536;
// One fixed name serves each query on a connection, so the statement must be deallocated before
// the next PQprepare, which would otherwise fail because the name is taken.
const char* const kStatement = "zentar_consulta";
// Serves both as the search path of the transaction and as the schema checkReach demands of every
// relation, so unqualified names resolve where the check expects them.
const char* const kDataSchema = "zentar";

// The first, friendly look: one statement that starts as a reading one. PostgreSQL's own
// refusals stand behind it.
void refuseByText(const QString& sql, const QByteArray& utf8)
{
    // Measured in UTF-8 bytes, not characters: 65536 bytes pass and 65537 are refused, so accented
    // text reaches the limit with fewer characters.
    if (utf8.size() > kMaxStatementBytes)
        throw EDatabaseError(
            QString("La sentencia supera el máximo de %1 bytes.").arg(kMaxStatementBytes));
    const QString code = PgCodeOnly(sql);
    qsizetype i = 0;
    // Opening parentheses are skipped together with spaces so that a text such as "(SELECT 1)
    // UNION (SELECT 2)" is still recognised by its first keyword.
    while (i < code.size() && (code[i].isSpace() || code[i] == '('))
        ++i;
    qsizetype j = i;
    while (j < code.size() && code[j].isLetter())
        ++j;
    const QString keyword = code.mid(i, j - i).toUpper();
    if (keyword != QLatin1String("SELECT") && keyword != QLatin1String("WITH") &&
        keyword != QLatin1String("VALUES"))
        throw EDatabaseError(kOnlySelect);
    // Semicolons at the end are tolerated: after the first one only spaces and more semicolons may
    // follow. "SELECT 1; ;" passes this look, while "SELECT 1; SELECT 2" is refused at the second
    // S.
    const qsizetype semicolon = code.indexOf(';');
    if (semicolon >= 0)
        for (qsizetype k = semicolon; k < code.size(); ++k)
            if (!code[k].isSpace() && code[k] != ';')
                throw EDatabaseError(kSecondStatement);
}

// Uses the same lower bound of 1 ms as the transaction's timeout, so the message states the limit
// that was applied: 60000 reads as 60 seconds and 1500 as 1.5.
EOutOfResources timeLimit(const PgClientQuery::Limits& limits)
{
    return EOutOfResources(QStringLiteral("La consulta superó %1 segundos, el tiempo máximo del "
                                          "servidor de aplicaciones (SEGUNDOS_CONSULTA).")
                               .arg(std::max(1, limits.timeoutMs) / 1000.0));
}

EOutOfResources rowLimit(const PgClientQuery::Limits& limits)
{
    return EOutOfResources(QStringLiteral("La consulta devuelve más de %1 filas, el máximo del "
                                          "servidor de aplicaciones (FILAS_CONSULTA).")
                               .arg(limits.maxRows));
}

// Whole megabytes by integer division: the default of 536870912 bytes is shown as 512.
EOutOfResources byteLimit(const PgClientQuery::Limits& limits)
{
    return EOutOfResources(QStringLiteral("La respuesta de la consulta supera %1 MB, el máximo "
                                          "del servidor de aplicaciones (MEGAS_RESPUESTA).")
                               .arg(limits.maxBytes / (1024 * 1024)));
}

// A failed step of a client's text, in the clerk's words where a limit is the reason.
[[noreturn]] void raise(PGconn* c, PGresult* r, const PgClientQuery::Limits& limits)
{
    // SQLSTATE 57014 is a cancelled statement, which is how statement_timeout ends one, and 53400
    // is an exceeded configuration limit, here temp_file_limit. The cancellation this code
    // requests itself does not come through here, because results that follow a refusal are
    // skipped before raise is called.
    const char* state = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
    if (state && qstrcmp(state, "57014") == 0)
        throw timeLimit(limits);
    if (state && qstrcmp(state, "53400") == 0)
        throw EOutOfResources(QStringLiteral("La consulta necesita más de %1 MB de archivos "
                                             "temporales en PostgreSQL, el máximo del servidor "
                                             "de aplicaciones (MEGAS_RESPUESTA).")
                                  .arg(limits.maxBytes / (1024 * 1024)));
    throw EDatabaseError(QStringLiteral("PostgreSQL: %1").arg(errorOf(c, r)));
}

// The query tree PostgreSQL prints while it parses the client's statement, a notice while it is
// asked for. While trees are printed no notice reaches the driver's reader (which writes them to
// the program's error output); only the tree of the statement's own parse is kept.
struct TreeWatch
{
    bool keep = false;
    QByteArray tree;
    static void receive(void* self, const PGresult* r)
    {
        // libpq passes back the pointer given to PQsetNoticeReceiver. The detail text belongs to
        // the notice's result, so it is copied into tree. Each matching notice replaces the one
        // before, which is why keep must be true only around the client's own PQprepare.
        auto* watch = static_cast<TreeWatch*>(self);
        const char* primary = PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY);
        const char* detail = PQresultErrorField(r, PG_DIAG_MESSAGE_DETAIL);
        if (watch->keep && primary && detail && qstrcmp(primary, "parse tree:") == 0)
            watch->tree = detail;
    }
};

// The notice receiver of a connection replaced for a scope (libpq's own receiver, the one the
// driver leaves, takes no argument of its own).
class NoticeScope
{
public:
    NoticeScope(PGconn* c, TreeWatch& watch)
        : c_(c), before_(PQsetNoticeReceiver(c, &TreeWatch::receive, &watch))
    {
    }
    // Runs on exceptions too, so libpq is never left holding the address of a TreeWatch that has
    // gone out of scope.
    ~NoticeScope() { PQsetNoticeReceiver(c_, before_, nullptr); }
    NoticeScope(const NoticeScope&) = delete;
    NoticeScope& operator=(const NoticeScope&) = delete;

private:
    PGconn* c_;
    PQnoticeReceiver before_;
};

// Writes a PostgreSQL array literal, for example {10,20}. An empty set gives {}, for which = ANY
// is true of no row, so that part of the catalogue query returns nothing.
QByteArray oidArray(const QSet<quint32>& oids)
{
    QByteArray out = "{";
    for (quint32 oid : oids) {
        if (out.size() > 1)
            out += ',';
        out += QByteArray::number(oid);
    }
    return out + '}';
}

// Every function, operator and relation of the tree against the catalogue: what is not found
// there as allowed is refused, so an identifier the catalogue does not know is refused too.
void checkReach(PGconn* c, const PgQueryTree& tree)
{
    // The shape of the tree is judged first, which needs no query; only a tree that passes has its
    // identifiers looked up.
    if (const QString why = tree.structureRefusal(); !why.isEmpty())
        throw EDatabaseError(why);
    // The names are joined without quoting, so an entry of allowedFunctions must not contain
    // commas, quotes, braces, backslashes or spaces.
    QByteArray names = "{";
    for (const QString& name : PgClientQuery::allowedFunctions()) {
        if (names.size() > 1)
            names += ',';
        names += name.toUtf8();
    }
    names += '}';
    const QByteArray functions = oidArray(tree.functions), operators = oidArray(tree.operators),
                     relations = oidArray(tree.relations);
    const char* values[] = {functions.constData(), names.constData(), operators.constData(),
                            relations.constData(), kDataSchema};
    // Returns one row per identifier found: its kind (f, o or r), oid, name and whether it is
    // allowed. A function must live in pg_catalog and also be on the list, implement a pg_catalog
    // operator or serve a cast, so a function called lower in another schema is refused. The
    // listed names are compared without argument types, so every overload of a listed name passes.
    Result r(PQexecParams(
        c,
        "SELECT 'f', p.oid::int8, p.proname::text, p.pronamespace = "
        "'pg_catalog'::regnamespace AND (p.proname = ANY ($2::text[]) OR EXISTS (SELECT 1 FROM "
        "pg_catalog.pg_operator o WHERE o.oprcode = p.oid AND o.oprnamespace = "
        "'pg_catalog'::regnamespace) OR EXISTS (SELECT 1 FROM pg_catalog.pg_cast k WHERE "
        "k.castfunc = p.oid)) FROM pg_catalog.pg_proc p WHERE p.oid = ANY ($1::oid[]) "
        "UNION ALL SELECT 'o', o.oid::int8, o.oprname::text, o.oprnamespace = "
        "'pg_catalog'::regnamespace FROM pg_catalog.pg_operator o WHERE o.oid = ANY ($3::oid[]) "
        "UNION ALL SELECT 'r', c.oid::int8, c.relname::text, c.relnamespace = "
        "$5::text::regnamespace FROM pg_catalog.pg_class c WHERE c.oid = ANY ($4::oid[])",
        5, nullptr, values, nullptr, nullptr, 0));
    if (PQresultStatus(r.get()) != PGRES_TUPLES_OK)
        throw EDatabaseError(QStringLiteral("PostgreSQL: %1").arg(errorOf(c, r.get())));
    QSet<quint32> allowedFunctions, allowedOperators, allowedRelations;
    QHash<quint32, QString> functionNames, operatorNames, relationNames;
    for (int i = 0; i < PQntuples(r.get()); ++i) {
        const char kind = PQgetvalue(r.get(), i, 0)[0];
        const quint32 oid = QByteArray(PQgetvalue(r.get(), i, 1)).toUInt();
        const QString name = QString::fromUtf8(PQgetvalue(r.get(), i, 2));
        const bool allowed = PQgetvalue(r.get(), i, 3)[0] == 't';
        auto& set = kind == 'f'   ? allowedFunctions
                    : kind == 'o' ? allowedOperators
                                  : allowedRelations;
        auto& byOid = kind == 'f' ? functionNames : kind == 'o' ? operatorNames : relationNames;
        // The name is kept for refused entries too, so that the message can name them. An
        // identifier with no row at all is shown as its number.
        byOid.insert(oid, name);
        if (allowed)
            set.insert(oid);
    }
    auto nameOf = [](const QHash<quint32, QString>& names, quint32 oid) {
        return names.value(oid, QString::number(oid));
    };
    for (quint32 oid : tree.functions)
        if (!allowedFunctions.contains(oid))
            throw EDatabaseError(QStringLiteral("La función %1 no está permitida en las consultas "
                                                "del servidor de aplicaciones.")
                                     .arg(nameOf(functionNames, oid)));
    for (quint32 oid : tree.operators)
        if (!allowedOperators.contains(oid))
            throw EDatabaseError(QStringLiteral("El operador %1 no está permitido en las "
                                                "consultas del servidor de aplicaciones.")
                                     .arg(nameOf(operatorNames, oid)));
    for (quint32 oid : tree.relations)
        if (!allowedRelations.contains(oid))
            throw EDatabaseError(
                QStringLiteral("%1 (%2).")
                    .arg(QString::fromUtf8(kReserved), nameOf(relationNames, oid)));
}

// Asks PostgreSQL to stop the command under way; what it had sent is still read and dropped.
void cancelRunning(PGconn* c)
{
    // PQcancel sends its request over a separate connection and returns without waiting for the
    // statement to stop, so the caller still has to read results until none is left. If no cancel
    // object can be made, the remaining rows are simply read and dropped.
    PGcancel* cancel = PQgetCancel(c);
    if (!cancel)
        return;
    char why[256];
    PQcancel(cancel, why, int(sizeof why));
    PQfreeCancel(cancel);
}

// The bytes a row brings, as the answer's writer counts them (a cell's header and its value).
qint64 weightOf(const PGresult* r)
{
    qint64 bytes = 0;
    // Five bytes per cell plus the length of its text; a null has length 0 and still counts 5. A
    // row holding "abc" and a null weighs 8 + 5 = 13.
    for (int j = 0; j < PQnfields(r); ++j)
        bytes += 5 + qint64(PQgetlength(r, 0, j));
    return bytes;
}

// Runs the text in the client's transaction and hands its columns and then each row, as it
// arrives, to the sink (columns(r), add(r) for row 0 of r, bytes() so far); the transaction is
// always ended.
template <typename Sink>
void inClientTransaction(QSqlDatabase& db, const QString& clientRole, const QList<int>& companies,
                         const QString& sql, const QVariantList& values,
                         const PgClientQuery::Limits& limits, Sink& sink, qint64* largestMessage)
{
    const QByteArray text = sql.toUtf8();
    // Comes before the transaction opens and outside the try block, so a text refused here has
    // nothing to roll back.
    refuseByText(sql, text);
    PGconn* c = connectionOf(db);
    // Counts the settings and the parse as well as the execution, so the time limit covers the
    // whole request and not each step anew.
    QElapsedTimer clock;
    clock.start();
    // PostgreSQL reads a statement_timeout of 0 as no limit, so a zero or negative setting is
    // raised to 1 ms.
    const int timeoutMs = std::max(1, limits.timeoutMs);
    const QByteArray role = quotedIdentifier(clientRole);
    // Companies 3, 7 and 12 become "3,7,12"; with no companies the setting is an empty string.
    QByteArray list;
    for (int code : companies)
        list += (list.isEmpty() ? "" : ",") + QByteArray::number(code);
    bool prepared = false;
    // The order inside the command matters. Settings that need the server role's permissions come
    // before SET LOCAL ROLE, and printing of trees is switched on last so that the earlier
    // statements are not printed. temp_file_limit is in kilobytes, so 512 MB is written as 524288;
    // the clamp keeps it at 1 or more, since -1 would mean no limit. SET LOCAL makes all of it end
    // with the transaction.
    try {
        // The companies are numbers, written in the command as they are. The tree of the
        // statement is printed to this connection only, never to the server's log.
        settings(
            c, QByteArray("BEGIN TRANSACTION READ ONLY; SELECT set_config('zentar.empresas', '")
                   .append(list)
                   .append("', true); SET LOCAL statement_timeout = ")
                   .append(QByteArray::number(timeoutMs))
                   .append("; SET LOCAL search_path = ")
                   .append(kDataSchema)
                   .append("; SET LOCAL temp_file_limit = ")
                   .append(QByteArray::number(std::clamp<qint64>(limits.maxBytes / 1024, 1,
                                                                 std::numeric_limits<int>::max())))
                   .append("; SET LOCAL log_min_messages = fatal; SET LOCAL "
                           "client_min_messages = log; SET LOCAL debug_pretty_print = off; "
                           "SET LOCAL ROLE ")
                   .append(role)
                   .append("; SET LOCAL debug_print_parse = on")
                   .constData());
        // Declared outside the block because the tree is read after the old notice receiver is
        // back, and because the watch has to outlive the scope that points to it.
        TreeWatch watch;
        {
            NoticeScope notices(c, watch);
            watch.keep = true;
            Result parsed(PQprepare(c, kStatement, text.constData(), 0, nullptr));
            // The command that turns printing off is itself parsed while printing is still on.
            // Clearing keep first stops its tree from replacing that of the client's statement.
            watch.keep = false;
            if (PQresultStatus(parsed.get()) != PGRES_COMMAND_OK)
                raise(c, parsed.get(), limits);
            // From here the statement exists in the session, and a rollback does not remove it;
            // the flag tells the catch block to deallocate it.
            prepared = true;
            // The check and the read within what is left of the time limit.
            const qint64 left = timeoutMs - clock.elapsed();
            // A remainder of exactly 0 must not reach statement_timeout, where it would lift the
            // limit instead of ending the query.
            if (left <= 0)
                throw timeLimit(limits);
            // Returns to the server role to restore the log settings, then takes the client role
            // again for the check and the execution. If parsing used 250 ms of 60000, the new
            // timeout is 59750. It applies to each later statement separately, the catalogue query
            // and the client's query.
            command(c, QByteArray("SET LOCAL debug_print_parse = off; SET LOCAL ROLE NONE; SET "
                                  "LOCAL log_min_messages TO DEFAULT; SET LOCAL "
                                  "client_min_messages TO DEFAULT; SET LOCAL statement_timeout = ")
                           .append(QByteArray::number(left))
                           .append("; SET LOCAL ROLE ")
                           .append(role)
                           .constData());
        }
        if (largestMessage)
            *largestMessage = std::max(*largestMessage, qint64(watch.tree.size()));
        // Must come before anything is executed: so far the client's text has only been parsed. A
        // refusal thrown here goes to the catch block, which ends the transaction.
        checkReach(c, PgQueryTree::read(watch.tree));

        std::vector<QByteArray> texts;
        std::vector<const char*> pointers;
        texts.reserve(size_t(values.size()));
        for (const QVariant& v : values) {
            // libpq sends a null pointer as SQL NULL. The empty entry only keeps texts in step
            // with pointers; an empty string that is not null gets a valid pointer and stays an
            // empty string.
            if (v.isNull()) {
                texts.emplace_back();
                pointers.push_back(nullptr);
            } else {
                texts.push_back(v.toString().toUtf8());
                pointers.push_back(texts.back().constData());
            }
        }
        // Single-row mode has to be asked for right after sending and before the first
        // PQgetResult. Without it libpq would hold the whole answer in memory before the limits
        // could be checked.
        if (!PQsendQueryPrepared(c, kStatement, int(pointers.size()), pointers.data(), nullptr,
                                 nullptr, 0) ||
            !PQsetSingleRowMode(c))
            raise(c, nullptr, limits);
        // Each row arrives alone; the one past a limit is refused and the rest of the statement
        // cancelled, what was already on its way read and dropped.
        std::exception_ptr refusal;
        // Stores the exception instead of throwing it, because the results still under way have to
        // be read to the end first.
        auto refuse = [&](std::exception_ptr why) {
            refusal = why;
            cancelRunning(c);
        };
        qint64 rows = 0;
        bool described = false;
        // Runs until PQgetResult returns null, as libpq requires before the connection takes
        // another command.
        while (PGresult* next = PQgetResult(c)) {
            Result r(next);
            const ExecStatusType status = PQresultStatus(r.get());
            // After a cancellation the server usually reports 57014, which raise would turn into a
            // time limit message. Skipping it keeps the first reason.
            if (refusal)
                continue;
            if (status == PGRES_SINGLE_TUPLE || status == PGRES_TUPLES_OK) {
                if (!described) {
                    sink.columns(r.get());
                    described = true;
                }
                // In single-row mode the rows are followed by a PGRES_TUPLES_OK result with no
                // rows. For a query that finds nothing it is the only result, and so the one that
                // supplies the columns.
                if (status == PGRES_TUPLES_OK)
                    continue;
                const qint64 weight = weightOf(r.get());
                if (largestMessage)
                    *largestMessage = std::max(*largestMessage, weight);
                // With a maximum of 1000000, row 1000001 is the one refused. Rows already in the
                // sink do not reach the caller, since the exception is rethrown after the loop.
                if (++rows > limits.maxRows) {
                    refuse(std::make_exception_ptr(rowLimit(limits)));
                } else if (sink.bytes() + weight > limits.maxBytes) {
                    refuse(std::make_exception_ptr(byteLimit(limits)));
                } else {
                    sink.add(r.get());
                    // The weight is taken from PostgreSQL's text form, while the sink may store a
                    // value in another size, so its real count is checked again after the row is
                    // added.
                    if (sink.bytes() > limits.maxBytes)
                        refuse(std::make_exception_ptr(byteLimit(limits)));
                }
                continue;
            }
            try {
                // An error can arrive after rows have already been delivered, for example a
                // division by zero in a later row. It is caught at once and kept so that the loop
                // can finish reading.
                raise(c, r.get(), limits);
            } catch (...) {
                refusal = std::current_exception();
            }
        }
        if (refusal)
            std::rethrow_exception(refusal);
    } catch (...) {
        // The rollback comes first because an aborted transaction accepts no DEALLOCATE. Neither
        // result is checked, so the caller receives the original exception rather than an error of
        // the clean-up.
        Result end(PQexec(c, "ROLLBACK"));
        if (prepared)
            Result dropped(PQexec(c, QByteArray("DEALLOCATE ").append(kStatement).constData()));
        throw;
    }
    // Success also ends in a rollback: the transaction is read-only, so there is nothing to
    // commit, and the local settings and role are undone with it.
    command(c, QByteArray("ROLLBACK; DEALLOCATE ").append(kStatement).constData());
}

// Type identifiers of PostgreSQL's built-in types (pg_type.oid, fixed by the server).
enum PgType : Oid
{
    Bool = 16,
    Bytea = 17,
    Int8 = 20,
    Int2 = 21,
    Int4 = 23,
    Text = 25,
    Float4 = 700,
    Float8 = 701,
    Bpchar = 1042,
    Varchar = 1043,
    DateType = 1082,
    Timestamp = 1114,
    Numeric = 1700,
};

// Used for the column's declared type and again for each cell, so both agree. Types without a case
// of their own, such as uuid or time, travel as the text PostgreSQL prints.
VarType kindOf(Oid type)
{
    switch (type) {
    case Bool:
        return VarType::Boolean;
    case Bytea:
        return VarType::Binary;
    case Int8:
        return VarType::Int64;
    case Int2:
        return VarType::SmallInt;
    case Int4:
        return VarType::Integer;
    case Float4:
    case Float8:
    case Numeric:
        return VarType::Double;
    case DateType:
    case Timestamp:
        return VarType::Date;
    default:
        return VarType::UString;
    }
}

// "yyyy-mm-dd[ hh:mm:ss[.ffffff]]" as PostgreSQL writes dates and timestamps (ISO style).
bool parseTimestamp(const char* s, int length, TDateTime& out)
{
    // Reads count digits from position at, giving -1 when the text ends early or holds something
    // else. For "2024-03-05", digits(5, 2) gives 3, while "infinity" gives -1 at once and makes
    // the parse fail.
    auto digits = [&](int at, int count) {
        int v = 0;
        for (int k = at; k < at + count; ++k) {
            if (k >= length || s[k] < '0' || s[k] > '9')
                return -1;
            v = v * 10 + (s[k] - '0');
        }
        return v;
    };
    const int y = digits(0, 4), mo = digits(5, 2), d = digits(8, 2);
    if (y < 0 || mo < 0 || d < 0 || length < 10)
        return false;
    int h = 0, mi = 0, se = 0, ms = 0;
    if (length >= 19) {
        h = digits(11, 2);
        mi = digits(14, 2);
        se = digits(17, 2);
        if (h < 0 || mi < 0 || se < 0)
            return false;
        // Keeps the first three decimals, weighted 100, 10 and 1, and cuts the rest without
        // rounding: ".5" gives 500 ms and ".123456" gives 123.
        if (length > 20 && s[19] == '.') {
            int scale = 100;
            for (int k = 20; k < length && k < 23 && s[k] >= '0' && s[k] <= '9'; ++k) {
                ms += (s[k] - '0') * scale;
                scale /= 10;
            }
        }
    }
    // The two values only test that the date and the time are possible; out is written after both
    // succeed, so a false return leaves it untouched.
    TDateTime date, time;
    if (!TryEncodeDate(y, mo, d, date) || !TryEncodeTime(h, mi, se, ms, time))
        return false;
    out = EncodeDateTime(y, mo, d, h, mi, se, ms);
    return true;
}

} // namespace

namespace {

// Rows into the providers' result set, cell by cell as each row arrives.
class ResultSetSink
{
public:
    // Must run once before the first add: it records the column types that add relies on and
    // creates the writer, which needs the column list to start.
    void columns(const PGresult* r)
    {
        QList<ResultColumn> columns;
        for (int j = 0; j < PQnfields(r); ++j) {
            types_.push_back(PQftype(r, j));
            ResultColumn col;
            col.name = QString::fromUtf8(PQfname(r, j));
            col.type = kindOf(types_.back());
            const int mod = PQfmod(r, j);
            // PostgreSQL stores the declared width of char(n) and varchar(n) plus 4, so
            // varchar(30) arrives as 34 and gives a size of 30. Without a declared width the
            // modifier is -1 and size is not set.
            if ((types_.back() == Bpchar || types_.back() == Varchar) && mod > 4)
                col.size = mod - 4;
            columns << col;
        }
        writer_.emplace(columns);
    }

    qint64 bytes() const { return writer_ ? qint64(writer_->byteCount()) : 0; }

    void add(const PGresult* r)
    {
        ResultSetWriter& writer = *writer_;
        writer.beginRow();
        for (int j = 0; j < int(types_.size()); ++j) {
            if (PQgetisnull(r, 0, j)) {
                writer.addNull();
                continue;
            }
            const char* v = PQgetvalue(r, 0, j);
            const int n = PQgetlength(r, 0, j);
            // The statement is executed with text results, so each value is parsed from its
            // printed form. Every path adds exactly one cell, which keeps the row in step with the
            // columns.
            switch (kindOf(types_[size_t(j)])) {
            case VarType::SmallInt:
                writer.addSmallInt(std::int16_t(std::atoi(v)));
                break;
            case VarType::Integer:
                writer.addInteger(std::int32_t(std::atol(v)));
                break;
            case VarType::Int64:
                writer.addInt64(std::atoll(v));
                break;
            case VarType::Double:
                writer.addDouble(std::strtod(v, nullptr));
                break;
            case VarType::Date: {
                TDateTime when;
                // A date that cannot be read as a calendar day, such as "infinity", becomes a null
                // cell rather than an error.
                if (parseTimestamp(v, n, when))
                    writer.addDate(when);
                else
                    writer.addNull();
                break;
            }
            case VarType::Boolean:
                writer.addCell(Variant(v[0] == 't'));
                break;
            case VarType::Binary: {
                size_t length = 0;
                // The text form of bytea is decoded into a buffer that libpq allocates. QByteArray
                // copies it, so the buffer can be released with PQfreemem straight afterwards.
                unsigned char* raw =
                    PQunescapeBytea(reinterpret_cast<const unsigned char*>(v), &length);
                writer.addCell(Variant::fromBinary(
                    QByteArray(reinterpret_cast<const char*>(raw), qsizetype(length))));
                PQfreemem(raw);
                break;
            }
            default:
                writer.addText(v, n);
            }
        }
    }

    QByteArray finish()
    {
        // If columns was never called there is no writer, and a writer for an empty column list
        // supplies the answer.
        return writer_ ? writer_->finish() : ResultSetWriter(QList<ResultColumn>()).finish();
    }

private:
    std::vector<Oid> types_;
    std::optional<ResultSetWriter> writer_;
};

// Rows as texts.
class RowsSink
{
public:
    void columns(const PGresult* r)
    {
        for (int j = 0; j < PQnfields(r); ++j)
            out.columns << QString::fromUtf8(PQfname(r, j));
    }

    qint64 bytes() const { return bytes_; }

    void add(const PGresult* r)
    {
        QVariantList row;
        row.reserve(PQnfields(r));
        for (int j = 0; j < PQnfields(r); ++j) {
            // Same sum as weightOf, so once a row has passed the check made before add, the one
            // made after it passes too.
            bytes_ += 5 + PQgetlength(r, 0, j);
            // A null cell becomes an invalid QVariant, which keeps it distinct from an empty text.
            row << (PQgetisnull(r, 0, j)
                        ? QVariant()
                        : QVariant(TextFromUtf8(PQgetvalue(r, 0, j), PQgetlength(r, 0, j))));
        }
        out.rows << row;
    }

    PgRows out;

private:
    qint64 bytes_ = 0;
};

} // namespace

// When largestMessage is given it must already hold a value: it is only ever raised, so one
// variable can gather the maximum over several queries. finish is reached only if no limit or
// error was thrown, so a partial answer is never returned.
QByteArray PgClientQuery::runResultSet(QSqlDatabase& db, const QString& clientRole,
                                       const QList<int>& companies, const QString& sql,
                                       const QVariantList& values, const Limits& limits,
                                       qint64* largestMessage)
{
    ResultSetSink sink;
    inClientTransaction(db, clientRole, companies, sql, values, limits, sink, largestMessage);
    return sink.finish();
}

PgRows PgClientQuery::run(QSqlDatabase& db, const QString& clientRole, const QList<int>& companies,
                          const QString& sql, const QVariantList& values, const Limits& limits)
{
    RowsSink sink;
    inClientTransaction(db, clientRole, companies, sql, values, limits, sink, nullptr);
    // A member of a local object is not moved by a plain return, so the move is written out to
    // avoid a copy.
    return std::move(sink.out);
}

// Built on the first call and shared afterwards. Some entries are never typed as calls but are
// what PostgreSQL puts in the tree for a piece of syntax: AT TIME ZONE becomes timezone and
// OVERLAPS becomes overlaps. Removing one of these refuses the syntax as well, and adding a name
// admits all its overloads in pg_catalog.
const QStringList& PgClientQuery::allowedFunctions()
{
    static const QStringList names = {
        // aggregates and windows
        "avg", "count", "max", "min", "sum", "string_agg", "array_agg", "bool_and", "bool_or",
        "every", "stddev", "stddev_pop", "stddev_samp", "variance", "var_pop", "var_samp",
        "row_number", "rank", "dense_rank", "ntile", "lag", "lead", "first_value", "last_value",
        "nth_value", "percent_rank", "cume_dist", "in_range",
        // texts
        "length", "char_length", "character_length", "octet_length", "lower", "upper", "initcap",
        "btrim", "ltrim", "rtrim", "substr", "substring", "replace", "strpos", "position", "left",
        "right", "lpad", "rpad", "repeat", "concat", "concat_ws", "split_part", "translate", "chr",
        "ascii", "to_hex", "format", "reverse", "starts_with", "overlay", "like_escape",
        "similar_to_escape", "similar_escape", "regexp_replace", "regexp_match",
        "regexp_split_to_array", "normalize", "is_normalized",
        // numbers
        "abs", "round", "trunc", "floor", "ceil", "ceiling", "mod", "div", "power", "pow", "sqrt",
        "cbrt", "sign", "exp", "ln", "log", "log10", "width_bucket", "scale", "to_char",
        "to_number",
        // dates
        "to_date", "to_timestamp", "date_part", "extract", "date_trunc", "date_bin", "age",
        "make_date", "make_time", "make_timestamp", "make_interval", "justify_days",
        "justify_hours", "justify_interval", "isfinite", "now", "timezone", "overlaps",
        // arrays and series
        "generate_series", "unnest", "array_length", "array_lower", "array_upper",
        "array_to_string", "string_to_array", "cardinality", "array_position"};
    return names;
}
