/*
 * Runs the simulator binary as a child process on a random loopback range and reads back the
 * request log it writes. The constructor prepares a temporary folder and the arguments, then tries
 * ranges through startOnce, which launches the child and waits for its ready line. A failed start
 * leaves a text in error_ and pid_ at -1. stop ends and reaps the child but keeps the subnet,
 * arguments and folder, which restart relies on; the destructor stops the child before it removes
 * the folder.
 */
#include "SimProcess.h"

#include "ChildProcess.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

namespace vondrel::test {

namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

SimProcess::SimProcess(Options options) : options_(std::move(options)) {
    char pattern[] = "/tmp/vondrel-sim-test-XXXXXX";
    if (!mkdtemp(pattern)) {
        error_ = "mkdtemp failed";
        return;
    }
    dir_ = pattern;
    std::vector<std::string> args = options_.args;
    if (options_.log) {
        logPath_ = dir_ + "/requests.jsonl";
        args.insert(args.end(), {"--log", logPath_});
    }
    if (!options_.fleetJson.empty()) {
        const std::string fleetPath = dir_ + "/fleet.json";
        std::ofstream(fleetPath, std::ios::binary) << options_.fleetJson;
        args.insert(args.end(), {"--fleet", fleetPath});
    }
    std::mt19937 rng(std::random_device{}() ^ (unsigned(getpid()) << 8));
    // 127.0.x is left to people running the demo by hand.
    std::uniform_int_distribution<int> second(16, 250), third(1, 254);
    // The subnet, first and count are not in this list: startOnce adds them itself, so restart can
    // pass it again unchanged.
    startArgs_ = args;
    for (int attempt = 0; attempt < 8; ++attempt) {
        subnet_ = "127." + std::to_string(second(rng)) + "." + std::to_string(third(rng));
        bool taken = false;
        if (startOnce(args, &taken)) {
            return;
        }
        // Another range can only help when this one was taken; after other failures the loop ends
        // with the error startOnce left.
        if (!taken) {
            return;
        }
    }
    error_ = "no free loopback range found: " + error_;
}

bool SimProcess::startOnce(const std::vector<std::string>& extra, bool* addressTaken) {
    std::vector<std::string> args = {VONDREL_SIM_BINARY,
                                     "--subnet",
                                     subnet_,
                                     "--first",
                                     std::to_string(options_.first),
                                     "--count",
                                     std::to_string(options_.count)};
    args.insert(args.end(), extra.begin(), extra.end());
    int out = -1;
    const pid_t pid = spawnWithStdoutPipe(args, &out);
    if (pid < 0) {
        error_ = "cannot start " + args[0];
        return false;
    }

    std::string seen;
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (true) {
        // Text already buffered is searched before reading more, since one read can bring several
        // lines or only part of one. Other lines are dropped until the ready line turns up.
        const auto newline = seen.find('\n');
        if (newline != std::string::npos) {
            readyLine_ = seen.substr(0, newline);
            if (readyLine_.rfind("vondrel-sim ready", 0) == 0) {
                pid_ = pid;
                // The read end stays open until stop, so later prints of the child do not hit a
                // pipe without a reader.
                stdoutFd_ = out;
                return true;
            }
            seen.erase(0, newline + 1);
            continue;
        }
        const ReadOutcome outcome = readSomeBefore(out, deadline, seen);
        if (outcome == ReadOutcome::timedOut) {
            error_ = "no ready line within 10 s";
            break;
        }
        if (outcome == ReadOutcome::closed) {
            error_ = "simulator exited before it was ready";
            break;
        }
    }
    close(out);
    // The child has not been reaped yet, so the pid is still its own even if it already exited;
    // the signal then changes nothing and the wait below still gets its real exit code.
    kill(pid, SIGKILL);
    int status = 0;
    waitForExit(pid, std::chrono::seconds(10), &status);
    // Exit code 2 means an address of the range could not be bound.
    *addressTaken = WIFEXITED(status) && WEXITSTATUS(status) == 2;
    return false;
}

SimProcess::~SimProcess() {
    stop();
    if (!dir_.empty() && std::getenv("VONDREL_KEEP_SIM_LOGS") == nullptr) {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
}

int SimProcess::stop(int signal) {
    if (pid_ <= 0) {
        return -1;
    }
    kill(pid_, signal);
    int status = 0;
    if (waitForExit(pid_, std::chrono::seconds(10), &status) != 0) {
        kill(pid_, SIGKILL);
        waitForExit(pid_, std::chrono::seconds(10), &status);
        // Replaces the status of the killed child, so the return below answers -1.
        status = -1;
    }
    pid_ = -1;
    if (stdoutFd_ >= 0) {
        close(stdoutFd_);
        stdoutFd_ = -1;
    }
    return status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool SimProcess::restart() {
    if (pid_ > 0)
        return true;
    bool taken = false;
    return startOnce(startArgs_, &taken);
}

std::string SimProcess::ip(int index) const {
    return subnet_ + "." + std::to_string(options_.first + index);
}

std::vector<nlohmann::json> SimProcess::logLines() const {
    std::vector<nlohmann::json> lines;
    if (logPath_.empty()) {
        return lines;
    }
    std::ifstream in(logPath_, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    const std::string text = all.str();
    size_t start = 0;
    while (true) {
        const auto end = text.find('\n', start);
        if (end == std::string::npos) {
            break;  // a line still being written
        }
        // With exceptions off, a malformed line comes back as discarded and is skipped.
        auto line = nlohmann::json::parse(text.substr(start, end - start), nullptr, false);
        if (!line.is_discarded()) {
            lines.push_back(std::move(line));
        }
        start = end + 1;
    }
    return lines;
}

std::vector<nlohmann::json> SimProcess::waitForLogLines(std::size_t n,
                                                        std::chrono::milliseconds timeout) const {
    const auto deadline = Clock::now() + timeout;
    auto lines = logLines();
    while (lines.size() < n && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        lines = logLines();
    }
    return lines;
}

std::string decodeBase64(const std::string& text) {
    static const std::string alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    unsigned bits = 0;
    int count = 0;
    for (char c : text) {
        const auto at = alphabet.find(c);
        if (at == std::string::npos) {
            break;
        }
        // Each character adds six bits, and a byte is taken from the top once eight are there. For
        // "TW", 19 and 22 give 1238 with count 12; count drops to 4, and 1238 >> 4 is 77, 'M'. The
        // four bits left wait for the next character, and the mask cuts off bytes already written.
        bits = (bits << 6) | static_cast<unsigned>(at);
        count += 6;
        if (count >= 8) {
            count -= 8;
            out += static_cast<char>((bits >> count) & 0xFF);
        }
    }
    return out;
}

std::string SimProcess::logBody(const nlohmann::json& line) {
    return decodeBase64(line.value("body", std::string()));
}

}  // namespace vondrel::test
