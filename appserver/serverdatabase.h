// One connection of the application server to its database (one per client session), and the
// schema: a numbered list of SQL scripts kept as resources; a new database receives all of them,
// an existing one those above the version recorded in SV_VERSI. Scripts may hold sections for
// one engine between "{IF SQLITE}" or "{IF PG}" and "{fi}".
#pragma once

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariantList>

struct sqlite3;

class ServerDatabase final
{
public:
    // Opens the SQLite file, creating it (and its folder) with the full schema when missing;
    // a new file is readable by its owner only.
    // Raises EDatabaseError with a Spanish message on failure.
    explicit ServerDatabase(const QString& file);
    ~ServerDatabase();
    ServerDatabase(const ServerDatabase&) = delete;
    ServerDatabase& operator=(const ServerDatabase&) = delete;

    QSqlDatabase db() const;
    sqlite3* handle() const { return handle_; }
    const QString& file() const { return file_; }

    // Runs a statement with positional values ('?' placeholders); raises EDatabaseError.
    QSqlQuery exec(const QString& sql, const QVariantList& values = {});
    // First column of the first row, or an invalid QVariant when there is no row.
    QVariant scalar(const QString& sql, const QVariantList& values = {});

    // MAX(column) + 1 of one of the server's own tables (constant names, never a client's text);
    // 1 for an empty table. Callers hold the write transaction that inserts the number.
    int nextNumber(const char* table, const char* column);

    void transaction();
    void commit();
    void rollback();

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
    void upgradeSchema();
    void runScript(const QString& script);

    QString file_;
    QString connectionName_;
    sqlite3* handle_ = nullptr;
};
