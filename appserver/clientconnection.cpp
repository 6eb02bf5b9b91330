// The read-only, company-filtered connection of providers and the check of clients' texts.
#include "appserver/clientconnection.h"

#include "appserver/clientfunctions.h"
#include "platform/core/exceptions.h"
#include "platform/db/sqliteerror.h"
#include "platform/db/sqlitefunctions.h"

#include <QSet>
#include <QUrl>

#include <sqlite3.h>

namespace {

// Runs provider statements over company-filtered views of the data file, after compiling a
// client's text on a second connection that holds only empty tables of the same shape.
// setCompanies builds both sides together and has to run before prepareClient, since until then
// the probe knows no table names. prepareClient passes a text through a keyword test, the probe
// and a reading of its compiled program, then repeats the last two on the real connection.
// prepareServer uses the same views without those checks. Long runs are stopped from onProgress,
// which SQLite calls while a statement executes.
const char* const kOnlySelect =
    "El servidor de aplicaciones solo ejecuta una única sentencia SELECT de consulta.";
// Has no closing stop because callers append either ": reason" or ".".
const char* const kReserved = "La sentencia consulta tablas reservadas o que no están al alcance "
                              "de los clientes del servidor de aplicaciones";

// Used twice: prepareClient tests it first to give its own message, and the constructor sets it as
// SQLite's limit on both connections.
constexpr int kMaxStatementBytes = 1000000;

// Start of a word character as SQLite's tokenizer takes them (letters, digits, _, $ and every
// byte of a non-ASCII character).
bool isWordByte(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '$' || c >= 0x80;
}

// Whether the text joins with RIGHT or FULL and has an OR anywhere, reading its words as
// SQLite's tokenizer does: texts, quoted names and comments are no words. Both keywords can
// only be written as bare words (SQLite refuses a quoted join type).
bool rightJoinWithOr(const char* s)
{
    bool join = false, orSeen = false;
    while (*s) {
        const auto c = static_cast<unsigned char>(*s);
        if (c == '\'' || c == '"' || c == '`' || c == '[') {
            const char close = c == '[' ? ']' : char(c);
            ++s;
            while (*s && !(*s == close && (close == ']' || s[1] != close)))
                s += (*s == close) ? 2 : 1; // a doubled quote stays inside
            if (*s)
                ++s;
        } else if (s[0] == '-' && s[1] == '-') {
            while (*s && *s != '\n')
                ++s;
        } else if (s[0] == '/' && s[1] == '*') {
            const char* e = strstr(s + 2, "*/");
            s = e ? e + 2 : s + strlen(s);
        } else if (isWordByte(c)) {
            const char* start = s;
            while (*s && isWordByte(static_cast<unsigned char>(*s)))
                ++s;
            const QByteArray word = QByteArray(start, s - start).toUpper();
            join = join || word == "RIGHT" || word == "FULL";
            orSeen = orSeen || word == "OR";
        } else {
            ++s;
        }
    }
    return join && orSeen;
}

// Makes a name from the data file usable in CREATE and DROP, where identifiers cannot be bound as
// parameters. Inner quotes are doubled, so a"b becomes "a""b".
QByteArray quoted(const QString& name)
{
    QString q = name;
    q.replace('"', "\"\"");
    return ('"' + q + '"').toUtf8();
}

// Skips blanks, comments and the given separator; an unterminated comment runs to the end.
const char* skipFiller(const char* s, char separator)
{
    while (*s) {
        if (*s == ' ' || *s == '\t' || *s == '\r' || *s == '\n' || *s == '\f' || *s == separator) {
            ++s;
        } else if (s[0] == '-' && s[1] == '-') {
            while (*s && *s != '\n')
                ++s;
        } else if (s[0] == '/' && s[1] == '*') {
            const char* e = strstr(s + 2, "*/");
            if (!e)
                return s + strlen(s);
            s = e + 2;
        } else {
            break;
        }
    }
    return s;
}

// The next row of one of the server's own reads of the catalogue; false at its end. A statement
// that did not prepare or a step that failed (a damaged file) raises, so that no view or allowed
// page is left out silently.
bool nextRow(sqlite3* db, const SqliteStatement& st)
{
    const int rc = st.ok() ? sqlite3_step(st.get()) : st.prepareResult();
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    throw EDatabaseError(
        SqliteFailureMessage(db, "Error al leer el catálogo de la base de datos de consulta"));
}

// First keyword of the text after blanks, comments and opening brackets, upper-cased.
QByteArray firstKeyword(const char* s)
{
    s = skipFiller(s, '(');
    QByteArray w;
    while (*s && ((*s >= 'A' && *s <= 'Z') || (*s >= 'a' && *s <= 'z')))
        w += *s++;
    return w.toUpper();
}

// Carries the refused function's name out of the authorizer, which can only return a code to
// SQLite.
struct AuthState
{
    QByteArray refusedFunction;
};

int clientAuthorizer(void* data, int action, const char*, const char* name, const char*,
                     const char*)
{
    switch (action) {
    case SQLITE_SELECT:
    case SQLITE_READ:
    case SQLITE_RECURSIVE:
        return SQLITE_OK;
    case SQLITE_FUNCTION:
        if (name && ClientConnection::allowedFunction(QByteArray(name).toLower()))
            return SQLITE_OK;
        static_cast<AuthState*>(data)->refusedFunction = name ? QByteArray(name) : QByteArray();
        return SQLITE_DENY;
    default:
        return SQLITE_DENY;
    }
}

[[noreturn]] void refuseFunction(const QByteArray& name)
{
    throw EDatabaseError(QString("La función %1 no está permitida en las consultas del servidor "
                                 "de aplicaciones.")
                             .arg(QString::fromUtf8(name)));
}

// Prepares with the clients' authorizer; raises the refusal in Spanish.
SqliteStatement prepareChecked(sqlite3* db, const QByteArray& utf8, bool probe)
{
    AuthState auth;
    sqlite3_set_authorizer(db, clientAuthorizer, &auth);
    SqliteStatement st(db, utf8);
    sqlite3_set_authorizer(db, nullptr, nullptr);
    if (!auth.refusedFunction.isEmpty())
        refuseFunction(auth.refusedFunction);
    const int rc = st.prepareResult();
    if (rc == SQLITE_AUTH)
        throw EDatabaseError(kOnlySelect);
    if (rc != SQLITE_OK) {
        const QString why = QString::fromUtf8(sqlite3_errmsg(db));
        if (probe && why.startsWith(QLatin1String("no such table")))
            throw EDatabaseError(QString("%1: %2").arg(QString::fromUtf8(kReserved), why));
        throw EDatabaseError(SqliteFailureMessage(db, "Error en la sentencia"));
    }
    if (!st.ok())
        throw EDatabaseError(kOnlySelect);
    return st;
}

} // namespace

