// The policy that gives the heap's free room back to the system (see heapreturn.h).
#include "platform/data/heapreturn.h"

#include <malloc.h>

#include <atomic>
#include <chrono>
#include <mutex>

namespace {

std::int64_t steadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

struct Hooks
{
    std::mutex lock;
    std::function<std::int64_t()> clock;
    std::function<void()> trim;
};

Hooks& hooks()
{
    static Hooks h;
    return h;
}

std::atomic<bool> busy{false};
// The time of the last return; no return yet is as long ago as can be.
std::atomic<std::int64_t> lastReturn{INT64_MIN / 2};

} // namespace

namespace HeapReturn {

bool released(std::size_t bytes)
{
    if (bytes < kLargeDataset)
        return false;
    // One thread returns memory at a time; the others go on without waiting for it.
    if (busy.exchange(true, std::memory_order_acquire))
        return false;
    std::function<std::int64_t()> clock;
    std::function<void()> trim;
    {
        std::lock_guard<std::mutex> l(hooks().lock);
        clock = hooks().clock;
        trim = hooks().trim;
    }
    const std::int64_t now = clock ? clock() : steadyMs();
    const bool due = now - lastReturn.load(std::memory_order_relaxed) >= kIntervalMs;
    if (due) {
        lastReturn.store(now, std::memory_order_relaxed);
        if (trim)
            trim();
        else
            malloc_trim(0);
    }
    busy.store(false, std::memory_order_release);
    return due;
}

void setClock(std::function<std::int64_t()> clock)
{
    std::lock_guard<std::mutex> l(hooks().lock);
    hooks().clock = std::move(clock);
    lastReturn.store(INT64_MIN / 2, std::memory_order_relaxed);
}

void setTrim(std::function<void()> trim)
{
    std::lock_guard<std::mutex> l(hooks().lock);
    hooks().trim = std::move(trim);
}

} // namespace HeapReturn
