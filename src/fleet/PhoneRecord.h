#pragma once

#include <optional>
#include <string>

#include "fleet/PhoneHealth.h"
#include "fleet/ProbeResult.h"
#include "threading/Clock.h"

namespace vondrel {

// What the fleet knows of one phone: the facts its probes and frames brought, and the health
// that HealthRule derives from them. Times are on the model's clock. A record is a value:
// front ends read copies, only the model changes the one it keeps.
struct PhoneRecord {
    using TimePoint = Clock::TimePoint;

    std::string address;                    // canonical dotted decimal: the record's identity
    std::string name;                       // as the phone last reported it ("" until it answers)
    bool scriptRunning = false;             // as its last answer said
    std::optional<TimePoint> lastSeen;      // its last answer; none: it never answered
    std::optional<ProbeOutcome> lastProbe;  // how its last probe ended; none: never probed
    std::string lastReason;                 // why that probe failed; "" when it answered
    int failedInARow = 0;                   // probes failed since its last answer
    std::optional<TimePoint> firstFailure;  // the first of those failed probes
    std::optional<TimePoint> scriptStoppedAt;  // when an answer first found its script gone
    std::optional<TimePoint> screenChanged;    // last frame that differed since the script began
    bool expected = false;                     // an inventory lists it
    TimePoint expectedAt{};                    // when the inventory was read

    Health health = Health::online;
    TimePoint healthSince{};  // when the present health began (for offline: the first failure)
};

}  // namespace vondrel
