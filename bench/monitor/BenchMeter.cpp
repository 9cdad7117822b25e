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

void UiThreadMeter::start() {
    running_ = true;
    started_ = Clock::now();
    cpuAtStart_ = threadCpuSeconds();
    lateness_.clear();
    arm();
}

void UiThreadMeter::stop() {
    stopped_ = Clock::now();
    cpuAtStop_ = threadCpuSeconds();
    running_ = false;
}

void UiThreadMeter::arm() {
    // Each probe wakes an otherwise idle UI thread, and on a virtual machine a wake-up costs
    // tens of microseconds: probing every 10 ms cost 0.11 ms per fetched frame with 12 still
    // views, a fifth of what was being measured. The period varies so that the probes cannot
    // fall into step with the views' refresh cycle.
    const int period = std::uniform_int_distribution<int>(kMinPeriodMs, kMaxPeriodMs)(random_);
    due_ = Clock::now() + std::chrono::milliseconds(period);
    QTimer::singleShot(period, Qt::PreciseTimer, this, [this] {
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
    const auto index = static_cast<std::size_t>(p / 100.0 * static_cast<double>(sorted.size() - 1));
    return sorted[index];
}

double UiThreadMeter::latencyMax() const {
    return lateness_.empty() ? 0 : *std::max_element(lateness_.begin(), lateness_.end());
}

}  // namespace vondrel::bench
