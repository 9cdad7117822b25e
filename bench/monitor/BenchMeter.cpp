/*
 * Measures how busy one thread is and how late its timers fire. The busy phase takes wall and
 * thread CPU time at both ends, and busyShare divides the differences. The latency phase is a
 * chain of single shots, each noting its lateness before arming the next.
 */
#include "BenchMeter.h"

#include <time.h>

#include <algorithm>
#include <string>

#include <QTimer>

namespace vondrel::bench {

namespace {

double threadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

}  // namespace

UiThreadMeter::UiThreadMeter() = default;

void UiThreadMeter::startBusy() {
    started_ = Clock::now();
    cpuAtStart_ = threadCpuSeconds();
}

void UiThreadMeter::stopBusy() {
    stopped_ = Clock::now();
    cpuAtStop_ = threadCpuSeconds();
}

void UiThreadMeter::startLatency() {
    running_ = true;
    lateness_.clear();
    arm();
}

void UiThreadMeter::stopLatency() {
    // The shot still pending sees this flag, records nothing and ends the chain.
    running_ = false;
}

void UiThreadMeter::arm() {
    // Each due time starts from now, so one late shot does not make the next look late.
    due_ = Clock::now() + std::chrono::milliseconds(10);
    QTimer::singleShot(10, Qt::PreciseTimer, this, [this] {
        if (!running_) {
            return;
        }
        const double late = std::chrono::duration<double, std::milli>(Clock::now() - due_).count();
        lateness_.push_back(std::max(0.0, late));
        arm();
    });
}

double UiThreadMeter::busyShare() const {
    const double wall = std::chrono::duration<double>(stopped_ - started_).count();
    return wall > 0 ? (cpuAtStop_ - cpuAtStart_) / wall : 0;
}

double UiThreadMeter::latencyPercentile(double p) const {
    if (lateness_.empty()) {
        return 0;
    }
    std::vector<double> sorted = lateness_;
    std::sort(sorted.begin(), sorted.end());
    // Rounds down: p 99 of 500 samples is index 494 (0.99 x 499 = 494.01).
    const auto index = static_cast<std::size_t>(p / 100.0 * static_cast<double>(sorted.size() - 1));
    return sorted[index];
}

double UiThreadMeter::latencyMax() const {
    return lateness_.empty() ? 0 : *std::max_element(lateness_.begin(), lateness_.end());
}

}  // namespace vondrel::bench
