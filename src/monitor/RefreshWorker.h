#pragma once

#include <atomic>
#include <chrono>
#include <memory>

#include "monitor/MonitorContext.h"

namespace vondrel {

class ViewChannel;
struct MonitorSlotTable;

// What a refresh worker reads besides its channel; the referenced objects are process-wide.
struct RefreshWorkerSetup {
    const MonitorSlotTable& slotTable;
    const std::atomic<int>& refreshIntervalMs;
    MonitorDecodeMode decodeMode = MonitorDecodeMode::OnDemand;
    MonitorFetch fetch;
};

// Starts the worker thread of one view: caption, fetch (one request per cycle), offer the
// reply to the view's latest frame, decode it when it is new and the view can be seen (or the
// mode says so), hand the picture to the UI thread, pause; until the channel's stop or the
// process-wide one is requested. Either stop aborts a fetch in flight and ends the pause, so a
// worker ends within about 100 ms. The pause may end up to 1/32 of its length late (20 ms at
// most), so that the system can wake many views at once. The last monitor thread to end hands free
// heap back.
void startRefreshWorker(std::shared_ptr<ViewChannel> channel, RefreshWorkerSetup setup);

// How late a worker's pause of `pause` may end.
std::chrono::microseconds refreshPauseSlack(std::chrono::milliseconds pause);

// Monitor threads (refresh workers and screenshot captures) whose routine has not returned.
int liveMonitorThreads();
// Waits until every monitor thread has returned; true when they all did within `timeout`.
bool waitForMonitorThreads(std::chrono::milliseconds timeout);

// Bookkeeping for a detached monitor thread: counts it in from construction to destruction.
class MonitorThreadScope {
  public:
    MonitorThreadScope();
    ~MonitorThreadScope();
    MonitorThreadScope(const MonitorThreadScope&) = delete;
    MonitorThreadScope& operator=(const MonitorThreadScope&) = delete;
};

}  // namespace vondrel
