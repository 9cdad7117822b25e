#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "net/Bytes.h"

namespace vondrel {

class Clock;
class DeviceList;
class MdiHost;
class StopToken;
class ViewChannel;
struct MonitorSlotTable;

// Fetches one live frame from the phone at `address` (a device address); empty on failure.
using MonitorFetch =
    std::function<Bytes(const std::string& address, std::shared_ptr<StopToken> stop)>;

// What a refresh worker does with each reply it fetched (empty when the fetch failed), on its
// own thread. It may take the reply's bytes, or leave them for the worker to reuse its buffer.
// Answers whether the reply was a good frame, which keeps the view from counting as offline.
using ReplyHandler = std::function<bool(ViewChannel& channel, Bytes& reply)>;

// Told of every good frame a view's worker fetched (a JPEG, or the same bytes as the frame it
// keeps), on the worker's thread, so that others can judge the screen without a request of
// their own. It must return quickly; the bytes are valid only for the call.
using FrameTap = std::function<void(const std::string& address, const Bytes& frame)>;

// What the monitor frame works with; every referenced object outlives the frame and its
// workers (they are the process-wide objects). refreshIntervalMs is read each cycle.
struct MonitorContext {
    MonitorSlotTable& slotTable;  // not "slots": that is a Qt keyword macro
    MdiHost& mdiHost;
    DeviceList& list;
    std::atomic<int>& refreshIntervalMs;
    std::filesystem::path screenshotDir;
    MonitorFetch fetch;        // empty: the live-frame device request
    ReplyHandler handleReply;  // empty: the control centre's own (offerAndDecodeInSight)
    Clock* clock = nullptr;    // what the workers' pauses are timed on; null: the system's
    FrameTap frameTap{};       // empty: no one listens
};

}  // namespace vondrel