bool ClientConnection::allowedFunction(const QByteArray& name)
{
    // Matching is exact, so callers lower-case the name first. The LIKE and GLOB operators compile
    // to calls of like and glob, which is why they are listed.
    static const QSet<QByteArray> allowed = {
        // aggregates and windows
        "avg", "count", "max", "min", "sum", "total", "group_concat", "row_number", "rank",
        "dense_rank", "ntile", "lag", "lead", "first_value", "last_value", "nth_value",
        "percent_rank", "cume_dist",
        // values, texts, numbers, dates
        "abs", "coalesce", "ifnull", "nullif", "iif", "length", "lower", "upper", "ltrim", "rtrim",
        "trim", "substr", "substring", "replace", "instr", "round", "date", "time", "datetime",
        "julianday", "strftime", "printf", "format", "typeof", "char", "unicode", "like", "glob",
        "chr", "hex", "quote", "likely", "unlikely", "likelihood", "sign", "ceil", "ceiling",
        "floor", "trunc", "mod", "power", "pow", "sqrt"};
    return allowed.contains(name);
}

ClientConnection::ClientConnection(const QString& dataFile)
{
    // Without SQLite's per-connection mutex (every column read of every row took and left it):
    // both connections belong to one session, whose requests are served one at a time, on the
    // thread of the caller (in-process) or on the session's worker thread (network server). A
    // session's connections may move between threads but are never used by two at once.
    auto open = [](sqlite3** db) {
        if (sqlite3_open_v2(":memory:", db,
                            SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                            nullptr) != SQLITE_OK)
            throw EOutOfResources("No fue posible abrir la conexión de consultas del servidor.");
        int off = 0;
        sqlite3_db_config(*db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, &off);
        sqlite3_db_config(*db, SQLITE_DBCONFIG_ENABLE_FTS3_TOKENIZER, 0, &off);
        sqlite3_db_config(*db, SQLITE_DBCONFIG_DEFENSIVE, 1, &off);
        sqlite3_db_config(*db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, &off);
        sqlite3_limit(*db, SQLITE_LIMIT_LENGTH, kServerValueBytes);
        sqlite3_limit(*db, SQLITE_LIMIT_LIKE_PATTERN_LENGTH, kPatternBytes);
        sqlite3_limit(*db, SQLITE_LIMIT_SQL_LENGTH, kMaxStatementBytes);
        sqlite3_limit(*db, SQLITE_LIMIT_COMPOUND_SELECT, 100);
        sqlite3_limit(*db, SQLITE_LIMIT_EXPR_DEPTH, 300);
        const char* failed = nullptr;
        if (!InstallSqliteFunctions(*db, &failed) || !InstallClientFunctions(*db, &failed))
            throw EDatabaseError(QString("No fue posible instalar la función %1 en la conexión de "
                                         "consultas.")
                                     .arg(QString::fromLatin1(failed)));
    };
    memory_ = new QueryBudget;
    try {
        open(&db_);
        open(&probe_);
        exec(db_, "PRAGMA temp_store = MEMORY");
        exec(probe_, "PRAGMA temp_store = MEMORY");
        sqlite3_busy_timeout(db_, 10000);
        // Read-only whatever the file's mode: the URI says so.
        const QByteArray uri = QUrl::fromLocalFile(dataFile).toEncoded() + "?mode=ro";
        sqlite3_stmt* attach = nullptr;
        int rc = sqlite3_prepare_v2(db_, "ATTACH DATABASE ? AS datos", -1, &attach, nullptr);
        if (rc == SQLITE_OK)
            rc = sqlite3_bind_text(attach, 1, uri.constData(), int(uri.size()), SQLITE_TRANSIENT);
        if (rc == SQLITE_OK)
            rc = sqlite3_step(attach) == SQLITE_DONE ? SQLITE_OK : SQLITE_ERROR;
        const QString why = SqliteFailureMessage(
            db_, QString("No fue posible abrir para consulta la base de datos %1").arg(dataFile));
        sqlite3_finalize(attach);
        if (rc != SQLITE_OK)
            throw EDatabaseError(why);
        sqlite3_limit(db_, SQLITE_LIMIT_ATTACHED, 0);
        sqlite3_limit(probe_, SQLITE_LIMIT_ATTACHED, 0);
        sqlite3_progress_handler(db_, 2000, &ClientConnection::onProgress, this);
    } catch (...) {
        sqlite3_close_v2(db_);
        sqlite3_close_v2(probe_);
        QueryBudget::release(memory_);
        throw;
    }
}

