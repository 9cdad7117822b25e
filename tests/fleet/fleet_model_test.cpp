#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "ManualClock.h"
#include "fleet/FleetModel.h"

namespace vondrel {
namespace {

using namespace std::chrono_literals;

ProbeResult answer(const std::string& address, bool running = false,
                   const std::string& name = "p") {
    ProbeResult probe;
    probe.address = address;
    probe.outcome = ProbeOutcome::answered;
    probe.name = name;
    probe.scriptRunning = running;
    return probe;
}

ProbeResult failure(const std::string& address) {
    ProbeResult probe;
    probe.address = address;
    probe.outcome = ProbeOutcome::refused;
    probe.reason = "connection refused";
    return probe;
}

struct Fixture {
    testing::ManualClock clock;
    CriticalLock lock;
    FleetModel model{lock, clock};
    std::vector<FleetChange> changes;
    Fixture() {
        model.setObserver([this](const FleetChange& change) { changes.push_back(change); });
    }
};

TEST(FleetModel, RecordsAreKeptUnderTheCanonicalAddressInNumericOrder) {
    Fixture f;
    EXPECT_TRUE(f.model.applyProbe(answer("127.0.0.010 ", false, "ten")));
    EXPECT_TRUE(f.model.applyProbe(answer("127.0.0.9", false, "nine")));
    EXPECT_TRUE(f.model.applyProbe(answer("127.0.0.10", true, "ten again")));
    ASSERT_EQ(f.model.size(), 2u);
    const auto all = f.model.records();
    EXPECT_EQ(all[0].address, "127.0.0.9");
    EXPECT_EQ(all[1].address, "127.0.0.10");
    EXPECT_EQ(all[1].name, "ten again");
    EXPECT_TRUE(all[1].scriptRunning);
    EXPECT_EQ(f.model.record("127.0.0.0010")->address, "127.0.0.10");
}

TEST(FleetModel, WhatIsNoPhoneOrNoAddressIsNotFiled) {
    Fixture f;
    EXPECT_FALSE(f.model.applyProbe(failure("127.0.0.20")));  // never known: nothing to count
    EXPECT_FALSE(f.model.applyProbe(answer("phone.local")));
    EXPECT_FALSE(f.model.applyProbe(answer("")));
    EXPECT_FALSE(f.model.expect("127.0.0.300"));
    EXPECT_FALSE(f.model.applyFrame("127.0.0.20", FrameFingerprint{}));
    const std::uint8_t notJpeg[] = {1, 2, 3};
    f.model.applyProbe(answer("127.0.0.20"));
    EXPECT_FALSE(f.model.applyJpegFrame("127.0.0.20", notJpeg, sizeof notJpeg));
    EXPECT_FALSE(f.model.record("127.0.0.20")->screenChanged.has_value());
    EXPECT_EQ(f.model.size(), 1u);
}

TEST(FleetModel, ObserverHearsEachChangeAndWhetherHealthChanged) {
    Fixture f;
    f.model.applyProbe(answer("127.0.0.10"));
    f.model.applyProbe(failure("127.0.0.10"));
    f.model.applyProbe(failure("127.0.0.10"));
    f.model.expect("127.0.0.11");
    f.model.expect("127.0.0.11");  // already expected: no change
    ASSERT_EQ(f.changes.size(), 4u);
    EXPECT_TRUE(f.changes[0].added);
    EXPECT_TRUE(f.changes[0].healthChanged);
    EXPECT_FALSE(f.changes[1].healthChanged);
    EXPECT_TRUE(f.changes[2].healthChanged);
    EXPECT_EQ(f.changes[2].address, "127.0.0.10");
    EXPECT_EQ(f.changes[3].address, "127.0.0.11");
    EXPECT_TRUE(f.changes[3].added);
}

TEST(FleetModel, CountsByHealthAndExpected) {
    Fixture f;
    f.model.expect("127.0.0.10");
    f.model.expect("127.0.0.11");
    f.model.applyProbe(answer("127.0.0.11"));
    f.model.applyProbe(answer("127.0.0.12"));
    const auto counts = f.model.healthCounts();
    EXPECT_EQ(counts[static_cast<int>(Health::online)], 2u);
    EXPECT_EQ(counts[static_cast<int>(Health::missing)], 1u);
    EXPECT_EQ(f.model.expectedCount(), 2u);
}

// Probes from many pool threads at once, while another thread reads under the lock as the
// window would: every phone ends with one record and the observer saw every addition.
TEST(FleetModel, ManyThreadsFileAtOnce) {
    CriticalLock lock;
    FleetModel model(lock);
    std::atomic<int> added{0};
    model.setObserver([&](const FleetChange& change) { added += change.added ? 1 : 0; });
    std::atomic<bool> done{false};
    std::thread reader([&] {
        while (!done) {
            {
                std::lock_guard guard(model.lock());
                const auto all = model.records();
                for (std::size_t i = 1; i < all.size(); ++i)
                    EXPECT_NE(all[i - 1].address, all[i].address);
            }
            // A reader that takes the lock back at once can starve the writers of an unfair
            // lock for minutes under a sanitizer: it looks between their writes instead.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    std::vector<std::thread> writers;
    for (int t = 0; t < 8; ++t) {
        writers.emplace_back([&model, t] {
            for (int host = 0; host < 250; ++host) {
                model.applyProbe(
                    answer("127.0." + std::to_string(t % 4) + "." + std::to_string(host)));
                model.applyProbe(
                    failure("127.0." + std::to_string(t % 4) + "." + std::to_string(host)));
            }
        });
    }
    for (auto& writer : writers)
        writer.join();
    done = true;
    reader.join();
    EXPECT_EQ(model.size(), 1000u);
    EXPECT_EQ(added.load(), 1000);
}

}  // namespace
}  // namespace vondrel
