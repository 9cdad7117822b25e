// Closing the program while it works: a scan of hosts that never answer, a batch against
// phones that take a minute. The stop must reach every wait and request, so the process ends
// cleanly at once instead of waiting the work out.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "SimProcess.h"

namespace vondrel::test {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The program at work in a child process, started with `args`.
class Center {
  public:
    explicit Center(std::vector<std::string> args) {
        args.insert(args.begin(), VONDREL_CENTER_AT_WORK);
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        pid_ = spawnWithStdoutPipe(std::move(args), &out_);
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
            if (readSomeBefore(out_, deadline, seen) != ReadOutcome::data) {
                return false;
            }
        }
        return true;
    }

    // Sends SIGTERM; answers the exit status (-1 when it had not ended within `limit`) and
    // how long the process took to end.
    int terminate(std::chrono::milliseconds limit, std::chrono::milliseconds* took) {
        const auto start = Clock::now();
        kill(pid_, SIGTERM);
        int status = -1;  // stays so, and reads as no clean exit, if the child was not ours to reap
        if (waitForExit(pid_, limit, &status) != 0) {
            return -1;
        }
        pid_ = -1;
        *took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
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
