#include "Watch.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>

#include "HealthLine.h"
#include "MetricsServer.h"
#include "control/DeviceProtocol.h"
#include "discovery/ScanFanOut.h"
#include "threading/BoundedFanOut.h"
#include "threading/CountingGate.h"
#include "threading/HeapPolicy.h"
#include "threading/StopToken.h"
#include "threading/ThreadPool.h"

namespace vondrel {

namespace {

using SteadyClock = std::chrono::steady_clock;

// The frame request's whole deadline when --timeout does not set one: a phone busy enough to
// take longer leaves its stillness unjudged for a period, no more.
constexpr std::int32_t kFrameWaitMs = 10000;

// Probes posted together before each pause of a cycle.
constexpr std::int64_t kBurst = 64;

// Frames fetched and fingerprinted at once. A frame is a hundred kilobytes or so where a probe
// reply is one: a slow fleet must not have every pool thread hold one.
constexpr std::size_t kFramesAtOnce = 16;

bool stopRequested() {
    return StopToken::global().requested();
}

}  // namespace

WatchCycles::WatchCycles(CliContext& context, const CliCommand& options, WatchStats& stats)
    : context_(context),
      options_(options),
      stats_(stats),
      frameGate_(std::make_unique<CountingGate>(kFramesAtOnce)) {}

WatchCycles::~WatchCycles() = default;

void WatchCycles::probe(const std::string& address) {
    const auto start = SteadyClock::now();
    const DeviceReply reply = sendDeviceRequestDetailed(address, DeviceRequest::deviceInfo, {},
                                                        nullptr, options_.timeoutMs);
    if (reply.failure == net::RequestFailure::stopped || stopRequested())
        return;  // the stop, not the phone, ended it
    stats_.observeProbe(std::chrono::duration<double>(SteadyClock::now() - start).count());
    ProbeResult result = probeResultOf(address, reply);
    // The phone answered where it was probed, whatever address it tells.
    result.address = address;
    context_.fleet.applyProbe(result);
    if (result.outcome != ProbeOutcome::answered || !result.scriptRunning)
        return;
    CountingGate::Pass pass(*frameGate_);
    if (stopRequested())
        return;
    const DeviceReply frame =
        sendDeviceRequestDetailed(address, DeviceRequest::liveFrame, {}, nullptr,
                                  options_.timeoutMs > 0 ? options_.timeoutMs : kFrameWaitMs);
    if (frame.failure == net::RequestFailure::none && !stopRequested())
        context_.fleet.applyJpegFrame(address, frame.body.data(), frame.body.size());
}

void WatchCycles::cycle() {
    const auto start = SteadyClock::now();
    std::vector<std::string> addresses;
    for (const PhoneRecord& record : context_.fleet.records())
        addresses.push_back(record.address);
    FanOut fanOut;
    fanOut.maxPending = options_.parallel.value_or(kScanHostCount);
    fanOut.targetCount = static_cast<std::int32_t>(addresses.size());
    fanOut.drainMs = 10;
    fanOut.postPauseMs = options_.paceMs;
    // Posted in bursts, one pause after each: phones probed side by side cost a worker's
    // wake-up and a poll each far less often than phones probed one by one. The bursts are
    // spread over half the period (at least --pace apart), so a cycle's probes never pile up.
    if (options_.paceMs > 0 && !addresses.empty()) {
        const auto count = static_cast<std::int64_t>(addresses.size());
        const std::int64_t burst = std::min<std::int64_t>(kBurst, fanOut.maxPending);
        const std::int64_t bursts = (count + burst - 1) / burst;
        fanOut.pauseEvery = static_cast<std::int32_t>(burst);
        fanOut.postPauseMs = std::max<std::int64_t>(
            options_.paceMs, options_.intervalMs / 2 / std::max<std::int64_t>(1, bursts));
    }
    fanOut.task = [this, &addresses](std::int32_t index, std::int32_t) {
        probe(addresses[static_cast<std::size_t>(index)]);
    };
    {
        ThreadPool pool(context_.tools.clock());
        runBoundedFanOut(pool, context_.tools, fanOut);
    }
    context_.fleet.reassessAll();
    // The cycle's frames and replies are all freed by now: give their memory back rather than
    // keep it for the next cycle's pool threads.
    returnFreeHeap();
    if (!stopRequested())
        stats_.cycleDone(std::chrono::duration<double>(SteadyClock::now() - start).count());
}

void WatchCycles::run(const std::function<void()>& afterFirst) {
    const auto interval = std::chrono::milliseconds(options_.intervalMs);
    auto next = context_.tools.clock().now();
    int first = 0;
    while (!stopRequested()) {
        cycle();
        if (afterFirst && !first++)
            afterFirst();
        next += interval;
        const auto now = context_.tools.clock().now();
        if (next < now)
            next = now;  // a cycle longer than the period: the next one starts at once
        // Stillness grows while nothing is probed: judged again once a second until the next.
        while (!stopRequested() && context_.tools.clock().now() < next) {
            StopToken::global().waitUntil(
                std::min(next, context_.tools.clock().now() + std::chrono::seconds(1)),
                context_.tools.clock());
            context_.fleet.reassessAll();
        }
    }
}

std::string runWatch(const CliCommand& command, CliContext& context,
                     const std::vector<std::string>& targets,
                     const std::function<void()>& afterFirst) {
    for (const std::string& address : targets) {
        if (!context.fleet.record(address))
            context.fleet.expect(address);
    }
    WatchStats stats;
    std::unique_ptr<MetricsServer> server;
    if (!command.listen.empty()) {
        server = std::make_unique<MetricsServer>(context.fleet, stats);
        if (std::string problem = server->listen(command.listen); !problem.empty())
            return problem;
        // Always told: with port 0 nothing else says where it went.
        std::fprintf(stderr, "vondrel-cli: serving http://%s/metrics\n",
                     server->boundAddress().c_str());
        std::fflush(stderr);
    }
    WatchCycles(context, command, stats).run(afterFirst);
    return "";
}

}  // namespace vondrel
