#pragma once

#include <array>
#include <cstdint>
#include <mutex>

namespace vondrel {

// What the watch measures of itself for the exporter: how long each probe took (a histogram
// with fixed buckets), how long the last whole cycle took and how many cycles ran.
// Thread-safe: probes are observed from the pool's threads while a scrape reads.
class WatchStats {
  public:
    // Upper bounds, in seconds, of the probe-duration buckets (le); +Inf follows them.
    static constexpr std::array<double, 11> kBuckets = {0.005, 0.01, 0.025, 0.05, 0.1, 0.25,
                                                        0.5,   1.0,  2.5,   5.0,  10.0};

    struct Snapshot {
        std::array<std::uint64_t, kBuckets.size()> cumulative{};  // probes at or under each bound
        std::uint64_t count = 0;
        double sum = 0;
        double lastCycleSeconds = 0;
        std::uint64_t cycles = 0;
    };

    void observeProbe(double seconds);
    void cycleDone(double seconds);
    Snapshot snapshot() const;

  private:
    mutable std::mutex mutex_;
    Snapshot data_;
};

}  // namespace vondrel
