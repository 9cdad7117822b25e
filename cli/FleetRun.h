#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "CliCommand.h"
#include "PhoneResult.h"
#include "control/CommandContext.h"

namespace vondrel {

// The tool's work, synchronous on the calling thread, through the window's request forms,
// pools and fan-out. Each phone is reported once, the moment it is done, from the pool thread
// that did it (so `report` must be thread-safe); the answer holds them all in that order too.
// A phone whose request was ended by the process-wide stop (Ctrl-C) has no outcome and is
// neither reported nor answered.
class FleetRun {
  public:
    using Report = std::function<void(const PhoneResult&)>;

    explicit FleetRun(CommandContext& context, Report report = {})
        : context_(context), report_(std::move(report)) {}

    // Probes A.B.C.0-254 as the window's scan does (pool of 255) and answers the phones listed.
    // A phone that answered without telling its address stands under the probed one, "empty".
    std::vector<PhoneResult> scan(const std::vector<std::string>& octets);

    // Sends `command` to each of `targets` (no repeats). `names` gives device names already
    // known by address (from a scan), which snapshot files are named after; other phones are
    // asked for theirs.
    std::vector<PhoneResult> command(const CliCommand& command,
                                     const std::vector<std::string>& targets,
                                     const std::vector<PhoneResult>& names = {});

  private:
    void done(PhoneResult result, std::vector<PhoneResult>& results);

    CommandContext& context_;
    Report report_;
    std::mutex doneMutex_;
};

}  // namespace vondrel
