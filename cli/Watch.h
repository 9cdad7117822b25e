#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "CliCommand.h"
#include "CliContext.h"
#include "WatchStats.h"

namespace vondrel {

class CountingGate;

// The watch's probe cycles over every phone the fleet model knows: once per interval each is
// sent the scan's device-information request (the scan's caps, --parallel pending at most,
// posted in bursts of 64 spread over half the interval, at least --pace apart), and a phone
// whose script runs is sent the monitor's frame request, whose picture is fingerprinted into
// the model. Runs on the calling thread until the process-wide stop (Ctrl-C, SIGTERM,
// --deadline); the model's observer sees every change.
class WatchCycles {
  public:
    WatchCycles(CliContext& context, const CliCommand& options, WatchStats& stats);
    ~WatchCycles();

    // `afterFirst` runs once the first cycle has probed every phone.
    void run(const std::function<void()>& afterFirst = {});
    // One cycle over the phones the model knows now; answers when every probe has returned.
    void cycle();

  private:
    void probe(const std::string& address);

    CliContext& context_;
    const CliCommand& options_;
    WatchStats& stats_;
    std::unique_ptr<CountingGate> frameGate_;  // bounds the frames in flight
};

// `vondrel-cli watch`: resolves the targets as every command does (a scan's phones, the lists,
// the arguments; each target and expected phone that did not answer a scan is watched too),
// serves /metrics when --listen is given, and cycles until stopped. `afterFirst` runs once
// the first cycle has probed every phone (the lines start there). "" or why it could not start
// (the listen address).
std::string runWatch(const CliCommand& command, CliContext& context,
                     const std::vector<std::string>& targets,
                     const std::function<void()>& afterFirst = {});

}  // namespace vondrel
