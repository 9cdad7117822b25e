#pragma once

#include <sys/types.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace vondrel::test {

// The control centre at work in a child process (e2e_hostile_center, see HostileCenter.cpp),
// watched from outside: what it prints, its peak memory from /proc and how long it takes to end
// once told to close. While it is read, a resident size above `rssCapMiB` kills it, so that a
// fault that lets memory run away cannot take the machine down with it. `waitLimitMs` (when
// above 0) bounds how long a step waits for its command before the next one goes ahead.
class HostileCenter {
  public:
    HostileCenter(const std::string& program, const std::string& subnet,
                  const std::string& shotsDir, std::vector<std::string> steps,
                  double rssCapMiB = 1536, int waitLimitMs = 0);
    ~HostileCenter();
    HostileCenter(const HostileCenter&) = delete;
    HostileCenter& operator=(const HostileCenter&) = delete;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }

    // Reads output until a line starting with `prefix` has come (true), the process ends, it is
    // killed for its memory, or `limit` passes (false).
    bool readUntil(const std::string& prefix, std::chrono::milliseconds limit);
    // Whether a line starting with `prefix` has come so far.
    bool saw(const std::string& prefix) const;
    // The number after "key " on the first such line.
    std::optional<double> figure(const std::string& key) const;
    // The "row {json}" lines.
    std::vector<nlohmann::json> rows() const;
    const std::vector<std::string>& lines() const { return lines_; }

    bool killedForMemory() const { return killedForMemory_; }
    // VmHWM of the running process (the cap when it had to be killed), in MiB; -1 if unknown.
    double peakMiB() const;

    // Sends SIGTERM and waits up to `limit`; answers the exit status (-1 when it did not end in
    // time or ended by a signal) and sets *took to the time from the signal to the exit.
    int terminate(std::chrono::milliseconds limit, std::chrono::milliseconds* took);

  private:
    double residentMiB(const char* field) const;

    pid_t pid_ = -1;
    int out_ = -1;
    double rssCapMiB_;
    bool killedForMemory_ = false;
    double lastPeakMiB_ = -1;
    std::string pending_;
    std::vector<std::string> lines_;
};

}  // namespace vondrel::test
