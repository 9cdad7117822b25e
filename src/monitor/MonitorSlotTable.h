#pragma once

#include <algorithm>
#include <array>
#include <mutex>
#include <string>
#include <vector>

namespace vondrel {

// The devices handed to the monitor windows: slots 1..108 (index 0 unused) and how many are in
// use. Filled on the UI thread by 监控 / 监控全部; refresh workers read a slot through slot(),
// which copies under the table's mutex, so a refill while workers run is safe. Writers either
// call assign() or hold `mutex` themselves while touching the arrays.
struct MonitorSlotTable {
    static constexpr int kSlots = 108;

    struct Slot {
        std::string name;
        std::string ip;
    };

    std::array<std::string, kSlots + 1> slotNames;
    std::array<std::string, kSlots + 1> slotIps;
    int monitorCount = 0;
    mutable std::mutex mutex;

    Slot slot(int i) const {
        std::lock_guard<std::mutex> guard(mutex);
        if (i < 1 || i > kSlots)
            return {};
        return {slotNames[i], slotIps[i]};
    }

    int count() const {
        std::lock_guard<std::mutex> guard(mutex);
        return monitorCount;
    }

    // Fills slots 1..n from `devices` (n capped at 108, the rest silently dropped) and sets
    // monitorCount; slots beyond n keep what an earlier opening left there.
    void assign(const std::vector<Slot>& devices) {
        std::lock_guard<std::mutex> guard(mutex);
        const int n = static_cast<int>(std::min<std::size_t>(devices.size(), kSlots));
        for (int i = 1; i <= n; ++i) {
            slotNames[i] = devices[static_cast<std::size_t>(i - 1)].name;
            slotIps[i] = devices[static_cast<std::size_t>(i - 1)].ip;
        }
        monitorCount = n;
    }
};

}  // namespace vondrel
