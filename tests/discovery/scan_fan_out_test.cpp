// How the scan's fan-out walks several subnets: side by side, each at the pace of one.
#include "discovery/ScanFanOut.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>

#include "ManualClock.h"
#include "TestWaits.h"

namespace vondrel {
namespace {

using namespace std::chrono_literals;
using testing::eventually;
using testing::ManualClock;

// The scan's driver and its pool's manager wait on the clock.
constexpr int kClockThreads = 2;

TEST(ScanFanOut, SeveralSubnetsAreProbedSideBySideOnePausePerHost) {
    ManualClock clock;
    SystemTools tools(clock);
    const std::vector<std::string> prefixes = {"127.0.1.", "127.0.2.", "127.0.3."};
    std::mutex mutex;
    std::set<std::pair<std::string, std::int32_t>> probed;
    auto count = [&] {
        std::lock_guard guard(mutex);
        return probed.size();
    };
    std::thread driver([&] {
        runScanFanOut(
            tools, prefixes,
            [&](const std::string& prefix, std::int32_t host) {
                std::lock_guard guard(mutex);
                probed.emplace(prefix, host);
            },
            ScanPace{});
    });
    // Host h of every subnet goes out before the pause that precedes host h + 1: one subnet
    // after another, three hosts would take three pauses.
    for (std::int32_t host = 0; host < 3; ++host) {
        ASSERT_TRUE(clock.settle(kClockThreads));
        ASSERT_TRUE(eventually([&] { return count() == 3u * (host + 1); }));
        {
            std::lock_guard guard(mutex);
            for (const std::string& prefix : prefixes)
                EXPECT_EQ(probed.count({prefix, host}), 1u) << prefix << host;
        }
        clock.advance(10ms);
    }
    ASSERT_TRUE(eventually([&] {
        clock.advance(10ms);
        return count() == 3u * kScanHostCount;
    }));
    driver.join();
}

}  // namespace
}  // namespace vondrel
