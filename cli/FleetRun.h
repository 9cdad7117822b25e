#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "CliCommand.h"
#include "CliContext.h"
#include "PhoneResult.h"

namespace vondrel {

// The tool's work, synchronous on the calling thread, through the window's request forms,
// pools and fan-out. Each phone is reported once, the moment it is done, from the pool thread
// that did it (so `report` must be thread-safe). What the scan learns goes into the run's
// fleet model; commands are sent by their verb to the addresses given, never through rows.
class FleetRun {
  public:
    using Report = std::function<void(const PhoneResult&)>;

    FleetRun(CliContext& context, const CliCommand& options, Report report = {})
        : context_(context), options_(options), report_(std::move(report)) {}

    // Probes hosts 0-254 of each subnet as the window's scan does, all subnets at once (each
    // at the pace of one, all within --parallel), and answers the phones found, each address
    // once. A host whose reply is not readable device information stands
    // under its probed address, "empty".
    std::vector<PhoneResult> scan(const std::vector<std::vector<std::string>>& subnets);
    // Hosts of the last scan whose probe never ran to its end: the stop came first.
    std::size_t notProbed() const { return notProbed_; }

    // Sends the command to each of `targets` (device addresses, no repeats). `names` gives
    // device names already known by address (from a scan), which snapshot files are named
    // after; other phones are asked for theirs. A target left without an outcome when the run
    // was stopped is reported `stopped`, with the time from its request's start (or, when it
    // never got one, from this run's making) to the stop.
    void command(const std::vector<std::string>& targets,
                 const std::vector<PhoneResult>& names = {});

    // Reports `missing` for each phone the fleet model expects that is neither in `present`
    // (the targets, canonical) nor found by a scan; answers how many.
    std::size_t reportMissing(const std::vector<std::string>& present);

  private:
    void done(PhoneResult result);
    void probe(const std::string& prefix, std::int32_t host, std::vector<PhoneResult>& found);
    void reportStopped(const std::vector<std::string>& targets);

    CliContext& context_;
    const CliCommand& options_;
    Report report_;
    std::mutex doneMutex_;
    std::set<std::string> done_;
    std::map<std::string, std::chrono::steady_clock::time_point> started_;
    std::atomic<std::size_t> probed_{0};
    const std::chrono::steady_clock::time_point made_ = std::chrono::steady_clock::now();
    std::size_t notProbed_ = 0;
};

}  // namespace vondrel
