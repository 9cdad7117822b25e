#include "discovery/ScanFanOut.h"

#include "threading/BoundedFanOut.h"
#include "threading/ThreadPool.h"

namespace vondrel {

namespace {

constexpr std::int32_t kScanDrainMs = 10;

}  // namespace

FanOut scanFanOut(const std::vector<std::string>& prefixes,
                  const std::function<void(const std::string& prefix, std::int32_t host)>& probe,
                  const ScanPace& pace) {
    const auto subnets = static_cast<std::int32_t>(prefixes.size());
    FanOut spec;
    spec.task = [&prefixes, &probe, subnets](std::int32_t target, std::int32_t) {
        probe(prefixes[static_cast<std::size_t>(target % subnets)], target / subnets);
    };
    spec.pauseEvery = subnets;
    spec.maxPending = pace.maxPending;
    spec.targetCount = subnets * kScanHostCount;
    spec.drainMs = kScanDrainMs;
    spec.postPauseMs = pace.postPauseMs;
    return spec;
}

void runScanFanOut(SystemTools& tools, const std::vector<std::string>& prefixes,
                   const std::function<void(const std::string& prefix, std::int32_t host)>& probe,
                   const ScanPace& pace) {
    const FanOut spec = scanFanOut(prefixes, probe, pace);
    // Declared after everything its tasks use, so its threads are gone before those are.
    ThreadPool pool(tools.clock());
    runBoundedFanOut(pool, tools, spec);
}

}  // namespace vondrel