ClientConnection::~ClientConnection()
{
    sqlite3_close_v2(db_);
    sqlite3_close_v2(probe_);
    QueryBudget::release(memory_);
}

void ClientConnection::exec(sqlite3* db, const QByteArray& sql)
{
    char* err = nullptr;
    if (sqlite3_exec(db, sql.constData(), nullptr, nullptr, &err) != SQLITE_OK) {
        sqlite3_free(err);
        throw EDatabaseError(
            SqliteFailureMessage(db, "Error al preparar las vistas de las consultas del servidor"));
    }
}

void ClientConnection::setCompanies(const QList<int>& companies)
{
    int schema = 0;
    {
        SqliteStatement v(db_, "PRAGMA datos.schema_version");
        if (v.ok() && sqlite3_step(v.get()) == SQLITE_ROW)
            schema = sqlite3_column_int(v.get(), 0);
    }
    if (viewsMade_ && companies == companies_ && schema == schemaVersion_)
        return;
    exec(db_, "PRAGMA query_only = 0");
    try {
        // What the data file holds now (the server's own connection keeps its schema current).
        QList<QPair<QString, QList<QPair<QByteArray, QByteArray>>>> tables;
        {
            SqliteStatement list(db_, "SELECT name FROM datos.sqlite_master WHERE type = 'table' "
                                      "AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' AND UPPER(name) "
                                      "NOT LIKE 'SV\\_%' ESCAPE '\\' ORDER BY name");
            while (nextRow(db_, list))
                tables.append({QString::fromUtf8(reinterpret_cast<const char*>(
                                   sqlite3_column_text(list.get(), 0))),
                               {}});
        }
        for (auto& t : tables) {
            SqliteStatement cols(db_, "SELECT name, type FROM pragma_table_info(?, 'datos')");
            const QByteArray n = t.first.toUtf8();
            sqlite3_bind_text(cols.get(), 1, n.constData(), int(n.size()), SQLITE_TRANSIENT);
            while (nextRow(db_, cols))
                t.second.append(
                    {QByteArray(reinterpret_cast<const char*>(sqlite3_column_text(cols.get(), 0))),
                     QByteArray(
                         reinterpret_cast<const char*>(sqlite3_column_text(cols.get(), 1)))});
        }
        QByteArray in = "0";
        for (int c : companies)
            in += "," + QByteArray::number(c);
        exec(db_, "BEGIN");
        exec(probe_, "BEGIN");
        for (const QString& old : std::as_const(tables_)) {
            exec(db_, "DROP VIEW IF EXISTS temp." + quoted(old));
            exec(probe_, "DROP TABLE IF EXISTS temp." + quoted(old));
        }
        tables_.clear();
        for (const auto& t : tables) {
            bool company = false;
            QByteArray probeCols;
            for (const auto& c : t.second) {
                company = company || c.first.toUpper() == "COD_EMPR";
                probeCols += (probeCols.isEmpty() ? "" : ", ") +
                             quoted(QString::fromUtf8(c.first)) + " " + c.second;
            }
            QByteArray view = "CREATE TEMP VIEW " + quoted(t.first) + " AS SELECT * FROM datos." +
                              quoted(t.first);
            if (company)
                view += " WHERE COD_EMPR IN (" + in + ")";
            exec(db_, view);
            exec(probe_, "CREATE TEMP TABLE " + quoted(t.first) + " (" + probeCols + ")");
            tables_ << t.first;
        }
        exec(db_, "COMMIT");
        exec(probe_, "COMMIT");
    } catch (...) {
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_exec(probe_, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_exec(db_, "PRAGMA query_only = 1", nullptr, nullptr, nullptr);
        throw;
    }
    exec(db_, "PRAGMA query_only = 1");
    companies_ = companies;
    schemaVersion_ = schema;
    viewsMade_ = true;
}

QList<int> ClientConnection::allowedRoots()
{
    // The pages where the views' tables and their indexes start; never the catalogue.
    QList<int> roots;
    SqliteStatement q(db_, "SELECT rootpage, tbl_name FROM datos.sqlite_master WHERE type IN "
                           "('table', 'index') AND rootpage > 1");
    QSet<QString> names;
    for (const QString& t : std::as_const(tables_))
        names.insert(t.toUpper());
    while (nextRow(db_, q)) {
        const QString table =
            QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(q.get(), 1)));
        if (names.contains(table.toUpper()))
            roots << sqlite3_column_int(q.get(), 0);
    }
    return roots;
}

