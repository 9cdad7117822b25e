#pragma once

#include <chrono>
#include <cstdint>
#include <random>
#include <vector>

#include <QObject>

namespace vondrel::bench {

// Watches the UI thread while the event loop runs: how late a timer of 40-60 ms fires (its event
// latency) and the share of wall time the thread spends on the CPU. Start and stop it on the
// UI thread.
class UiThreadMeter : public QObject {
  public:
    UiThreadMeter();
    void start();
    void stop();

    double busyShare() const;
    // Lateness percentiles in milliseconds (p in 0..100).
    double latencyPercentile(double p) const;
    double latencyMax() const;

    static constexpr int kMinPeriodMs = 40;
    static constexpr int kMaxPeriodMs = 60;

  private:
    using Clock = std::chrono::steady_clock;
    void arm();

    bool running_ = false;
    Clock::time_point started_{};
    Clock::time_point stopped_{};
    double cpuAtStart_ = 0;
    double cpuAtStop_ = 0;
    Clock::time_point due_{};
    std::vector<double> lateness_;
    std::minstd_rand random_{20261222};
};

}  // namespace vondrel::bench
