#pragma once

#include <chrono>

#include "fleet/PhoneRecord.h"
#include "fleet/ProbeResult.h"

namespace vondrel {

// The one health rule of the fleet, applied to a record's facts; every front end shows what it
// derives. In order of precedence:
//   missing        expected by an inventory and never answered;
//   offline        the last `failuresForOffline` probes (two) failed, since the first of them;
//   script-stopped a script ran at its previous answer and does not at the last ones (until one
//                  runs again), since the answer that found it gone;
//   screen-still   a script runs, a frame has been seen since it began, and no frame differed
//                  for `stillAfter`, since the last change;
//   online         otherwise, since it became so.
// The rule is pure: no clock of its own, no lock. The model holds both.
struct HealthRule {
    Clock::Duration stillAfter = std::chrono::seconds(300);
    int failuresForOffline = 2;

    // Folds one probe into the record's facts (the probe's address is the record's already),
    // then reassesses.
    void applyProbe(PhoneRecord& record, const ProbeResult& probe, Clock::TimePoint now) const;
    // Folds in whether the frame seen at `now` differed from the one before (the first frame
    // since the script began counts as a change), then reassesses.
    void applyFrame(PhoneRecord& record, bool changed, Clock::TimePoint now) const;
    // Derives health and since-when from the facts as they stand at `now`; the since-when of a
    // health that did not change is kept. Answers whether the health changed.
    bool reassess(PhoneRecord& record, Clock::TimePoint now) const;
};

}  // namespace vondrel
