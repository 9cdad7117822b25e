#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "control/DeviceList.h"
#include "fleet/FleetModel.h"
#include "net/Bytes.h"
#include "threading/Clock.h"
#include "threading/StopToken.h"
#include "threading/SystemTools.h"

namespace vondrel {

// The window's watch over the listed phones (自动巡检): while it runs, every period it probes
// each listed phone once with the scan's own device-information request, paced and bounded as
// the scan is, folds the answers into the fleet model, and writes back into each row the
// 设备状态 its phone reported and the health the model derives. For a phone whose script
// runs it fetches one live frame per period, so the model can tell a still screen, unless a
// monitor view of that phone fed it one in the period (offerViewFrame): then nothing more is
// sent. Off, it sends nothing at all.
//
// start and stop are the UI thread's; the cycle runs on a thread of its own and touches the
// list only through its lock. The model shares the list's lock. Expected phones (the operator's
// inventory) are listed at once, marked 失踪 until they answer a scan or a probe.
class FleetWatch {
  public:
    static constexpr std::chrono::seconds kDefaultPeriod{30};

    explicit FleetWatch(DeviceList& list, Clock& clock = Clock::system());
    ~FleetWatch();
    FleetWatch(const FleetWatch&) = delete;
    FleetWatch& operator=(const FleetWatch&) = delete;

    // Starts the cycles (the first at once) with `period` between the starts of two; a running
    // watch takes the new period from its next cycle on.
    void start(std::chrono::milliseconds period);
    void start() { start(period()); }
    // Ends the cycles: probes in flight are aborted, none is posted after; returns without
    // waiting for the cycle's thread, which the next start or the destructor joins.
    void stop();
    bool running() const { return running_.load(); }
    std::chrono::milliseconds period() const { return std::chrono::milliseconds(periodMs_.load()); }
    // The period the next start (or a running watch's next cycle) uses.
    void setPeriod(std::chrono::milliseconds period);

    // Cycles finished since the watch was made.
    std::uint64_t cycles() const { return cycles_.load(); }
    // Frames the watch fetched itself for the phone at `address` (not those views fed it).
    int framesFetchedFor(const std::string& address);

    // A frame a monitor view's worker fetched for `address`, on the worker's thread: taken into
    // the model at most once a period per phone, and only while the watch runs (the time is
    // noted always: a map look-up a frame).
    void offerViewFrame(const std::string& address, const Bytes& jpeg);

    // Lists each address of `addresses` that no row holds yet, and marks every expected phone
    // that has not answered 失踪. Answers how many rows were added.
    int expect(const std::vector<std::string>& addresses);

    FleetModel& model() { return model_; }

  private:
    struct Target {
        std::string address;    // as the row holds it
        std::string canonical;  // as the model files it
    };
    using Stop = std::shared_ptr<StopToken>;
    void run(const Stop& stop);
    void cycle(const Stop& stop);
    std::vector<Target> listedTargets();
    void probe(const Target& target, const Stop& stop);
    bool viewFedRecently(const std::string& canonical);
    void showRecord(const Target& target);
    void showAll(const std::vector<Target>& targets);

    DeviceList& list_;
    Clock& clock_;
    SystemTools tools_;
    FleetModel model_;
    std::atomic<bool> running_{false};
    std::atomic<std::int64_t> periodMs_{kDefaultPeriod.count() * 1000};
    std::atomic<std::uint64_t> cycles_{0};
    std::shared_ptr<StopToken> stop_;
    std::thread thread_;
    // When a view last fed each phone's frame, by canonical address.
    std::mutex fedMutex_;
    struct ViewFeed {
        Clock::TimePoint lastOffered;               // the view's last frame
        std::optional<Clock::TimePoint> lastTaken;  // the last one the model took
    };
    std::map<std::string, ViewFeed> viewFed_;
    std::map<std::string, int> ownFrames_;
};

// The list's mark of a fleet health.
RowHealthState rowHealthOf(Health health);

}  // namespace vondrel
