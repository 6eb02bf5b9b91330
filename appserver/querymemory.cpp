// SQLite's allocator for the whole process, counting what the server's queries take.
#include "appserver/querymemory.h"

#include "platform/core/exceptions.h"

#include <sqlite3.h>

#include <cstdlib>
#include <cstring>

namespace {

// Each allocation carries the budget it was counted in and its size, ahead of SQLite's bytes
// (16 bytes keep SQLite's 8-byte alignment and malloc's 16).
struct Header
{
    QueryBudget* budget;
    qint64 size;
};
static_assert(sizeof(Header) == 16);

// The server's total is taken by each budget in chunks, so that the sessions' threads do not
// meet on one counter at every allocation; it is over by at most two chunks per connection.
constexpr qint64 kChunk = 1 << 20;

std::atomic<qint64> serverTotal{0};
std::atomic<qint64> serverCap{0};
std::atomic<bool> running{false};
thread_local QueryBudget* active = nullptr;

Header* headerOf(void* p)
{
    return static_cast<Header*>(p) - 1;
}

void* countedMalloc(int n)
{
    QueryBudget* b = active;
    if (b && !b->charge(n, true))
        return nullptr;
    auto* h = static_cast<Header*>(std::malloc(sizeof(Header) + size_t(n)));
    if (!h) {
        if (b)
            b->uncharge(n);
        return nullptr;
    }
    h->budget = b;
    h->size = n;
    return h + 1;
}

void countedFree(void* p)
{
    if (!p)
        return;
    Header* h = headerOf(p);
    if (h->budget)
        h->budget->uncharge(h->size);
    std::free(h);
}

void* countedRealloc(void* p, int n)
{
    Header* h = headerOf(p);
    QueryBudget* b = h->budget;
    const qint64 old = h->size;
    if (b && n > old && !b->charge(n - old, b == active))
        return nullptr;
    auto* grown = static_cast<Header*>(std::realloc(h, sizeof(Header) + size_t(n)));
    if (!grown) {
        if (b && n > old)
            b->uncharge(n - old);
        return nullptr;
    }
    if (b && n < old)
        b->uncharge(old - n);
    grown->size = n;
    return grown + 1;
}

int countedSize(void* p)
{
    return p ? int(headerOf(p)->size) : 0;
}

int countedRoundup(int n)
{
    return (n + 7) & ~7;
}

int countedInit(void*)
{
    running.store(true);
    return SQLITE_OK;
}

void countedShutdown(void*)
{
    running.store(false);
}

// Before main, before anything can start SQLite. The count of SQLite's own memory statistics
// stays off: it takes one lock for the whole process on every allocation.
const bool configured = [] {
    static const sqlite3_mem_methods methods = {countedMalloc,   countedFree,    countedRealloc,
                                                countedSize,     countedRoundup, countedInit,
                                                countedShutdown, nullptr};
    (void)sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    return sqlite3_config(SQLITE_CONFIG_MALLOC, &methods) == SQLITE_OK;
}();

qint64 roundUp(qint64 n)
{
    return (n + kChunk - 1) / kChunk * kChunk;
}

} // namespace

namespace QueryMemory {

bool installed()
{
    if (!configured)
        return false;
    (void)sqlite3_initialize();
    return running.load();
}

void setServerLimit(qint64 bytes)
{
    serverCap.store(bytes, std::memory_order_relaxed);
}

qint64 serverLimit()
{
    return serverCap.load(std::memory_order_relaxed);
}

qint64 inUse()
{
    return serverTotal.load(std::memory_order_relaxed);
}

Hold::Hold(qint64 bytes) : bytes_(bytes)
{
    serverTotal.fetch_add(bytes_, std::memory_order_relaxed);
}

Hold::~Hold()
{
    serverTotal.fetch_sub(bytes_, std::memory_order_relaxed);
}

Hold& Hold::operator=(Hold&& other) noexcept
{
    if (this != &other) {
        serverTotal.fetch_sub(bytes_, std::memory_order_relaxed);
        bytes_ = other.bytes_;
        other.bytes_ = 0;
    }
    return *this;
}

} // namespace QueryMemory