void ClientConnection::checkProgram(sqlite3* db, const QByteArray& statement, bool probe)
{
    SqliteStatement ex = prepareChecked(db, "EXPLAIN " + statement, probe);
    const QList<int> roots = probe ? QList<int>() : allowedRoots();
    // Where the data file is attached on this connection.
    int datos = -1;
    if (!probe) {
        for (int i = 0; const char* n = sqlite3_db_name(db, i); ++i)
            if (qstrcmp(n, "datos") == 0)
                datos = i;
    }
    constexpr int kP2IsRegister = 0x10;
    int rc;
    while ((rc = sqlite3_step(ex.get())) == SQLITE_ROW) {
        const QByteArray op(reinterpret_cast<const char*>(sqlite3_column_text(ex.get(), 1)));
        const int p2 = sqlite3_column_int(ex.get(), 3);
        const int p3 = sqlite3_column_int(ex.get(), 4);
        const QByteArray p4(reinterpret_cast<const char*>(sqlite3_column_text(ex.get(), 5)));
        const int p5 = sqlite3_column_int(ex.get(), 6);
        if (op == "OpenRead" || op == "ReopenIdx") {
            const bool fine = (p5 & kP2IsRegister) == 0 &&
                              (probe ? (p3 == 1 && p2 > 1) : (p3 == datos && roots.contains(p2)));
            if (!fine)
                throw EDatabaseError(QString::fromUtf8(kReserved) + ".");
        } else if (op.startsWith("VOpen") || op == "OpenWrite" || op.startsWith("VCreate") ||
                   op.startsWith("VUpdate")) {
            throw EDatabaseError("La sentencia usa tablas virtuales, que no están permitidas en "
                                 "las consultas del servidor de aplicaciones.");
        } else if (op == "Function" || op == "PureFunc" || op.startsWith("Agg")) {
            const qsizetype open = p4.indexOf('(');
            const QByteArray name = (open < 0 ? p4 : p4.left(open)).toLower();
            if (!name.isEmpty() && !allowedFunction(name))
                refuseFunction(name);
        }
    }
    if (rc != SQLITE_DONE)
        throw EDatabaseError(SqliteFailureMessage(db, "Error en la sentencia"));
}

