#include "fleet/HealthRule.h"

namespace vondrel {

namespace {

struct Assessment {
    Health health;
    std::optional<Clock::TimePoint> since;  // none: from now, unless it was so already
};

Assessment assess(const PhoneRecord& record, Clock::TimePoint now, const HealthRule& rule) {
    if (!record.lastSeen)
        return {record.expected ? Health::missing : Health::offline,
                record.expected ? std::optional(record.expectedAt) : record.firstFailure};
    if (record.failedInARow >= rule.failuresForOffline)
        return {Health::offline, record.firstFailure};
    if (record.scriptStoppedAt)
        return {Health::scriptStopped, record.scriptStoppedAt};
    if (record.scriptRunning && record.screenChanged &&
        now - *record.screenChanged >= rule.stillAfter)
        return {Health::screenStill, record.screenChanged};
    return {Health::online, std::nullopt};
}

}  // namespace

void HealthRule::applyProbe(PhoneRecord& record, const ProbeResult& probe,
                            Clock::TimePoint now) const {
    record.lastProbe = probe.outcome;
    if (probe.outcome != ProbeOutcome::answered) {
        if (record.failedInARow == 0)
            record.firstFailure = now;
        ++record.failedInARow;
        record.lastReason = probe.reason;
        reassess(record, now);
        return;
    }
    const bool answeredBefore = record.lastSeen.has_value();
    const bool ranBefore = answeredBefore && record.scriptRunning;
    record.lastReason.clear();
    record.failedInARow = 0;
    record.firstFailure.reset();
    record.lastSeen = now;
    record.name = probe.name;
    record.scriptRunning = probe.scriptRunning;
    if (probe.scriptRunning) {
        record.scriptStoppedAt.reset();
        // A script that just began has shown no screen yet: its stillness is measured from
        // the first frame seen while it runs.
        if (!ranBefore)
            record.screenChanged.reset();
    } else if (ranBefore) {
        record.scriptStoppedAt = now;
    }
    reassess(record, now);
}

void HealthRule::applyFrame(PhoneRecord& record, bool changed, Clock::TimePoint now) const {
    if (changed || !record.screenChanged)
        record.screenChanged = now;
    reassess(record, now);
}

bool HealthRule::reassess(PhoneRecord& record, Clock::TimePoint now) const {
    const Assessment next = assess(record, now, *this);
    if (next.health == record.health) {
        // Still so; only a since-when that the facts name may move (a still screen whose
        // stillness started over cannot keep its health, so this is only the first failure).
        if (next.since)
            record.healthSince = *next.since;
        return false;
    }
    record.health = next.health;
    record.healthSince = next.since.value_or(now);
    return true;
}

}  // namespace vondrel
