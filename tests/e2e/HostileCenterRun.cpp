/*
 * Drives a child process from the test's side: starts it with its standard output on a pipe,
 * gathers that output as whole lines and samples its memory from /proc. Text passes from the pipe
 * into `pending_`, and completed lines move on to `lines_`, which the query methods search without
 * reading the pipe themselves. So a line can be found only after `readUntil` or `terminate` has
 * taken it in. `pid_` is above 0 only while there is a child still to be reaped.
 */
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "ChildProcess.h"
#include "HostileCenter.h"

namespace vondrel::test {

using Clock = std::chrono::steady_clock;

HostileCenter::HostileCenter(const std::string& program, const std::string& subnet,
                             const std::string& shotsDir, std::vector<std::string> steps,
                             double rssCapMiB, int waitLimitMs)
    : rssCapMiB_(rssCapMiB) {
    // Options go before the steps, because the child stops looking for options at the first
    // argument without "--".
    std::vector<std::string> args = {program, "--subnet", subnet};
    if (waitLimitMs > 0) {
        args.insert(args.end(), {"--wait-limit", std::to_string(waitLimitMs)});
    }
    if (!shotsDir.empty()) {
        args.insert(args.end(), {"--shots", shotsDir});
    }
    args.insert(args.end(), steps.begin(), steps.end());
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    pid_ = spawnWithStdoutPipe(std::move(args), &out_);
}

HostileCenter::~HostileCenter() {
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) {
        close(out_);
    }
}

double HostileCenter::residentMiB(const char* field) const {
    std::ifstream in("/proc/" + std::to_string(pid_) + "/status");
    std::string line;
    const std::string name = std::string(field) + ":";
    while (std::getline(in, line)) {
        if (line.rfind(name, 0) == 0) {
            // The kernel gives the figure in KiB and atof stops at the unit: "VmRSS:  2048 kB"
            // becomes 2.0.
            return std::atof(line.c_str() + name.size()) / 1024.0;
        }
    }
    return -1;
}

bool HostileCenter::readUntil(const std::string& prefix, std::chrono::milliseconds limit) {
    if (saw(prefix)) {
        return true;
    }
    const auto deadline = Clock::now() + limit;
    while (pid_ > 0 && !killedForMemory_ && Clock::now() < deadline) {
        // Slices of at most 20 ms keep the memory check below running even while the child prints
        // nothing.
        const ReadOutcome outcome = readSomeBefore(
            out_, std::min(deadline, Clock::now() + std::chrono::milliseconds(20)), pending_);
        for (auto newline = pending_.find('\n'); newline != std::string::npos;
             newline = pending_.find('\n')) {
            lines_.push_back(pending_.substr(0, newline));
            pending_.erase(0, newline + 1);
            // Returning here leaves any later lines in `pending_`; the next `readUntil` that
            // reads, or `terminate`, splits them.
            if (lines_.back().rfind(prefix, 0) == 0) {
                return true;
            }
        }
        const double peak = residentMiB("VmHWM");
        if (peak > 0) {
            lastPeakMiB_ = peak;
        }
        if (residentMiB("VmRSS") > rssCapMiB_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            // Already reaped, so the number may be reused; clearing it keeps later calls from
            // signalling another process.
            pid_ = -1;
            killedForMemory_ = true;
            lastPeakMiB_ = rssCapMiB_;
        }
        if (outcome == ReadOutcome::closed) {
            return false;
        }
    }
    return false;
}

bool HostileCenter::saw(const std::string& prefix) const {
    for (const std::string& line : lines_) {
        if (line.rfind(prefix, 0) == 0) {
            return true;
        }
    }
    return false;
}

std::optional<double> HostileCenter::figure(const std::string& key) const {
    // The space ends the key: "stall-max-ms" finds "stall-max-ms 12.5" and gives 12.5, but
    // "stall-max" finds nothing.
    const std::string start = key + " ";
    for (const std::string& line : lines_) {
        if (line.rfind(start, 0) == 0) {
            return std::atof(line.c_str() + start.size());
        }
    }
    return std::nullopt;
}

std::vector<nlohmann::json> HostileCenter::rows() const {
    std::vector<nlohmann::json> rows;
    for (const std::string& line : lines_) {
        if (line.rfind("row ", 0) == 0) {
            // With exceptions off, a malformed line yields a discarded value instead of throwing.
            rows.push_back(nlohmann::json::parse(line.substr(4), nullptr, false));
        }
    }
    return rows;
}

double HostileCenter::peakMiB() const {
    if (pid_ > 0) {
        const double now = residentMiB("VmHWM");
        if (now > 0) {
            return now;
        }
    }
    return lastPeakMiB_;
}

int HostileCenter::terminate(std::chrono::milliseconds limit, std::chrono::milliseconds* took) {
    if (pid_ <= 0) {
        return -1;
    }
    // Taken before the signal, since an exited process no longer shows its memory figures.
    lastPeakMiB_ = peakMiB();
    const auto start = Clock::now();
    kill(pid_, SIGTERM);
    int status = -1;
    // On this path `pid_` stays set, so the destructor still kills and reaps the child.
    if (waitForExit(pid_, limit, &status) != 0) {
        return -1;
    }
    *took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    pid_ = -1;
    // What it printed on its way out.
    std::string rest;
    while (readSomeBefore(out_, Clock::now() + std::chrono::milliseconds(50), rest) ==
           ReadOutcome::data) {
    }
    pending_ += rest;
    for (auto newline = pending_.find('\n'); newline != std::string::npos;
         newline = pending_.find('\n')) {
        lines_.push_back(pending_.substr(0, newline));
        pending_.erase(0, newline + 1);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace vondrel::test
