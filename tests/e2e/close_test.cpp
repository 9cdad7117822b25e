// Closing the program while it works: a scan of hosts that never answer, a batch against
// phones that take a minute. The stop must reach every wait and request, so the process ends
// cleanly at once instead of waiting the work out.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "SimProcess.h"

extern char** environ;

namespace vondrel::test {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The program at work in a child process, started with `args`.
class Center {
  public:
    explicit Center(std::vector<std::string> args) {
        args.insert(args.begin(), VONDREL_CENTER_AT_WORK);
        std::vector<char*> argv;
        for (auto& a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) {
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
            pid_ = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        out_ = fds[0];
    }
    ~Center() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0) {
            close(out_);
        }
    }

    // Waits for the line the program prints once its command is under way.
    bool working(std::chrono::milliseconds limit = 30s) {
        std::string seen;
        const auto deadline = Clock::now() + limit;
        while (seen.find("working\n") == std::string::npos) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            pollfd p{out_, POLLIN, 0};
            if (left.count() <= 0 || poll(&p, 1, int(left.count())) <= 0) {
                return false;
            }
            char buffer[256];
            const ssize_t n = read(out_, buffer, sizeof buffer);
            if (n <= 0) {
                return false;
            }
            seen.append(buffer, std::size_t(n));
        }
        return true;
    }

    // Sends SIGTERM; answers the exit status (-1 when it had not ended within `limit`) and
    // how long the process took to end.
    int terminate(std::chrono::milliseconds limit, std::chrono::milliseconds* took) {
        const auto start = Clock::now();
        kill(pid_, SIGTERM);
        int status = 0;
        while (Clock::now() - start < limit) {
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                *took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(5ms);
        }
        return -1;
    }

    bool started() const { return pid_ > 0; }

  private:
    pid_t pid_ = -1;
    int out_ = -1;
};

SimProcess::Options silentFleet(int first, int count, const std::string& fault) {
    SimProcess::Options options;
    options.first = first;
    options.count = count;
    options.args = {"--fault", "all=" + fault};
    return options;
}

TEST(CloseWhileWorking, DuringAScanOfSilentHosts) {
    SimProcess sim(silentFleet(1, 254, "silent"));
    ASSERT_TRUE(sim.running()) << sim.error();
    Center center({"--subnet", sim.subnet(), "scan"});
    ASSERT_TRUE(center.started());
    ASSERT_TRUE(center.working());
    // Requests are held open by the silent hosts when the window closes.
    ASSERT_GE(sim.waitForLogLines(30, 20s).size(), 30u);
    std::chrono::milliseconds took{};
    EXPECT_EQ(center.terminate(20s, &took), 0) << "work still running after the close";
    std::printf("process ended %lld ms after SIGTERM\n", static_cast<long long>(took.count()));
    // The scan stopped posting: unstopped it would have probed every host.
    EXPECT_LT(sim.logLines().size(), 254u);
}

TEST(CloseWhileWorking, DuringABatchAgainstSlowPhones) {
    SimProcess sim(silentFleet(10, 40, "slow:60000"));
    ASSERT_TRUE(sim.running()) << sim.error();
    Center center({"--subnet", sim.subnet(), "stop", "10", "40"});
    ASSERT_TRUE(center.started());
    ASSERT_TRUE(center.working());
    ASSERT_GE(sim.waitForLogLines(10, 20s).size(), 10u);
    std::chrono::milliseconds took{};
    // Unstopped, each of four waves of ten would hold its requests for a minute.
    EXPECT_EQ(center.terminate(20s, &took), 0) << "work still running after the close";
    std::printf("process ended %lld ms after SIGTERM\n", static_cast<long long>(took.count()));
    EXPECT_LE(sim.logLines().size(), 10u);
}

}  // namespace
}  // namespace vondrel::test
