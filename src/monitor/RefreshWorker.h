#pragma once

#include <atomic>
#include <chrono>
#include <memory>

#include "monitor/MonitorContext.h"
#include "threading/Clock.h"

namespace vondrel {

class ViewChannel;
struct MonitorSlotTable;

// What a refresh worker reads besides its channel; the referenced objects are process-wide.
struct RefreshWorkerSetup {
    const MonitorSlotTable& slotTable;
    const std::atomic<int>& refreshIntervalMs;
    MonitorFetch fetch;        // empty: the view's live-frame fetch
    ReplyHandler handleReply;  // empty: offerAndDecodeInSight
    Clock* clock = nullptr;    // what the pauses are timed on; null: the system's
    FrameTap frameTap;         // empty: no one listens
};

// The pause of a view out of sight: often enough that its offline mark and the fleet's look at
// its screen stay true, rare enough that a hundred unseen phones cost the network and their own
// encoders little. A view coming into sight ends this pause at once.
inline constexpr std::chrono::milliseconds kOutOfSightPause{1000};

// The pause after a frame: the refresh interval in sight, the slow one (never shorter) out of it.
std::chrono::milliseconds refreshPauseFor(bool inSight, std::chrono::milliseconds interval);

// Whether `bytes` begin as a JPEG file does.
bool looksLikeJpeg(const Bytes& bytes);

// What the control centre does with each reply: a JPEG is offered to the view's latest frame,
// and the latest frame is decoded and handed to the UI thread when it is new and the view can be
// seen; a view out of sight decodes when it comes into sight. Answers whether the reply was a
// good frame: a JPEG that did not fail to decode, if it was decoded.
bool offerAndDecodeInSight(ViewChannel& channel, Bytes& reply);

// Starts the worker thread of one view: caption, fetch (one request per cycle, set up once for
// the view and received into a buffer it reuses), the reply handed to the setup's handler,
// pause (refreshPauseFor); until the channel's stop or the process-wide one is requested. Either
// stop aborts a fetch in flight and ends the pause, so a worker ends within about 100 ms. The pause
// ends on a grid that all views share, whose step is 1/32 of its length (20 ms at most), and the
// system may end it up to one step later still, so that it can wake many views at once. The last
// monitor thread to end hands free heap back.
void startRefreshWorker(std::shared_ptr<ViewChannel> channel, RefreshWorkerSetup setup);

// How late a worker's pause of `pause` may end.
std::chrono::microseconds refreshPauseSlack(std::chrono::milliseconds pause);

// When a pause due to end at `due` ends: the first point of the shared grid of `step` at or
// after it (`due` itself for a step of zero).
Clock::TimePoint refreshPauseEnd(Clock::TimePoint due, std::chrono::microseconds step);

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
