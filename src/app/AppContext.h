#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "control/BatchBoard.h"
#include "control/DeviceList.h"
#include "monitor/MdiHost.h"
#include "monitor/MonitorSlotTable.h"
#include "threading/CriticalLock.h"
#include "threading/SystemTools.h"
#include "threading/ThreadLauncher.h"
#include "threading/ThreadPool.h"

namespace vondrel {

using ProcessMdiHost = MdiHost;

// The process-wide objects, created on the UI thread in start-up order before any window, and
// released in the same order at shutdown. Other code reaches them through this object only.
// The device list's rows live here too (created last, released first), so that no worker can
// outlive the store it writes to.
class AppContext {
  public:
    AppContext();
    ~AppContext();
    AppContext(const AppContext&) = delete;
    AppContext& operator=(const AppContext&) = delete;

    ThreadLauncher& launcher() { return *launcher_; }
    ThreadPool& pool() { return *pool_; }
    SystemTools& sysTools() { return *sysTools_; }
    CriticalLock& listLock() { return *listLock_; }
    MonitorSlotTable& slotTable() { return *slotTable_; }
    ProcessMdiHost& mdiHost() { return *mdiHost_; }
    std::vector<std::int32_t>& monitorSelection() { return *monitorSelection_; }
    DeviceList& deviceList() { return *deviceList_; }
    // The window's batches: outlives every driver, which the launcher's threads run.
    BatchBoard& batchBoard() { return batchBoard_; }

    // Set by the main window's created event (MainWindow::kRefreshIntervalMs); read by the
    // monitor refresh workers.
    std::atomic<int> refreshIntervalMs{0};

    // Raises the process-wide stop (every long wait and request in flight ends early) and waits
    // up to `grace` for the threads the launcher started. True when they have all returned.
    bool stopWork(std::chrono::milliseconds grace);

    // Releases the objects in start-up order. Only after stopWork answered true: a thread that
    // is still running could be using any of them. Safe to call twice.
    void release();

    // Names of the objects in the order release() destroyed them (for tests of the order).
    const std::vector<std::string>& releaseLog() const { return releaseLog_; }

  private:
    std::optional<ThreadLauncher> launcher_;
    std::optional<ThreadPool> pool_;
    std::optional<SystemTools> sysTools_;
    std::optional<CriticalLock> listLock_;
    std::optional<MonitorSlotTable> slotTable_;
    std::optional<ProcessMdiHost> mdiHost_;
    std::optional<std::vector<std::int32_t>> monitorSelection_;
    std::optional<DeviceList> deviceList_;
    std::vector<std::string> releaseLog_;
    BatchBoard batchBoard_;
};

}  // namespace vondrel
