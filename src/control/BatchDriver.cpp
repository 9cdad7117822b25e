#include "control/BatchDriver.h"

#include <mutex>
#include <vector>

#include "threading/BoundedFanOut.h"
#include "threading/ThreadPool.h"

namespace vondrel {

namespace {

constexpr std::int32_t kBatchDrainMs = 100;

std::atomic<std::int32_t> inFlightNow{0};
std::atomic<std::int32_t> inFlightPeak{0};

// Counts one task's request for the figures of BatchInFlight.
class InFlightMark {
  public:
    InFlightMark() {
        const std::int32_t now = inFlightNow.fetch_add(1) + 1;
        std::int32_t seen = inFlightPeak.load();
        while (now > seen && !inFlightPeak.compare_exchange_weak(seen, now)) {
        }
    }
    ~InFlightMark() { inFlightNow.fetch_sub(1); }
    InFlightMark(const InFlightMark&) = delete;
    InFlightMark& operator=(const InFlightMark&) = delete;
};

}  // namespace

std::int32_t BatchInFlight::now() {
    return inFlightNow.load();
}
std::int32_t BatchInFlight::peak() {
    return inFlightPeak.load();
}
void BatchInFlight::resetPeak() {
    inFlightPeak.store(inFlightNow.load());
}

void runBatch(CommandContext& context, const BatchSpec& spec) {
    DeviceList& list = context.list;
    const int rows = list.rowCount();
    // Slot i is written by the driver just before row i is posted and read only by that
    // row's task; the pool's queue orders the two.
    std::vector<std::string> addresses(static_cast<std::size_t>(rows > 0 ? rows : 0));

    FanOut fanOut;
    fanOut.maxPending = spec.maxPending;
    fanOut.targetCount = rows;
    fanOut.drainMs = kBatchDrainMs;
    fanOut.postPauseMs = spec.postPauseMs;
    fanOut.qualifies = [&list, &addresses](std::int32_t row) {
        std::lock_guard guard(list.lock());
        if (list.tickState(row) != 1) {
            return false;
        }
        addresses[static_cast<std::size_t>(row)] = list.cellText(row, kColumnIp);
        list.setRowOutcome(row, RowOutcome::pending);
        return true;
    };
    fanOut.task = [&list, &addresses, &spec](std::int32_t row, std::int32_t) {
        const std::string& address = addresses[static_cast<std::size_t>(row)];
        RowResult result;
        {
            InFlightMark mark;
            result = spec.run(address);
        }
        list.setRowResultByAddress(address, result);
    };

    // Declared after everything its tasks use, so its threads are gone before those are.
    ThreadPool pool(context.tools.clock());
    runBoundedFanOut(pool, context.tools, fanOut);
}

void runAddressBatch(SystemTools& tools, const std::vector<std::string>& addresses,
                     const BatchSpec& spec) {
    FanOut fanOut;
    fanOut.maxPending = spec.maxPending;
    fanOut.targetCount = static_cast<std::int32_t>(addresses.size());
    fanOut.drainMs = kBatchDrainMs;
    fanOut.postPauseMs = spec.postPauseMs;
    fanOut.task = [&addresses, &spec](std::int32_t index, std::int32_t) {
        InFlightMark mark;
        spec.run(addresses[static_cast<std::size_t>(index)]);
    };
    ThreadPool pool(tools.clock());
    runBoundedFanOut(pool, tools, fanOut);
}

}  // namespace vondrel
