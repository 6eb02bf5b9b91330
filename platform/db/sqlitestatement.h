// A prepared SQLite statement owned by one object: finalised when it goes, whatever the path.
// Preparing keeps the text that follows the first statement (tail) for callers that check it.
#pragma once

#include <QByteArray>

struct sqlite3;
struct sqlite3_stmt;

class SqliteStatement final
{
public:
    SqliteStatement() = default;
    // Prepares the first statement of utf8; the result code is in prepareResult() (SQLITE_OK,
    // or the engine's error, whose message sqlite3_errmsg(db) holds).
    SqliteStatement(sqlite3* db, const QByteArray& utf8);
    ~SqliteStatement();
    SqliteStatement(SqliteStatement&& other) noexcept;
    SqliteStatement& operator=(SqliteStatement&& other) noexcept;
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;

    int prepareResult() const { return rc_; }
    // True when the text held a statement and it was prepared.
    bool ok() const { return stmt_ != nullptr; }
    sqlite3_stmt* get() const { return stmt_; }
    // Offset in the prepared bytes where the text after the first statement starts.
    qsizetype tailOffset() const { return tail_; }

private:
    sqlite3_stmt* stmt_ = nullptr;
    int rc_ = 0;
    qsizetype tail_ = 0;
};
