// Preparing and finalising one SQLite statement.
#include "platform/db/sqlitestatement.h"

#include <sqlite3.h>

#include <utility>

SqliteStatement::SqliteStatement(sqlite3* db, const QByteArray& utf8)
{
    const char* tail = nullptr;
    rc_ = sqlite3_prepare_v2(db, utf8.constData(), int(utf8.size()), &stmt_, &tail);
    if (rc_ != SQLITE_OK) {
        // After an error there is normally no statement, and finalising null does nothing.
        sqlite3_finalize(stmt_);
        stmt_ = nullptr;
    }
    // For "SELECT 1; SELECT 2" the tail offset is 9, just after the semicolon. Text holding only
    // blanks or comments prepares with SQLITE_OK but no statement, so ok() is false there.
    tail_ = tail ? qsizetype(tail - utf8.constData()) : utf8.size();
}

SqliteStatement::~SqliteStatement()
{
    sqlite3_finalize(stmt_);
}

SqliteStatement::SqliteStatement(SqliteStatement&& other) noexcept
    : stmt_(std::exchange(other.stmt_, nullptr)), rc_(other.rc_), tail_(other.tail_)
{
}

SqliteStatement& SqliteStatement::operator=(SqliteStatement&& other) noexcept
{
    if (this != &other) {
        // The statement held so far is finalised before the other is taken over. Without the
        // self-assignment test this would destroy the very handle being kept.
        sqlite3_finalize(stmt_);
        stmt_ = std::exchange(other.stmt_, nullptr);
        rc_ = other.rc_;
        tail_ = other.tail_;
    }
    return *this;
}
