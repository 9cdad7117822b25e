/*
 * Tests the text form of Unix stamps and the pause that keeps the event loop running. Stamps are
 * checked against fixed local times and then against the system clock. The pause is checked first
 * as pure arithmetic from amount and unit to nanoseconds, then by measuring real waits on the UI
 * thread and on a worker. Real waits have a firm lower bound, while upper bounds leave room for a
 * slow machine.
 */
#include <gtest/gtest.h>

#include <chrono>

#include <QTimer>

#include "QtTestApp.h"
#include "control/UnixStamp.h"
#include "monitor/WaitWithMessages.h"

namespace vondrel {
namespace {

using Clock = std::chrono::steady_clock;

// Takes a plain function pointer, so only lambdas without captures fit. The steady clock keeps the
// result free of changes to the system time.
long long millisecondsOf(void (*call)()) {
    const auto start = Clock::now();
    call();
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

TEST(UnixStampText, CountsFrom1970At0800Local) {
    struct Case {
        LocalDateTime time;
        bool secondsOnly;
        bool padTo10;
        const char* expected;
    };
    // Local time is eight hours ahead of UTC, so 08:00 on 1 January 1970 is second 0 and the same
    // hour a day later is 86400. The milliseconds follow as three digits: 1 s and 7 ms give "1" +
    // "007", and zero gives "0" + "000". Padding widens the seconds alone to ten digits, so 86400
    // becomes "0000086400" before "000" is added.
    const Case cases[] = {
        {{1970, 1, 2, 8, 0, 0, 0}, false, false, "86400000"},
        {{1970, 1, 1, 8, 0, 0, 0}, false, false, "0000"},
        {{1970, 1, 1, 8, 0, 1, 7}, false, false, "1007"},
        {{2024, 2, 29, 20, 0, 0, 0}, false, false, "1709208000000"},  // leap day
        {{1970, 1, 2, 8, 0, 0, 0}, false, true, "0000086400000"},
        {{1970, 1, 2, 8, 0, 0, 0}, true, true, "0000086400"},
        {{2024, 2, 29, 20, 0, 0, 0}, true, false, "1709208000"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(unixStampText(c.time, c.secondsOnly, c.padTo10), c.expected);
    }
}

// The milliseconds part is the clock's own: a stamp taken within one millisecond of the
// system clock carries that millisecond.
TEST(UnixStampText, CurrentTimeCarriesItsRealMilliseconds) {
    const auto millisecondOf = [](std::chrono::system_clock::time_point t) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
    };
    int compared = 0;
    // Stops after 20 usable comparisons; the attempt limit keeps the loop finite if the clock
    // keeps ticking between the two readings.
    for (int attempt = 0; attempt < 100000 && compared < 20; ++attempt) {
        const long long before = millisecondOf(std::chrono::system_clock::now());
        const std::string stamp = unixStampText();
        const long long after = millisecondOf(std::chrono::system_clock::now());
        ASSERT_EQ(stamp.size(), 13u);
        ASSERT_EQ(stamp.find_first_not_of("0123456789"), std::string::npos);
        if (before != after)
            continue;  // the clock moved on during the call; nothing to compare with
        // Ten digits of seconds come first, so the text from index 10 on is the millisecond part;
        // "007" reads as 7.
        EXPECT_EQ(std::stoi(stamp.substr(10)), before % 1000) << stamp;
        ++compared;
    }
    // Without this check the test would pass even if no attempt had been compared.
    EXPECT_EQ(compared, 20);
}

TEST(WaitWithMessages, UnitsGiveTheirDurations) {
    struct Case {
        int amount, unit;
        long long nanoseconds;
    };
    // Units 0 to 5 are milliseconds, microseconds, seconds, minutes, hours and days. Any other
    // unit is multiplied in as milliseconds: 4 in unit 7 is 4 * 7 = 28 ms, and 4 in unit -3 would
    // be -12 ms, which is cut to 0, as is a negative amount.
    const Case cases[] = {
        {0, 0, 0},
        {-5, 0, 0},
        {150, 0, 150'000'000},
        {3, 1, 3'000},
        {2, 2, 2'000'000'000},
        {1, 3, 60'000'000'000},
        {1, 4, 3'600'000'000'000},
        {1, 5, 86'400'000'000'000},
        {4, 7, 28'000'000},  // an unknown unit counts milliseconds per amount
        {4, -3, 0},          // a negative unit gives a due time already past
    };
    for (const Case& c : cases) {
        EXPECT_EQ(waitWithMessagesNanoseconds(c.amount, c.unit), c.nanoseconds)
            << c.amount << " in unit " << c.unit;
    }
}

TEST(WaitWithMessages, NothingToWaitReturnsAtOnce) {
    test::qtApp();
    EXPECT_LT(millisecondsOf([] { waitWithMessages(0, 0); }), 50);
    EXPECT_LT(millisecondsOf([] { waitWithMessages(-5, 0); }), 50);
}

TEST(WaitWithMessages, WaitsTheWholeTimeWhileEventsFlow) {
    test::qtApp();
    int fired = 0;
    // Both timers belong to this thread and are due well before 150 ms, so they can fire only if
    // the wait itself processes events.
    QTimer::singleShot(20, [&] { ++fired; });
    QTimer::singleShot(60, [&] { ++fired; });
    const auto start = Clock::now();
    waitWithMessages(150, 0);
    const auto waited =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    EXPECT_GE(waited, 150);
    EXPECT_LT(waited, 3000);
    EXPECT_EQ(fired, 2) << "timers of the UI thread ran during the pause";
}

TEST(WaitWithMessages, PlainSleepOffTheUiThread) {
    test::qtApp();
    // The worker writes this and the test reads it after join(), so no lock is needed. The start
    // value of -1 fails the check if the worker never stores a result.
    long long waited = -1;
    std::thread worker([&] {
        const auto start = Clock::now();
        waitWithMessages(40, 0);
        waited =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    });
    worker.join();
    EXPECT_GE(waited, 40);
}

}  // namespace
}  // namespace vondrel
