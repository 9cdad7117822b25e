#pragma once

#include <array>
#include <mutex>
#include <string>

namespace vondrel {

// The devices handed to the monitor windows: slots 1..108 (index 0 unused) and how many are in
// use. Filled on the UI thread by 监控 / 监控全部; refresh workers read a slot through slot(),
// which copies under the table's mutex, so a refill while workers run is safe.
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
        if (i < 1 || i > kSlots) return {};
        return {slotNames[i], slotIps[i]};
    }
};

}  // namespace vondrel
