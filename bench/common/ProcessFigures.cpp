#include "ProcessFigures.h"

#include <sys/resource.h>

#include <fstream>
#include <string>

namespace vondrel::bench {

int threadCount() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Threads:", 0) == 0) {
            return std::stoi(line.substr(8));
        }
    }
    return -1;
}

std::chrono::microseconds cpuTime() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto micros = [](const timeval& t) {
        return std::chrono::seconds(t.tv_sec) + std::chrono::microseconds(t.tv_usec);
    };
    return micros(usage.ru_utime) + micros(usage.ru_stime);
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
