#pragma once

#include <sys/types.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace vondrel::test {

// Runs the simulated fleet (VONDREL_SIM_BINARY) for the life of the object, on a loopback range
// of its own: the third and second octets are picked at random and picked again when the
// range turns out to be taken, so tests running in parallel never share phones. The
// constructor returns once the fleet printed its ready line (or failed: see running()); the
// destructor stops it with SIGTERM. A request log is kept in a temporary folder.
class SimProcess {
  public:
    struct Options {
        int first = 10;
        int count = 4;
        std::vector<std::string> args;  // further command-line arguments
        std::string fleetJson;          // when set, written to a file and passed as --fleet
        bool log = true;

        // Gives the phone with last octet `host` the fault `spec` (name[:param][@/path]).
        void addFault(int host, const std::string& spec) {
            args.insert(args.end(), {"--fault", std::to_string(host) + "=" + spec});
        }
    };

    SimProcess() : SimProcess(Options{}) {}
    explicit SimProcess(Options options);
    // `count` phones from last octet 10, with further arguments.
    SimProcess(int count, std::vector<std::string> args)
        : SimProcess(Options{10, count, std::move(args), {}, true}) {}
    ~SimProcess();
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    bool running() const { return pid_ > 0; }
    const std::string& error() const { return error_; }
    const std::string& readyLine() const { return readyLine_; }
    pid_t pid() const { return pid_; }

    const std::string& subnet() const { return subnet_; }  // e.g. "127.83.17"
    int first() const { return options_.first; }
    int count() const { return options_.count; }
    // The address of the phone with last octet first() + index.
    std::string ip(int index = 0) const;

    const std::string& logPath() const { return logPath_; }
    // Every complete line of the request log so far, parsed.
    std::vector<nlohmann::json> logLines() const;
    // Waits until the log holds at least `n` lines or `timeout` passes; answers what it holds.
    std::vector<nlohmann::json> waitForLogLines(
        std::size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
    // The bytes of a log line's body (as far as the log keeps them).
    static std::string logBody(const nlohmann::json& line);

    // Sends `signal` and waits for the exit; answers the exit code, or -1 when it died by a
    // signal or had to be killed.
    int stop(int signal = 15);
    // Starts the stopped fleet again on the same addresses, with the same arguments; true
    // once it is ready (a phone switched back on).
    bool restart();

  private:
    bool startOnce(const std::vector<std::string>& args, bool* addressTaken);

    Options options_;
    std::vector<std::string> startArgs_;
    std::string dir_;
    std::string logPath_;
    std::string subnet_;
    std::string readyLine_;
    std::string error_;
    pid_t pid_ = -1;
    int stdoutFd_ = -1;
};

// Standard Base64 back to bytes; stops at the first character outside the alphabet (the
// padding, or anything a faulty encoder let in).
std::string decodeBase64(const std::string& text);

}  // namespace vondrel::test
