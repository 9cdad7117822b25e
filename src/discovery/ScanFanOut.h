#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "threading/BoundedFanOut.h"
#include "threading/SystemTools.h"

namespace vondrel {

// Hosts 0 to 254 of each /24; 255 is never probed.
inline constexpr std::int32_t kScanHostCount = 255;

// How fast a scan posts: at most `maxPending` probes pending, `postPauseMs` after each host.
struct ScanPace {
    std::int32_t maxPending = kScanHostCount;
    std::int64_t postPauseMs = 10;
};

// The scan's bounded fan-out on the calling thread, through a pool of its own: probes hosts
// 0 to 254 of each prefix ("192.168.100.", three octets and their dots) in order, all prefixes
// side by side (host h of every prefix, then host h + 1 after one pause), so that each subnet
// is probed at the pace of one and all of them within `maxPending`; returns when the last
// probe has returned.
// The fan-out that runScanFanOut runs: target t probes host t / prefixes.size() of prefix
// t % prefixes.size(), with one pause after each such group. Both arguments must outlive it.
FanOut scanFanOut(const std::vector<std::string>& prefixes,
                  const std::function<void(const std::string& prefix, std::int32_t host)>& probe,
                  const ScanPace& pace = {});

void runScanFanOut(SystemTools& tools, const std::vector<std::string>& prefixes,
                   const std::function<void(const std::string& prefix, std::int32_t host)>& probe,
                   const ScanPace& pace = {});

}  // namespace vondrel
