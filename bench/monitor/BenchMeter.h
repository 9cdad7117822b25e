#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

#include <QObject>

namespace vondrel::bench {

// Watches the UI thread while the event loop runs, in two phases kept apart so that neither
// disturbs the other. The busy phase measures the share of wall time the thread spends on the
// CPU, with nothing of the meter's own running. The latency phase measures how late a 10 ms
// timer fires (the thread's event latency); its probe wakes the thread a hundred times a
// second, which on a virtual machine costs as much CPU as a dozen still views. Start and stop
// both on the UI thread.
class UiThreadMeter : public QObject {
  public:
    UiThreadMeter();
    void startBusy();
    void stopBusy();
    void startLatency();
    void stopLatency();

    double busyShare() const;
    // Lateness percentiles in milliseconds (p in 0..100).
    double latencyPercentile(double p) const;
    double latencyMax() const;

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
};

}  // namespace vondrel::bench
