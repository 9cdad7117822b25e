#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "net/Bytes.h"

namespace vondrel {

class DeviceList;
class MdiHost;
class StopToken;
struct MonitorSlotTable;

// How the refresh workers turn replies into pictures. OnDemand is the product's way: a view
// outside the client's visible area keeps fetching but decodes only when it comes into sight.
// The other two are reference pipelines the benchmark compares against.
enum class MonitorDecodeMode {
    OnDemand,       // decode on the worker while visible; on sight, the latest frame at once
    Everything,     // decode every fetched frame on its worker, seen or not
    NaiveUiThread,  // full-size QImage decode and smooth scaling on the UI thread
};

// Fetches one live frame from the phone at `address` (a device address); empty on failure.
using MonitorFetch =
    std::function<Bytes(const std::string& address, std::shared_ptr<StopToken> stop)>;

// What the monitor frame works with; every referenced object outlives the frame and its
// workers (they are the process-wide objects). refreshIntervalMs is read each cycle.
struct MonitorContext {
    MonitorSlotTable& slotTable;  // not "slots": that is a Qt keyword macro
    MdiHost& mdiHost;
    DeviceList& list;
    std::atomic<int>& refreshIntervalMs;
    std::filesystem::path screenshotDir;
    MonitorDecodeMode decodeMode = MonitorDecodeMode::OnDemand;
    MonitorFetch fetch;  // empty: the live-frame device request
};

}  // namespace vondrel
