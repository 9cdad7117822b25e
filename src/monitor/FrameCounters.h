#pragma once

#include <atomic>
#include <cstdint>

namespace vondrel {

// What one view's pipeline has done so far, for the benchmark and the tests. Workers and the
// UI thread bump these without ordering; readers only compare totals.
struct FrameCounters {
    std::atomic<std::uint64_t> fetched{0};    // non-empty replies
    std::atomic<std::uint64_t> bytes{0};      // their bodies' bytes, as they came
    std::atomic<std::uint64_t> unchanged{0};  // replies equal to the frame already kept
    std::atomic<std::uint64_t> decoded{0};
    std::atomic<std::uint64_t> drawn{0};
};

}  // namespace vondrel
