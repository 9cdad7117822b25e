#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "CliCommand.h"
#include "PhoneResult.h"
#include "control/CommandContext.h"

namespace vondrel {

// The tool's work, synchronous on the calling thread, through the window's request forms,
// pools and fan-out. Each phone is reported once, the moment it is done, from the pool thread
// that did it (so `report` must be thread-safe).
class FleetRun {
  public:
    using Report = std::function<void(const PhoneResult&)>;

    FleetRun(CommandContext& context, const CliCommand& options, Report report = {})
        : context_(context), options_(options), report_(std::move(report)) {}

    // Probes hosts 0-254 of each subnet as the window's scan does and answers the phones
    // found, each address once. A host whose reply is not readable device information stands
    // under its probed address, "empty".
    std::vector<PhoneResult> scan(const std::vector<std::vector<std::string>>& subnets);

    // Sends the command to each of `targets` (device addresses, no repeats). `names` gives
    // device names already known by address (from a scan), which snapshot files are named
    // after; other phones are asked for theirs. A target left without an outcome when the run
    // was stopped is reported `stopped`.
    void command(const std::vector<std::string>& targets,
                 const std::vector<PhoneResult>& names = {});

  private:
    void done(PhoneResult result);
    void probe(const std::string& prefix, std::int32_t host, std::vector<PhoneResult>& found);
    void reportStopped(const std::vector<std::string>& targets);

    CommandContext& context_;
    const CliCommand& options_;
    Report report_;
    std::mutex doneMutex_;
    std::set<std::string> done_;
};

}  // namespace vondrel
