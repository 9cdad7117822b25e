#pragma once

#include <atomic>
#include <chrono>
#include <thread>

namespace vondrel::bench {

// Threads of this process, as the kernel counts them.
int threadCount();

// CPU time (user + system) this process has used so far.
std::chrono::microseconds cpuTime();
double processCpuSeconds();

// Peak resident memory since the last reset, in MiB.
double peakResidentMiB();
void resetPeakResident();

// Samples the thread count every few milliseconds while it lives; peak() is the most seen.
class ThreadPeak {
  public:
    ThreadPeak();
    ~ThreadPeak();
    ThreadPeak(const ThreadPeak&) = delete;
    ThreadPeak& operator=(const ThreadPeak&) = delete;
    int peak() const { return peak_.load(); }

  private:
    std::atomic<bool> stop_{false};
    std::atomic<int> peak_{0};
    std::thread sampler_;
};

}  // namespace vondrel::bench
