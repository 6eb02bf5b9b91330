// The memory of the server's queries, counted as it is taken: every allocation SQLite makes
// while a request runs on a query connection is counted in that connection's budget and in the
// whole process's total, and refused (SQLite then fails the step as out of memory) when the
// request would pass its bound (MEGAS_RESPUESTA) or the server its own (MEGAS_SERVIDOR). The
// answer's bytes as the reader writes them, and an answer while a transport sends it, are
// counted the same way. SQLite's own limits are process-wide or need its memory statistics,
// which take one lock for every allocation; this count takes none.
//
// SQLite runs on this library's allocator from before main (a static initializer sets it up
// before anything can start SQLite); allocations outside a request are only given a header.
// A process with a second copy of this library (a test program that also loads the module's
// library) runs SQLite on the first copy's: the second then counts the answers only.
#pragma once

#include <QString>
#include <QtGlobal>

#include <atomic>

class QueryBudget;

namespace QueryMemory {

// Whether SQLite runs on the counting allocator (false only if SQLite was started before this
// library's initializer, which nothing in the project does).
bool installed();
// The whole server's bound in bytes (0: none) and what is counted now.
void setServerLimit(qint64 bytes);
qint64 serverLimit();
qint64 inUse();

// Bytes counted against the server's bound while it lives, never refused (an answer already
// made, while a transport sends it). Moves; empty when default-made.
class Hold final
{
public:
    Hold() = default;
    explicit Hold(qint64 bytes);
    ~Hold();
    Hold(Hold&& other) noexcept : bytes_(other.bytes_) { other.bytes_ = 0; }
    Hold& operator=(Hold&& other) noexcept;
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

private:
    qint64 bytes_ = 0;
};

} // namespace QueryMemory

// The count of one query connection. Outlives nothing it counted: the connection closes before
// its budget goes.
class QueryBudget final
{
public:
    enum class Refusal
    {
        None,
        Request, // past the request's bound
        Server,  // past the server's bound
    };

    QueryBudget() = default;
    QueryBudget(const QueryBudget&) = delete;
    QueryBudget& operator=(const QueryBudget&) = delete;
    // Forgets itself when nothing counted in it is left (otherwise it stays, never freed, for
    // the allocations that still name it).
    static void release(QueryBudget* budget);

    qint64 bytes() const { return bytes_.load(std::memory_order_relaxed); }
    // What the last request over this budget was refused for, and its message in Spanish
    // naming the setting.
    Refusal refusal() const { return refusal_; }
    QString refusalMessage() const;

    // The bytes of the answer being written: counted with SQLite's. Raises EOutOfResources
    // naming the setting when they take the request or the server past its bound.
    void hold(qint64 answerBytes);

    // Internal to the allocator and the scope.
    bool charge(qint64 n, bool enforce);
    void uncharge(qint64 n);
    void begin(qint64 limit, qint64 allowance);
    void end();

private:
    ~QueryBudget() = default;
    std::atomic<qint64> bytes_{0};
    std::atomic<qint64> reserved_{0}; // taken from the server's total, in whole chunks
    std::atomic<qint64> limit_{0};    // 0: outside a request
    qint64 base_ = 0;                 // what the connection held when the request began
    qint64 allowance_ = 0;
    qint64 held_ = 0;
    Refusal refusal_ = Refusal::None;
    qint64 refusedBound_ = 0; // the bound in bytes the refusal met
};

// A request running on this thread over the budget's connection, bounded to limit bytes
// (SQLite's memory and the answer held) and allowance bytes more for what the connection keeps
// from one request to the next within bounds of its own (its page cache); its allocations are
// counted in the budget.
class QueryMemoryScope final
{
public:
    QueryMemoryScope(QueryBudget& budget, qint64 limit, qint64 allowance = 0);
    ~QueryMemoryScope();
    QueryMemoryScope(const QueryMemoryScope&) = delete;
    QueryMemoryScope& operator=(const QueryMemoryScope&) = delete;

private:
    QueryBudget& budget_;
    QueryBudget* previous_;
};
