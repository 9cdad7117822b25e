#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <QWidget>

#include "AppTestSupport.h"
#include "app/SignalCloser.h"

namespace vondrel {
namespace {

using namespace std::chrono_literals;

class Shutdown : public ::testing::Test {
  protected:
    void SetUp() override { test::application(); }
    void TearDown() override { StopToken::global().reset(); }
};

// Held by what an object owns (a pool's task routine, the MDI host's callbacks), it writes
// its name into the log at the moment that owner lets go of it: the release order as seen
// from outside the objects.
class ReleaseWitness {
  public:
    ReleaseWitness(std::vector<std::string>& log, std::string name)
        : log_(log), name_(std::move(name)) {}
    ReleaseWitness(const ReleaseWitness&) = delete;
    ReleaseWitness& operator=(const ReleaseWitness&) = delete;
    ~ReleaseWitness() { log_.push_back(name_); }

  private:
    std::vector<std::string>& log_;
    std::string name_;
};

TEST_F(Shutdown, ReleasesThePoolBeforeTheMdiHostAndOnlyOnRelease) {
    std::vector<std::string> released;
    QWidget frame;  // declared first, so it outlives the host that hooks it
    AppContext context;
    {
        auto witness = std::make_shared<ReleaseWitness>(released, "pool");
        ASSERT_GT(context.pool().create([witness](std::int32_t, std::int32_t) {}, 1), 0);
    }
    {
        auto witness = std::make_shared<ReleaseWitness>(released, "mdiHost");
        MdiHost::Callbacks callbacks;
        callbacks.onClosed = [witness](std::intptr_t, std::intptr_t, std::intptr_t) {
            return std::intptr_t{0};
        };
        ASSERT_TRUE(context.mdiHost().createFrame(&frame, {.callbacks = std::move(callbacks)}));
    }
    EXPECT_TRUE(context.stopWork(30s));
    EXPECT_TRUE(released.empty());  // stopping work releases nothing
    context.release();
    EXPECT_EQ(released, (std::vector<std::string>{"pool", "mdiHost"}));
    context.release();  // a second call changes nothing
    EXPECT_EQ(released.size(), 2u);
}

// A running command's long wait ends when the window closes, so shutdown need not wait it out.
TEST_F(Shutdown, ClosingTheWindowStopsRunningWork) {
    auto context = std::make_unique<AppContext>();
    auto window = std::make_unique<MainWindow>(*context);
    window->show();
    std::atomic<bool> finished{false};
    SystemTools& tools = context->sysTools();
    const auto handle = context->launcher().start([&](std::int32_t) {
        tools.delay(10, 2);  // ten minutes, unless stopped
        finished = true;
    });
    ASSERT_NE(handle, 0u);
    context->launcher().close(handle);
    EXPECT_EQ(context->launcher().liveThreads(), 1);

    window->close();
    EXPECT_TRUE(StopToken::global().requested());
    EXPECT_TRUE(context->stopWork(60s));
    EXPECT_TRUE(finished);
    window.reset();
    context->release();
    EXPECT_EQ(context->releaseLog().front(), "launcher");
}

// Work that does not obey the stop keeps the objects alive: nothing is released under it.
TEST_F(Shutdown, WorkIgnoringTheStopKeepsTheObjects) {
    AppContext context;
    std::atomic<bool> release{false};
    const auto handle = context.launcher().start([&](std::int32_t) {
        while (!release)
            std::this_thread::sleep_for(5ms);
        context.deviceList().appendRow();  // still usable
    });
    context.launcher().close(handle);
    EXPECT_FALSE(context.stopWork(50ms));
    release = true;
    EXPECT_TRUE(context.launcher().waitForAll(60s));
    EXPECT_EQ(context.deviceList().rowCount(), 1);
    context.release();
    EXPECT_EQ(context.releaseLog().size(), 5u);
}

TEST_F(Shutdown, TerminationSignalClosesTheWindow) {
    test::Shell shell;
    ASSERT_TRUE(shell.window->isVisible());
    {
        SignalCloser closer([&] { shell.window->close(); });
        ASSERT_EQ(std::raise(SIGTERM), 0);
        EXPECT_TRUE(test::processUntil([&] { return !shell.window->isVisible(); }));
        EXPECT_TRUE(StopToken::global().requested());
        StopToken::global().reset();
        shell.window->show();
        ASSERT_EQ(std::raise(SIGINT), 0);
        EXPECT_TRUE(test::processUntil([&] { return !shell.window->isVisible(); }));
    }
}

}  // namespace
}  // namespace vondrel
