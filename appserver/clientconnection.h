// The connection that runs the statements of providers (clients' texts and the server's own),
// built so that what a client must not read is out of its reach whatever the text says:
//
// - its main database is an empty one in memory; the data file is attached read-only as
//   "datos"; the server file (users, grants, settings) is never opened here;
// - every table of the data file is shadowed by a TEMP view of the same name and columns; a
//   table with a company column (COD_EMPR) shows only the rows of company 0 and of the companies
//   where the session's user may run the program (setCompanies);
// - a client's text is first compiled on a probe connection that holds nothing but empty tables
//   shaped as those views (no data file, no catalogue rows): a name that does not resolve there
//   (a qualified "datos.X", the catalogue, a server table) is refused before the real text is
//   compiled; names resolve the same way on both, so what compiled on the probe reads the views;
// - the compiled program of both is then read (EXPLAIN): every table or index it opens must be
//   one of the views' tables and indexes in the data file (on the probe: one of its tables), no
//   virtual table may be opened, and every function called must be on the allow-list of what a
//   reporting SELECT needs (no load_extension, fts3_tokenizer, file or blob-making functions);
// - statements run under a time limit (progress handler) and SQLite's own caps on a value's
//   length, a LIKE or GLOB pattern's and a text's size; the answer's rows and bytes are capped
//   by the reader. The progress handler runs between steps only, so the functions whose one
//   call could outlast the limit are bounded: LIKE and GLOB by those caps (a call costs about
//   the value's length times the pattern's), instr, replace, trim and printf replaced by
//   versions of ours (clientfunctions.h);
// - RIGHT and FULL JOIN together with OR are refused: SQLite 3.40 answers them wrongly over
//   views with conditions;
// - a request's memory is counted as SQLite takes it (querymemory.h) and bounded; temporary
//   tables, sorts and DISTINCT keep to memory (temp_store), so a request writes no temporary
//   file and its temporary storage falls under the same bound.
//
// On PostgreSQL the same rule belongs to the database: the server tables in a schema the client
// role has no privilege on, row-level security policies on every table with COD_EMPR keyed on a
// per-session setting of the permitted companies, read-only transactions and statement_timeout.
#pragma once

#include "appserver/querymemory.h"
#include "platform/db/sqlitestatement.h"

#include <QElapsedTimer>
#include <QList>
#include <QString>

struct sqlite3;

class ClientConnection final
{
public:
    // Raises EDatabaseError when the data file cannot be opened read-only.
    explicit ClientConnection(const QString& dataFile);
    ~ClientConnection();
    ClientConnection(const ClientConnection&) = delete;
    ClientConnection& operator=(const ClientConnection&) = delete;

    // The companies (besides 0) whose rows the views show; cheap when neither they nor the data
    // file's schema changed.
    void setCompanies(const QList<int>& companies);
    const QList<int>& companies() const { return companies_; }

    // A client's text as one checked, prepared read-only SELECT. Raises EDatabaseError with a
    // Spanish message.
    SqliteStatement prepareClient(const QString& sql);
    // One of the server's own provider statements, over the same views.
    SqliteStatement prepareServer(const QString& sql);

    // The time limit of what runs next (0: none); timedOut() tells whether it stopped a step.
    void startClock(int seconds);
    void stopClock();
    bool timedOut() const { return timedOut_; }

    sqlite3* handle() const { return db_; }
    // The count of what SQLite takes for this connection's requests (querymemory.h).
    QueryBudget& memory() { return *memory_; }

    // The functions a client's statement may call (lower case).
    static bool allowedFunction(const QByteArray& name);

    // The longest value of the server's own statements (a company's letterhead picture) and of
    // a client's text, and the longest LIKE or GLOB pattern. SQLite's LIKE and GLOB take about
    // 1 ns per character of the value times the pattern's (a GLOB class up to 2 ns): 8 MB and
    // 64 bytes keep one call near a second.
    static constexpr int kServerValueBytes = 64 * 1024 * 1024;
    static constexpr int kClientValueBytes = 8 * 1024 * 1024;
    static constexpr int kPatternBytes = 64;
    // What the connection keeps from one request to the next (the data file's pages, the
    // views' schema), counted with a request's memory but not against its bound.
    static constexpr qint64 kCacheBytes = 4 * 1024 * 1024;

private:
    void exec(sqlite3* db, const QByteArray& sql);
    void checkProgram(sqlite3* db, const QByteArray& statement, bool probe);
    QList<int> allowedRoots();
    static int onProgress(void* self);

    QueryBudget* memory_ = nullptr;
    sqlite3* db_ = nullptr;
    sqlite3* probe_ = nullptr;
    QList<int> companies_;
    bool viewsMade_ = false;
    int schemaVersion_ = 0; // of the data file when the views were made
    QStringList tables_;    // the data file's tables, as the views name them
    qint64 limitMs_ = 0;
    QElapsedTimer clock_;
    bool timedOut_ = false;
};
