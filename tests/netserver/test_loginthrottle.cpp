// Failed logins by address: free at first, then growing waits up to the ceiling, for the
// guessing address only; a quiet window forgets them.
#include "netserver/loginthrottle.h"

#include <QThread>

#include <gtest/gtest.h>

namespace {

TEST(LoginThrottle, OnlyTheGuessingAddressWaitsAndTheWaitGrows)
{
    LoginThrottle::Rules rules;
    rules.freeFailures = 3;
    rules.firstDelayMs = 100;
    rules.maxDelayMs = 1000;
    rules.windowSeconds = 1;
    LoginThrottle throttle(rules);
    const QString guesser = QStringLiteral("10.0.0.9");
    const int expected[] = {0, 0, 0, 100, 200, 400, 800, 1000, 1000};
    for (int i = 0; i < int(std::size(expected)); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(throttle.delayMs(guesser), expected[i]);
        throttle.failed(guesser);
    }
    EXPECT_EQ(throttle.delayMs(QStringLiteral("10.0.0.10")), 0);
    QThread::msleep(1100);
    EXPECT_EQ(throttle.delayMs(guesser), 0);
    EXPECT_EQ(throttle.failed(guesser), 1);
}

} // namespace
