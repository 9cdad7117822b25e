#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "control/DeviceList.h"
#include "monitor/MdiHost.h"
#include "monitor/MonitorContext.h"
#include "monitor/MonitorSlotTable.h"
#include "threading/CriticalLock.h"

namespace vondrel::test {

// The process-wide objects the monitor frame works with, as a test owns them.
struct MonitorWorld {
    MonitorSlotTable slotTable;
    MdiHost mdiHost;
    CriticalLock listLock;
    DeviceList list{listLock};
    std::atomic<int> refreshIntervalMs{150};
    MonitorContext context{slotTable, mdiHost, list, refreshIntervalMs, {}, {}, {}};

    // Slots 1..count named "phone<i>" at "127.0.0.<i>" unless given addresses.
    void fill(int count) {
        std::vector<MonitorSlotTable::Slot> devices;
        for (int i = 1; i <= count; ++i) {
            devices.push_back({"phone" + std::to_string(i), "127.0.0." + std::to_string(i)});
        }
        slotTable.assign(devices);
    }
};

}  // namespace vondrel::test
