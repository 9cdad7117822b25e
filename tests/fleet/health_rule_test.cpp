#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "ManualClock.h"
#include "fleet/FleetModel.h"

namespace vondrel {
namespace {

using namespace std::chrono_literals;

constexpr const char* kPhone = "127.0.0.10";

enum class Event { answeredRunning, answeredIdle, failed, frameSame, frameChanged, expect, time };

struct Step {
    std::chrono::seconds after;  // clock moved on before the event
    Event event;
    Health health;
    std::chrono::seconds since;  // on the test's clock, from its start
};

struct Case {
    const char* name;
    std::vector<Step> steps;
};

ProbeResult probeOf(Event event) {
    ProbeResult probe;
    probe.address = kPhone;
    probe.name = "phone";
    probe.outcome = event == Event::failed ? ProbeOutcome::timeout : ProbeOutcome::answered;
    probe.reason = event == Event::failed ? "no reply in time" : "";
    probe.scriptRunning = event == Event::answeredRunning;
    return probe;
}

FrameFingerprint frameOf(int content) {
    FrameFingerprint frame;
    frame.width = 16;
    frame.height = 16;
    frame.grey.assign(256, static_cast<std::uint8_t>(content));
    return frame;
}

// Every transition of the rule, each as a short history of one phone on a clock that moves
// only when told, so five minutes of stillness pass at once.
TEST(HealthRule, TransitionsFollowTheOneRule) {
    using E = Event;
    using H = Health;
    const std::vector<Case> cases = {
        {"an answer is online",
         {{0s, E::answeredIdle, H::online, 0s}, {30s, E::answeredIdle, H::online, 0s}}},
        {"one failed probe is not yet offline",
         {{0s, E::answeredIdle, H::online, 0s}, {30s, E::failed, H::online, 0s}}},
        {"two failed probes are offline since the first",
         {{0s, E::answeredIdle, H::online, 0s},
          {30s, E::failed, H::online, 0s},
          {30s, E::failed, H::offline, 30s},
          {30s, E::failed, H::offline, 30s}}},
        {"an answer in between starts the count again",
         {{0s, E::answeredIdle, H::online, 0s},
          {30s, E::failed, H::online, 0s},
          {30s, E::answeredIdle, H::online, 0s},
          {30s, E::failed, H::online, 0s}}},
        {"an offline phone that answers is online from then",
         {{0s, E::answeredIdle, H::online, 0s},
          {30s, E::failed, H::online, 0s},
          {30s, E::failed, H::offline, 30s},
          {30s, E::answeredIdle, H::online, 90s}}},
        {"a script that ran and no longer does has stopped, until one runs again",
         {{0s, E::answeredRunning, H::online, 0s},
          {30s, E::answeredIdle, H::scriptStopped, 30s},
          {30s, E::answeredIdle, H::scriptStopped, 30s},
          {30s, E::answeredRunning, H::online, 90s}}},
        {"a phone that never ran a script has not stopped one",
         {{0s, E::answeredIdle, H::online, 0s}, {30s, E::answeredIdle, H::online, 0s}}},
        {"a phone back from offline without its script has stopped it",
         {{0s, E::answeredRunning, H::online, 0s},
          {30s, E::failed, H::online, 0s},
          {30s, E::failed, H::offline, 30s},
          {30s, E::answeredIdle, H::scriptStopped, 90s}}},
        {"a still screen while a script runs is still after the still-after time",
         {{0s, E::answeredRunning, H::online, 0s},
          {0s, E::frameChanged, H::online, 0s},
          {299s, E::frameSame, H::online, 0s},
          {1s, E::frameSame, H::screenStill, 0s},
          {60s, E::time, H::screenStill, 0s},
          {10s, E::frameChanged, H::online, 370s}}},
        {"time alone makes a screen still",
         {{0s, E::answeredRunning, H::online, 0s},
          {10s, E::frameChanged, H::online, 0s},
          {300s, E::time, H::screenStill, 10s}}},
        {"no frame seen: never still",
         {{0s, E::answeredRunning, H::online, 0s}, {900s, E::time, H::online, 0s}}},
        {"a still screen without a script is no fault",
         {{0s, E::answeredIdle, H::online, 0s},
          {0s, E::frameChanged, H::online, 0s},
          {900s, E::frameSame, H::online, 0s}}},
        {"a script that starts again measures stillness anew",
         {{0s, E::answeredRunning, H::online, 0s},
          {0s, E::frameChanged, H::online, 0s},
          {100s, E::answeredIdle, H::scriptStopped, 100s},
          {100s, E::answeredRunning, H::online, 200s},
          {200s, E::time, H::online, 200s},
          {0s, E::frameSame, H::online, 200s},
          {300s, E::time, H::screenStill, 400s}}},
        {"offline wins over a still screen",
         {{0s, E::answeredRunning, H::online, 0s},
          {0s, E::frameChanged, H::online, 0s},
          {300s, E::time, H::screenStill, 0s},
          {0s, E::failed, H::screenStill, 0s},
          {30s, E::failed, H::offline, 300s}}},
        {"an expected phone that never answered is missing, even after failed probes",
         {{0s, E::expect, H::missing, 0s},
          {30s, E::failed, H::missing, 0s},
          {30s, E::failed, H::missing, 0s},
          {30s, E::answeredIdle, H::online, 90s}}},
        {"an expected phone that answered once and then failed twice is offline",
         {{0s, E::expect, H::missing, 0s},
          {10s, E::answeredIdle, H::online, 10s},
          {30s, E::failed, H::online, 10s},
          {30s, E::failed, H::offline, 40s}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::ManualClock clock;
        CriticalLock lock;
        FleetModel model(lock, clock);
        const auto start = clock.now();
        int stepNumber = 0;
        for (const Step& step : c.steps) {
            SCOPED_TRACE("step " + std::to_string(++stepNumber));
            clock.advance(step.after);
            switch (step.event) {
                case E::answeredRunning:
                case E::answeredIdle:
                case E::failed:
                    model.applyProbe(probeOf(step.event));
                    break;
                case E::frameSame:
                    model.applyFrame(kPhone, frameOf(10));
                    break;
                case E::frameChanged:
                    // Each change shows something the screen never showed before.
                    model.applyFrame(kPhone, frameOf(10));
                    model.applyFrame(kPhone, frameOf(200));
                    model.applyFrame(kPhone, frameOf(10));
                    break;
                case E::expect:
                    model.expect(kPhone);
                    break;
                case E::time:
                    model.reassessAll();
                    break;
            }
            const auto record = model.record(kPhone);
            ASSERT_TRUE(record.has_value());
            EXPECT_EQ(healthWord(record->health), healthWord(step.health));
            EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(record->healthSince - start),
                      step.since);
        }
    }
}

TEST(HealthRule, StillAfterAndOfflineCountAreSettings) {
    testing::ManualClock clock;
    CriticalLock lock;
    HealthRule rule;
    rule.stillAfter = 60s;
    rule.failuresForOffline = 3;
    FleetModel model(lock, clock, rule);
    model.applyProbe(probeOf(Event::answeredRunning));
    model.applyFrame(kPhone, frameOf(1));
    clock.advance(60s);
    model.reassessAll();
    EXPECT_EQ(model.record(kPhone)->health, Health::screenStill);
    model.applyProbe(probeOf(Event::failed));
    model.applyProbe(probeOf(Event::failed));
    EXPECT_EQ(model.record(kPhone)->health, Health::screenStill);
    model.applyProbe(probeOf(Event::failed));
    EXPECT_EQ(model.record(kPhone)->health, Health::offline);
}

TEST(HealthRule, RecordKeepsTheLastProbesFacts) {
    testing::ManualClock clock;
    CriticalLock lock;
    FleetModel model(lock, clock);
    model.applyProbe(probeOf(Event::answeredRunning));
    const auto seen = clock.now();
    clock.advance(30s);
    ProbeResult refused = probeOf(Event::failed);
    refused.outcome = ProbeOutcome::refused;
    refused.reason = "connection refused";
    model.applyProbe(refused);
    const PhoneRecord record = *model.record(kPhone);
    EXPECT_EQ(record.name, "phone");
    EXPECT_TRUE(record.scriptRunning);
    EXPECT_EQ(record.lastSeen, seen);
    EXPECT_EQ(record.lastProbe, ProbeOutcome::refused);
    EXPECT_EQ(record.lastReason, "connection refused");
    EXPECT_EQ(record.failedInARow, 1);
}

TEST(HealthRule, WordsAreTheMachineNames) {
    std::vector<std::string> words;
    for (Health health : kAllHealths) {
        words.emplace_back(healthWord(health));
        EXPECT_EQ(healthFromWord(healthWord(health)), health);
    }
    EXPECT_EQ(words, (std::vector<std::string>{"online", "offline", "script-stopped",
                                               "screen-still", "missing"}));
    EXPECT_FALSE(healthFromWord("Online").has_value());
}

}  // namespace
}  // namespace vondrel
