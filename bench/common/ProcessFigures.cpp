#include "ProcessFigures.h"

#include <sys/resource.h>

#include <fstream>
#include <string>

namespace vondrel::bench {

namespace {

// The text after `field` on its line of /proc/self/status, "" when the kernel has no such line.
std::string statusField(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field, 0) == 0) {
            return line.substr(field.size());
        }
    }
    return {};
}

}  // namespace

int threadCount() {
    const std::string threads = statusField("Threads:");
    return threads.empty() ? -1 : std::stoi(threads);
}

std::chrono::microseconds cpuTime() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto micros = [](const timeval& t) {
        return std::chrono::seconds(t.tv_sec) + std::chrono::microseconds(t.tv_usec);
    };
    return micros(usage.ru_utime) + micros(usage.ru_stime);
}

double processCpuSeconds() {
    return std::chrono::duration<double>(cpuTime()).count();
}

double peakResidentMiB() {
    const std::string peak = statusField("VmHWM:");
    return peak.empty() ? 0 : std::stod(peak) / 1024.0;
}

void resetPeakResident() {
    // Writing 5 resets the peak resident size (VmHWM) to the current one.
    std::ofstream("/proc/self/clear_refs") << "5";
}

ThreadPeak::ThreadPeak() {
    // The sampler itself is one thread; it is not counted.
    sampler_ = std::thread([this] {
        while (!stop_.load()) {
            const int now = threadCount() - 1;
            if (now > peak_.load()) {
                peak_.store(now);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
}

ThreadPeak::~ThreadPeak() {
    stop_.store(true);
    sampler_.join();
}

}  // namespace vondrel::bench