bool QueryBudget::charge(qint64 n, bool enforce)
{
    const qint64 now = bytes_.fetch_add(n, std::memory_order_relaxed) + n;
    const qint64 limit = limit_.load(std::memory_order_relaxed);
    if (enforce && limit > 0 && now - base_ > limit + allowance_) {
        bytes_.fetch_sub(n, std::memory_order_relaxed);
        refusal_ = Refusal::Request;
        refusedBound_ = limit;
        return false;
    }
    const qint64 reserved = reserved_.load(std::memory_order_relaxed);
    if (now > reserved) {
        const qint64 more = roundUp(now - reserved);
        const qint64 total = serverTotal.fetch_add(more, std::memory_order_relaxed) + more;
        const qint64 cap = serverCap.load(std::memory_order_relaxed);
        if (enforce && limit > 0 && cap > 0 && total > cap) {
            serverTotal.fetch_sub(more, std::memory_order_relaxed);
            bytes_.fetch_sub(n, std::memory_order_relaxed);
            refusal_ = Refusal::Server;
            refusedBound_ = cap;
            return false;
        }
        reserved_.fetch_add(more, std::memory_order_relaxed);
    }
    return true;
}

void QueryBudget::uncharge(qint64 n)
{
    const qint64 now = bytes_.fetch_sub(n, std::memory_order_relaxed) - n;
    qint64 reserved = reserved_.load(std::memory_order_relaxed);
    if (reserved - now > 2 * kChunk) {
        const qint64 back = (reserved - now - kChunk) / kChunk * kChunk;
        if (reserved_.compare_exchange_strong(reserved, reserved - back, std::memory_order_relaxed))
            serverTotal.fetch_sub(back, std::memory_order_relaxed);
    }
}

void QueryBudget::release(QueryBudget* budget)
{
    if (!budget)
        return;
    budget->hold(0);
    const qint64 reserved = budget->reserved_.exchange(0);
    serverTotal.fetch_sub(reserved, std::memory_order_relaxed);
    if (budget->bytes() == 0)
        delete budget;
    // Otherwise an allocation counted in it outlived its connection (SQLite frees all of a
    // connection's memory as it closes, so this is not expected): it stays for that one.
}

void QueryBudget::hold(qint64 answerBytes)
{
    const qint64 delta = answerBytes - held_;
    if (delta > 0) {
        if (!charge(delta, true))
            throw EOutOfResources(refusalMessage());
    } else if (delta < 0) {
        uncharge(-delta);
    }
    held_ = answerBytes;
}

void QueryBudget::begin(qint64 limit, qint64 allowance)
{
    refusal_ = Refusal::None;
    base_ = bytes();
    allowance_ = allowance;
    limit_.store(limit, std::memory_order_relaxed);
}

void QueryBudget::end()
{
    limit_.store(0, std::memory_order_relaxed);
}

QString QueryBudget::refusalMessage() const
{
    const qint64 megas = refusedBound_ / (1024 * 1024);
    if (refusal_ == Refusal::Server)
        return QString("Las consultas en curso ocupan %1 MB de memoria, el máximo del servidor de "
                       "aplicaciones (MEGAS_SERVIDOR); intente de nuevo en un momento.")
            .arg(megas);
    return QString("La consulta necesita más de %1 MB de memoria, el máximo de una consulta del "
                   "servidor de aplicaciones (MEGAS_RESPUESTA).")
        .arg(megas);
}

QueryMemoryScope::QueryMemoryScope(QueryBudget& budget, qint64 limit, qint64 allowance)
    : budget_(budget), previous_(active)
{
    budget_.begin(limit, allowance);
    active = &budget_;
}

QueryMemoryScope::~QueryMemoryScope()
{
    active = previous_;
    budget_.end();
}
