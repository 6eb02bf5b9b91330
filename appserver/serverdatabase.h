// The server's own connection to its database (one per client session), and the schema: a
// numbered list of SQL scripts kept as resources; a new database receives all of them, an
// existing one those above the version recorded in SV_VERSI. Scripts may hold sections for one
// engine between "{IF SQLITE}" or "{IF PG}" and "{fi}".
//
// Two files: the data file (the suite's tables, which the clients' statements read) and the
// server file (users, grants, permissions, settings, sessions, notes, login failures: the SV_*
// tables), attached to this connection as "sv" so that the server's statements name its tables
// unqualified. The connection that runs clients' texts opens the data file only
// (clientconnection.h). A database older than version 3 has its server tables moved to the
// server file by that step.
//
// Nothing is created silently: a missing, empty or unreadable data file is refused with a
// message naming it and how to create it when a server session opens it (Creation::Refuse);
// the demo generator and tests create databases. Writes run in immediate transactions with a busy
// timeout, so that sessions in parallel wait for each other instead of failing. The sessions of
// one process take the file's write lock in turn through a gate of the process (a waiter goes on
// the moment the writer before it ends; SQLite's busy handler sleeps up to 100 ms at a time, and
// 200 logins at once slept most of their time there); the busy timeout is left for the writers
// of other processes.
//
// On PostgreSQL (overPostgreSql) the connection is one of the server's role whose search path
// names the data schema and "sv", so the same statements reach the same tables; the schema is
// installed and upgraded by its owner (pgsql/pgschema.h), never by a session. Write transactions
// there take one transaction-scoped advisory lock, so that they follow each other as SQLite's
// immediate transactions do (numbers read inside cannot be taken meanwhile); the lock is waited
// for as long as SQLite's busy timeout, then refused. The login's writes instead take advisory
// locks of their own keys (the user, the client address, the numbered table), so that logins of
// different users never wait for each other or for the server's other writes.
#pragma once

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariantList>

#include <memory>
#include <mutex>

class QSqlError;
struct sqlite3;

class ServerDatabase final
{
public:
    enum class Creation
    {
        Refuse, // a missing data file is an error (the server's sessions open it so)
        Allowed // a missing data file is created (with its folder) with the full schema
    };
    // Opens the data file and attaches the server file (by default ServerFileFor(file)); a new
    // server file is readable by its owner only. Raises EDatabaseError with a Spanish message.
    explicit ServerDatabase(const QString& file, Creation creation = Creation::Allowed,
                            const QString& serverFile = QString());
    // Takes over an open QPSQL connection (by its Qt SQL name; removed when this ends) of the
    // server's role. databaseName and serverName are what the login result names. Raises
    // EDatabaseError when the schema is missing or of another version.
    static std::unique_ptr<ServerDatabase> overPostgreSql(const QString& connectionName,
                                                          const QString& databaseName,
                                                          const QString& serverName);
    ~ServerDatabase();
    ServerDatabase(const ServerDatabase&) = delete;
    ServerDatabase& operator=(const ServerDatabase&) = delete;

    QSqlDatabase db() const;
    sqlite3* handle() const { return handle_; }
    // "SQLITE" or "PG".
    const QString& engine() const { return engine_; }
    // The database and the machine that holds it, as the login result names them.
    QString databaseName() const;
    QString serverName() const;
    const QString& file() const { return file_; }
    const QString& serverFile() const { return serverFile_; }
    // The server file that goes with a data file: "<folder>/<name>-servidor.db".
    static QString ServerFileFor(const QString& dataFile);

    // Runs a statement with positional values ('?' placeholders); raises EDatabaseError.
    QSqlQuery exec(const QString& sql, const QVariantList& values = {});
    // First column of the first row, or an invalid QVariant when there is no row.
    QVariant scalar(const QString& sql, const QVariantList& values = {});

    // MAX(column) + 1 of one of the server's own tables (constant names, never a client's text);
    // 1 for an empty table. Callers hold the write transaction that inserts the number.
    int nextNumber(const char* table, const char* column);

    // On PostgreSQL, the role the general library's statements of a client run as (its row
    // policies keyed on the transaction's companies); empty: they run as the server's.
    void setLibraryRole(const QString& role) { libraryRole_ = role; }
    // Runs one of the library's statements for a client (librarystatements.h), whose checks it
    // passed: on PostgreSQL, with a library role set, in a transaction of that role where only
    // company 0 and these companies are within reach, so that the database itself refuses any
    // other; else as exec. Answers the rows affected. Raises EDatabaseError.
    int execForLibrary(const QString& sql, const QVariantList& values, const QList<int>& companies);

    // A write transaction. Raises EDatabaseError, in the clerk's words when another session
    // held the write lock for longer than the write wait.
    void transaction();
    // A write transaction that waits only for those that name one of the same keys: on
    // PostgreSQL one transaction-scoped advisory lock per key (lockKey), taken in the order
    // given, never the server's one lock; on SQLite the same as transaction(), the file having one
    // writer at a time. Callers name keys in one order everywhere (user, address, table), so
    // that two transactions never wait for each other's keys.
    void transaction(const QStringList& keys);
    // Inside a transaction(keys): one more key, after those it holds in that order.
    void lockAlso(const QString& key);
    void commit();
    void rollback();
    // One statement that writes, on its own (its own transaction): on SQLite through the gate
    // of the process's writers. Raises EDatabaseError.
    QSqlQuery write(const QString& sql, const QVariantList& values = {});
    // The advisory lock of a key on PostgreSQL: the same in every server process.
    static qint64 lockKey(const QString& key);
    // How long a write transaction waits for the one under way in another session (the busy
    // timeout on SQLite, the advisory lock's lock_timeout on PostgreSQL); 10 s by default.
    void setWriteWait(int milliseconds);

    // The generation of users, grants and permissions (SV_GENER): it changes whenever a row of
    // SV_USUAR, SV_USEMP or SV_USPRO does, whoever changes it. One prepared statement, kept, so
    // that every request of a session may ask. Raises EDatabaseError.
    qint64 grantsGeneration();

    // Server settings (SV_PARAM).
    QString setting(const QString& name, const QString& def) const;
    void setSetting(const QString& name, const QString& value);

    int schemaVersion();
    static int latestSchemaVersion();
    // The script text of one version with the sections of the given engine kept.
    static QString schemaScript(int version, const QString& engine);
    // Keeps the "{IF <engine>}" sections of that engine, drops the others.
    static QString expandEngineSections(const QString& script, const QString& engine);

private:
    ServerDatabase() = default;
    bool onPg() const { return engine_ == QLatin1String("PG"); }
    void upgradeSchema();
    void runScript(const QString& script);

    void refuseUnusable(Creation creation) const;
    // Journal modes, the server file and the schema, on the connection just opened.
    void prepareFiles();
    void closeConnection();
    // "what: the engine's text", or the message for a damaged file of this database.
    QString dbError(const QString& what, const QSqlError& e) const;

    QString file_;
    QString serverFile_;
    QString connectionName_;
    sqlite3* handle_ = nullptr;
    QString engine_ = QStringLiteral("SQLITE");
    QString pgDatabase_;
    QString pgServer_;
    int writeWaitMs_ = 10000;
    QString libraryRole_;
    // SQLite: the gate of this process's writers of the file, and whether this connection holds it.
    std::shared_ptr<std::timed_mutex> gate_;
    bool gateHeld_ = false;
    void enterGate();
    void leaveGate();
    std::unique_ptr<QSqlQuery> generation_; // ends before the connection
};
