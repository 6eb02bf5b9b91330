// SQuery, a query of the direct database connection: a dataset whose records are the rows of
// its statement, run on an SDatabase.
//
// The statement is a list of lines (SQL). Its named parameters (":PSM_COD_EMPR") become the
// dataset's parameters, in order of first appearance, keeping the value of a parameter whose
// name stays when the text changes. "{IF kind}...{fi}" sections are expanded for the
// connection's engine kind when the statement is prepared, so the parameters are those of the
// expanded text. Open fetches every row into memory; ExecSQL runs a statement that returns no
// rows. A query whose connection is closed connects it first.
//
// Field types come from the declared column types on SQLite (SMALLINT, INTEGER, VARCHAR(n),
// CHAR(n), DATETIME, NUMERIC ...; dates stored as ISO texts are read as dates) and from the
// driver elsewhere; exact numerics are read as doubles. Fields declared before opening are
// kept and filled by name; fields made from the columns are forgotten when the query closes.
//
// Cached updates (SetCachedUpdates(true)): records appended and posted while the query is open
// are pending inserts into the statement's table (UpdateTableName, by default the first table
// after FROM). ApplyUpdates writes every pending row in one call; a row that the database
// refuses stays pending, with its error in UpdateErrors(); written rows leave the dataset.
// Auto-increment fields (SetAutoIncField) are left to the database and not inserted. Edits and
// deletions of fetched rows are not written: only inserts are cached.
#pragma once

#include "platform/data/dataset.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>

class SDatabase;

class SQuery : public TDataSet
{
public:
    explicit SQuery(SDatabase* connection = nullptr, const QString& name = QString());
    ~SQuery() override;

    SDatabase* Connection() const { return connection_; }
    void SetConnection(SDatabase* connection);

    const QStringList& SQL() const { return sql_; }
    void SetSQL(const QStringList& lines);
    // The lines joined with line breaks.
    QString SQLText() const;
    void SetSQLText(const QString& text);
    // The text that goes to the database: conditional sections expanded for the connection.
    QString ExpandedSQL() const;

    // Checks the text and brings the parameters in line with it (Open and ExecSQL do this).
    // Cheap when neither the text nor the connection's driver changed since the last time.
    void Prepare();
    // Runs a statement that returns no rows (the dataset stays closed).
    void ExecSQL();
    int RowsAffected() const { return rowsAffected_; }

    bool CachedUpdates() const { return cachedUpdates_; }
    void SetCachedUpdates(bool cached);
    QString UpdateTableName;
    void SetAutoIncField(const QString& fieldName, bool autoInc);
    bool IsAutoIncField(const QString& fieldName) const;
    // Pending inserts.
    int ChangeCount();
    bool UpdatesPending() { return ChangeCount() > 0; }
    // Writes the pending inserts; returns how many failed (they stay pending). maxErrors is
    // accepted for the callers' sake; every row is always tried.
    int ApplyUpdates(int maxErrors = -1);
    const QStringList& UpdateErrors() const { return updateErrors_; }
    // Drops the pending inserts without writing them.
    void CancelUpdates();

    // Number of statements sent to the database by this query (opens and runs).
    std::int64_t StatementsSent() const { return statementsSent_; }

protected:
    void OpenCursor() override;
    void CloseCursor() override;

private:
    SDatabase* requireConnection();
    void syncParams(const QStringList& names);
    QString updateTable() const;
    QList<TBookmark> pendingRows();
    [[noreturn]] void fail(const QString& message) const;

    SDatabase* connection_ = nullptr;
    QStringList sql_;
    bool cachedUpdates_ = false;
    QSet<QString> autoIncFields_; // upper-cased names
    QStringList updateErrors_;
    bool fieldsFromDefs_ = false;
    std::int64_t firstNewRow_ = 0; // physical rows from here on were appended, not fetched
    int rowsAffected_ = -1;
    std::int64_t statementsSent_ = 0;
    // What the parameters were last brought in line with.
    bool prepared_ = false;
    const SDatabase* preparedConnection_ = nullptr;
    QString preparedDriverId_;
};
