// When the process gives the heap's free room back to the system: after a large dataset is
// dropped (closed, cleared or destroyed), at most once in an interval for the whole process,
// by one thread at a time. Giving memory back walks every arena of the allocator and unmaps its
// free pages, and each unmapping makes every core running a thread of the process flush its page
// tables; done on every load or clear, a process of many threads spent most of its time there.
// Blocks of 64 KiB and more are mapped on their own and go back as they are freed, whatever
// this does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace HeapReturn {

// A dataset that held at least this much when it was dropped is a large one.
constexpr std::size_t kLargeDataset = std::size_t(4) << 20;
// The shortest time between two returns of the process.
constexpr std::int64_t kIntervalMs = 2000;

// Called when a dataset that held bytes drops them; returns whether the heap was given back.
bool released(std::size_t bytes);

// What the policy runs on: a monotonic clock in milliseconds and the return itself
// (malloc_trim). Tests put their own; empty functions restore the process's.
void setClock(std::function<std::int64_t()> clock);
void setTrim(std::function<void()> trim);

} // namespace HeapReturn