SqliteStatement ClientConnection::prepareClient(const QString& sql)
{
    const QByteArray utf8 = sql.toUtf8();
    if (utf8.size() > kMaxStatementBytes)
        throw EDatabaseError(
            QString("La sentencia supera el máximo de %1 bytes.").arg(kMaxStatementBytes));
    const QByteArray kw = firstKeyword(utf8.constData());
    if (kw != "SELECT" && kw != "WITH")
        throw EDatabaseError(kOnlySelect);
    // SQLite 3.40 drops an OR of the WHERE when the left side of a RIGHT or FULL JOIN is a view
    // with a condition, which every table is here (the rows come back unfiltered).
    if (rightJoinWithOr(utf8.constData()))
        throw EDatabaseError("La sentencia une tablas con RIGHT JOIN o FULL JOIN y tiene una "
                             "condición con OR, que el motor SQLite del servidor puede responder "
                             "sin aplicar la condición. Escríbala con LEFT JOIN, o con IN en "
                             "lugar de OR.");
    // A client's values are smaller than the server's own (a letterhead's picture), so that no
    // function call over them outlasts the time limit by much (see kClientValueBytes).
    sqlite3_limit(db_, SQLITE_LIMIT_LENGTH, kClientValueBytes);

    // The probe first: only the views' names resolve there.
    SqliteStatement probe = prepareChecked(probe_, utf8, true);
    if (*skipFiller(utf8.constData() + probe.tailOffset(), ';') != '\0')
        throw EDatabaseError("La sentencia contiene más de una instrucción; el servidor de "
                             "aplicaciones solo ejecuta una única sentencia SELECT de consulta.");
    if (!sqlite3_stmt_readonly(probe.get()) || sqlite3_column_count(probe.get()) == 0)
        throw EDatabaseError(kOnlySelect);
    const QByteArray statement = utf8.left(probe.tailOffset());
    checkProgram(probe_, statement, true);

    SqliteStatement st = prepareChecked(db_, statement, false);
    if (!sqlite3_stmt_readonly(st.get()))
        throw EDatabaseError(kOnlySelect);
    checkProgram(db_, statement, false);
    return st;
}

SqliteStatement ClientConnection::prepareServer(const QString& sql)
{
    sqlite3_limit(db_, SQLITE_LIMIT_LENGTH, kServerValueBytes);
    const QByteArray utf8 = sql.toUtf8();
    SqliteStatement st(db_, utf8);
    if (!st.ok())
        throw EDatabaseError(SqliteFailureMessage(db_, "Error en la sentencia"));
    return st;
}

void ClientConnection::startClock(int seconds)
{
    // Widened before multiplying, so a large number of seconds does not overflow int.
    limitMs_ = qint64(seconds) * 1000;
    timedOut_ = false;
    clock_.start();
}

void ClientConnection::stopClock()
{
    limitMs_ = 0;
    // The pages a request read go back once it has its answer: an open session waiting for its
    // clerk holds no copy of the data file (the system keeps the file's pages for everyone).
    sqlite3_db_release_memory(db_);
    sqlite3_db_release_memory(probe_);
}

int ClientConnection::onProgress(void* self)
{
    auto* c = static_cast<ClientConnection*>(self);
    if (c->limitMs_ > 0 && c->clock_.elapsed() > c->limitMs_) {
        c->timedOut_ = true;
        return 1;
    }
    return 0;
}
