// How the scan's fan-out walks several subnets: side by side, each at the pace of one.
#include "discovery/ScanFanOut.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ManualClock.h"
#include "TestWaits.h"

namespace vondrel {
namespace {

using namespace std::chrono_literals;
using testing::eventually;
using testing::ManualClock;

// Host h of every subnet is one group of targets with one pause after it: one subnet after
// another, three subnets would take three times the pauses of one.
TEST(ScanFanOut, SeveralSubnetsAreProbedSideBySideOnePausePerHost) {
    const std::vector<std::string> prefixes = {"127.0.1.", "127.0.2.", "127.0.3."};
    std::vector<std::pair<std::string, std::int32_t>> order;
    const std::function<void(const std::string&, std::int32_t)> probe =
        [&](const std::string& prefix, std::int32_t host) { order.emplace_back(prefix, host); };
    const FanOut spec = scanFanOut(prefixes, probe, ScanPace{});
    EXPECT_EQ(spec.targetCount, 3 * kScanHostCount);
    EXPECT_EQ(spec.pauseEvery, 3);
    for (std::int32_t target = 0; target < 9; ++target)
        spec.task(target, 0);
    const std::vector<std::pair<std::string, std::int32_t>> expected = {
        {"127.0.1.", 0}, {"127.0.2.", 0}, {"127.0.3.", 0}, {"127.0.1.", 1}, {"127.0.2.", 1},
        {"127.0.3.", 1}, {"127.0.1.", 2}, {"127.0.2.", 2}, {"127.0.3.", 2}};
    EXPECT_EQ(order, expected);
}

TEST(ScanFanOut, EveryHostOfEverySubnetIsProbedOnce) {
    ManualClock clock;
    SystemTools tools(clock);
    const std::vector<std::string> prefixes = {"127.0.1.", "127.0.2.", "127.0.3."};
    std::mutex mutex;
    std::multiset<std::pair<std::string, std::int32_t>> probed;
    auto count = [&] {
        std::lock_guard guard(mutex);
        return probed.size();
    };
    std::atomic<bool> finished{false};
    std::thread driver([&] {
        runScanFanOut(
            tools, prefixes,
            [&](const std::string& prefix, std::int32_t host) {
                std::lock_guard guard(mutex);
                probed.emplace(prefix, host);
            },
            ScanPace{});
        finished = true;
    });
    // The drain and the pool's shutdown wait on the clock too, so it moves until the run is over.
    const bool ended = eventually([&] {
        clock.advance(10ms);
        return finished.load();
    });
    EXPECT_TRUE(ended);
    while (!finished.load())  // a run that never ends fails by the test's time limit instead
        clock.advance(10ms);
    driver.join();
    EXPECT_EQ(count(), 3u * kScanHostCount);
    for (const std::string& prefix : prefixes)
        for (std::int32_t host = 0; host < kScanHostCount; ++host)
            EXPECT_EQ(probed.count({prefix, host}), 1u) << prefix << host;
}

}  // namespace
}  // namespace vondrel
