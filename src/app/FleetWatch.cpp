#include "app/FleetWatch.h"

#include <algorithm>
#include <set>

#include "control/DeviceProtocol.h"
#include "control/DeviceStateText.h"
#include "discovery/ScanFanOut.h"
#include "fleet/ProbeResult.h"
#include "monitor/RefreshWorker.h"
#include "threading/BoundedFanOut.h"
#include "threading/ThreadPool.h"

namespace vondrel {

namespace {

constexpr std::int32_t kDrainMs = 10;
constexpr std::chrono::seconds kViewGrace{5};

}  // namespace

RowHealthState rowHealthOf(Health health) {
    switch (health) {
        case Health::online:
            return RowHealthState::online;
        case Health::offline:
            return RowHealthState::offline;
        case Health::scriptStopped:
            return RowHealthState::scriptStopped;
        case Health::screenStill:
            return RowHealthState::screenStill;
        case Health::missing:
            return RowHealthState::missing;
    }
    return RowHealthState::unknown;
}

FleetWatch::FleetWatch(DeviceList& list, Clock& clock)
    : list_(list), clock_(clock), tools_(clock), model_(list.lock(), clock) {}

FleetWatch::~FleetWatch() {
    stop();
    if (thread_.joinable())
        thread_.join();
}

void FleetWatch::setPeriod(std::chrono::milliseconds period) {
    periodMs_.store(std::max<std::int64_t>(1, period.count()));
}

void FleetWatch::start(std::chrono::milliseconds period) {
    setPeriod(period);
    if (running_.load())
        return;
    // A cycle stopped a moment ago is still draining its aborted probes; it ends soon.
    if (thread_.joinable())
        thread_.join();
    stop_ = std::make_shared<StopToken>();
    running_.store(true);
    thread_ = std::thread([this, stop = stop_] { run(stop); });
}

void FleetWatch::stop() {
    running_.store(false);
    if (stop_)
        stop_->request();
}

void FleetWatch::run(const Stop& stop) {
    while (!stop->requested()) {
        const Clock::TimePoint began = clock_.now();
        cycle(stop);
        if (stop->waitUntil(began + period(), clock_))
            break;
    }
}

void FleetWatch::cycle(const Stop& stop) {
    const std::vector<Target> targets = listedTargets();
    FanOut spec;
    spec.task = [&](std::int32_t target, std::int32_t) {
        if (stop->requested())
            return;
        probe(targets[static_cast<std::size_t>(target)], stop);
    };
    // As the scan posts: at most its pending bound at once, a pause after every phone.
    const ScanPace pace;
    spec.maxPending = pace.maxPending;
    spec.postPauseMs = pace.postPauseMs;
    spec.targetCount = static_cast<std::int32_t>(targets.size());
    spec.drainMs = kDrainMs;
    spec.stop = stop.get();
    {
        ThreadPool pool(clock_);
        runBoundedFanOut(pool, tools_, spec);
    }
    if (stop->requested())
        return;
    // Time alone makes a screen still: judged once more when every phone has had its turn.
    model_.reassessAll();
    showAll(targets);
    cycles_.fetch_add(1);
}

std::vector<FleetWatch::Target> FleetWatch::listedTargets() {
    std::vector<Target> targets;
    std::set<std::string> seen;
    std::lock_guard<CriticalLock> guard(list_.lock());
    for (int row = 0; row < list_.rowCount(); ++row) {
        const std::string address = list_.cellText(row, kColumnIp);
        const auto canonical = FleetModel::canonicalAddress(address);
        if (!canonical || !seen.insert(*canonical).second)
            continue;
        if (!model_.record(*canonical)) {
            // Listed means it answered a scan: that answer is what the first probe is
            // compared with, so a script stopped since shows at once.
            ProbeResult listed;
            listed.address = *canonical;
            listed.outcome = ProbeOutcome::answered;
            listed.name = list_.cellText(row, kColumnName);
            listed.scriptRunning = stateSaysScriptRuns(list_.cellText(row, kColumnState));
            model_.applyProbe(listed);
        }
        targets.push_back({address, *canonical});
    }
    return targets;
}

void FleetWatch::probe(const Target& target, const Stop& stop) {
    const DeviceReply reply =
        sendDeviceRequestDetailed(target.address, DeviceRequest::deviceInfo, std::nullopt, stop);
    if (stop->requested())
        return;
    ProbeResult result = probeResultOf(target.address, reply);
    // The row is the phone: an answer is filed under the address it is listed by.
    if (result.outcome == ProbeOutcome::answered)
        result.address = target.canonical;
    model_.applyProbe(result);
    const std::optional<PhoneRecord> record = model_.record(target.canonical);
    if (record && result.outcome == ProbeOutcome::answered && record->scriptRunning &&
        !viewFedRecently(target.canonical)) {
        const Bytes frame =
            sendDeviceRequest(target.address, DeviceRequest::liveFrame, std::nullopt, stop);
        {
            std::lock_guard guard(fedMutex_);
            ++ownFrames_[target.canonical];
        }
        if (!stop->requested() && looksLikeJpeg(frame))
            model_.applyJpegFrame(target.canonical, frame.data(), frame.size());
    }
    if (!stop->requested())
        showRecord(target);
}

int FleetWatch::framesFetchedFor(const std::string& address) {
    const auto canonical = FleetModel::canonicalAddress(address);
    std::lock_guard guard(fedMutex_);
    const auto found = canonical ? ownFrames_.find(*canonical) : ownFrames_.end();
    return found == ownFrames_.end() ? 0 : found->second;
}

bool FleetWatch::viewFedRecently(const std::string& canonical) {
    std::lock_guard guard(fedMutex_);
    const auto found = viewFed_.find(canonical);
    // A view fetches a frame a second at least, even out of sight: a period (and a few seconds
    // to spare) without one, and it is gone.
    return found != viewFed_.end() &&
           clock_.now() - found->second.lastOffered < period() + kViewGrace;
}

void FleetWatch::offerViewFrame(const std::string& address, const Bytes& jpeg) {
    const auto canonical = FleetModel::canonicalAddress(address);
    if (!canonical)
        return;
    const Clock::TimePoint now = clock_.now();
    {
        // Noted even while the watch is off, so that a watch switched on under an open view
        // sends nothing for its phone from its first cycle on.
        std::lock_guard guard(fedMutex_);
        ViewFeed& feed = viewFed_[*canonical];
        feed.lastOffered = now;
        if (!running_.load(std::memory_order_relaxed) ||
            (feed.lastTaken && now - *feed.lastTaken < period()))
            return;
    }
    // A phone the model does not know yet is not fingerprinted for nothing.
    if (!model_.record(*canonical) || !model_.applyJpegFrame(*canonical, jpeg.data(), jpeg.size()))
        return;
    std::lock_guard guard(fedMutex_);
    viewFed_[*canonical].lastTaken = now;
}

int FleetWatch::expect(const std::vector<std::string>& addresses) {
    int added = 0;
    std::vector<Target> expected;
    for (const std::string& address : addresses) {
        const auto canonical = FleetModel::canonicalAddress(address);
        if (!canonical || !model_.expect(*canonical))
            continue;
        std::lock_guard<CriticalLock> guard(list_.lock());
        int row = list_.findRow(kColumnIp, *canonical);
        if (row < 0) {
            row = list_.appendRow();
            list_.setCellText(row, kColumnIp, *canonical);
            ++added;
        }
        expected.push_back({*canonical, *canonical});
    }
    showAll(expected);
    return added;
}

void FleetWatch::showAll(const std::vector<Target>& targets) {
    for (const Target& target : targets)
        showRecord(target);
}

void FleetWatch::showRecord(const Target& target) {
    const std::optional<PhoneRecord> record = model_.record(target.canonical);
    if (!record)
        return;
    std::lock_guard<CriticalLock> guard(list_.lock());
    const int row = list_.findRow(kColumnIp, target.address);
    if (row < 0)
        return;
    if (record->lastProbe == ProbeOutcome::answered) {
        const char* state = deviceStateText(record->scriptRunning);
        if (list_.cellText(row, kColumnState) != state)
            list_.setCellText(row, kColumnState, state);
        if (list_.cellText(row, kColumnName).empty() && !record->name.empty())
            list_.setCellText(row, kColumnName, record->name);
    }
    list_.setRowHealthByAddress(target.address, {rowHealthOf(record->health), record->healthSince});
}

}  // namespace vondrel
