#include "WatchStats.h"

namespace vondrel {

void WatchStats::observeProbe(double seconds) {
    std::lock_guard guard(mutex_);
    for (std::size_t i = 0; i < kBuckets.size(); ++i) {
        if (seconds <= kBuckets[i])
            ++data_.cumulative[i];
    }
    ++data_.count;
    data_.sum += seconds;
}

void WatchStats::cycleDone(double seconds) {
    std::lock_guard guard(mutex_);
    data_.lastCycleSeconds = seconds;
    ++data_.cycles;
}

WatchStats::Snapshot WatchStats::snapshot() const {
    std::lock_guard guard(mutex_);
    return data_;
}

}  // namespace vondrel
