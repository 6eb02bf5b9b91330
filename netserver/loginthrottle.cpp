// Counting failed logins by address and the wait they earn.
#include "netserver/loginthrottle.h"

#include <QMutexLocker>

#include <algorithm>

// Keeps one failure counter per address behind a single lock: failed() raises it after a refused
// login, delayMs() turns it into the wait before the next one, and expire() clears a count whose
// last failure is older than the window.
LoginThrottle::LoginThrottle() = default;

LoginThrottle::LoginThrottle(const Rules& rules) : rules_(rules) {}

void LoginThrottle::expire(Entry& e) const
{
    if (e.failures > 0 && e.last.isValid() &&
        e.last.elapsed() > std::int64_t(rules_.windowSeconds) * 1000)
        e.failures = 0;
}

int LoginThrottle::delayMs(const QString& address)
{
    QMutexLocker locker(&lock_);
    auto it = entries_.find(address);
    if (it == entries_.end())
        return 0;
    expire(*it);
    const int over = it->failures - rules_.freeFailures;
    if (over < 0)
        return 0;
    // With the default rules the fifth failure gives 250 ms, the sixth 500 and the tenth 8000, the
    // ceiling; capping the shift at 20 keeps a long run from overflowing.
    const std::int64_t delay = std::int64_t(rules_.firstDelayMs) << std::min(over, 20);
    return int(std::min<std::int64_t>(delay, rules_.maxDelayMs));
}

int LoginThrottle::failed(const QString& address)
{
    QMutexLocker locker(&lock_);
    if (entries_.size() > 100000) // a flood of addresses: forget the quiet ones
        entries_.removeIf([this](QHash<QString, Entry>::iterator it) {
            expire(it.value());
            return it->failures == 0;
        });
    Entry& e = entries_[address];
    expire(e);
    ++e.failures;
    e.last.start();
    return e.failures;
}
