#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <QMdiArea>
#include <QScrollBar>

#include "ManualClock.h"
#include "MonitorFixture.h"
#include "QtTestApp.h"
#include "TestJpeg.h"
#include "monitor/MonitorFrame.h"
#include "monitor/MonitorView.h"
#include "monitor/RefreshWorker.h"
#include "monitor/ViewChannel.h"
#include "threading/StopToken.h"

namespace vondrel {
namespace {

using namespace std::chrono_literals;

// How often each view was fetched. Every worker's pause runs on the test's clock, which moves
// only when told: a view's count after each step of it is decided by its cadence alone.
class ViewCadenceTest : public ::testing::Test {
  protected:
    static constexpr int kViews = 108;

    void SetUp() override {
        test::qtApp();
        frame_ = test::encodeTestJpeg(750, 1334, [](int, int) { return 0x406080; });
        world_.context.clock = &clock_;
        world_.context.fetch = [this](const std::string& ip, std::shared_ptr<StopToken>) {
            std::lock_guard<std::mutex> guard(mutex_);
            ++requests_[ip];
            return frame_;
        };
        world_.fill(kViews);
    }
    void TearDown() override {
        closeMonitorFrame();
        EXPECT_TRUE(waitForMonitorThreads(10s)) << "monitor threads left running";
    }

    int requestsOf(const MonitorView* view) {
        std::lock_guard<std::mutex> guard(mutex_);
        return requests_["127.0.0." + std::to_string(view->slot())];
    }
    std::vector<int> requestsOf(const std::vector<MonitorView*>& views) {
        std::vector<int> counts;
        for (const MonitorView* view : views) {
            counts.push_back(requestsOf(view));
        }
        return counts;
    }
    // Moves the clock on `steps` times by a little more than the refresh interval (a pause
    // may end up to 1/32 of it late), each time until every worker waits for its next turn.
    void runSteps(int steps) {
        for (int i = 0; i < steps; ++i) {
            ASSERT_TRUE(clock_.advanceAndSettle(160ms, kViews)) << "a worker never paused again";
        }
    }
    static std::vector<MonitorView*> inSight(const std::vector<MonitorView*>& views, bool seen) {
        std::vector<MonitorView*> chosen;
        for (MonitorView* view : views) {
            if (view->channel()->visible == seen) {
                chosen.push_back(view);
            }
        }
        return chosen;
    }

    testing::ManualClock clock_;
    test::MonitorWorld world_;
    Bytes frame_;
    std::mutex mutex_;
    std::map<std::string, int> requests_;
};

TEST(RefreshPauseFor, OutOfSightTheSlowPauseUnlessTheIntervalIsLonger) {
    EXPECT_EQ(refreshPauseFor(true, 150ms), 150ms);
    EXPECT_EQ(refreshPauseFor(false, 150ms), kOutOfSightPause);
    EXPECT_EQ(refreshPauseFor(false, 600000ms), 600000ms);
    EXPECT_EQ(refreshPauseFor(true, -5ms), 0ms);
    EXPECT_EQ(refreshPauseFor(false, -5ms), kOutOfSightPause);
}

// A grid of 108 views shows some of them: those fetch at the refresh interval, the others about
// once a second. A view scrolled into sight fetches at once and keeps the short cadence; one
// scrolled out of it falls back to the slow one; a minimised frame has no view in sight.
TEST_F(ViewCadenceTest, ViewsOutOfSightAreFetchedAtTheSlowCadence) {
    MonitorFrame* frame = openMonitorFrame(world_.context);
    ASSERT_NE(frame, nullptr);
    const std::vector<MonitorView*> views = frame->views();
    ASSERT_EQ(views.size(), static_cast<std::size_t>(kViews));
    ASSERT_TRUE(test::processUntil([&] { return !inSight(views, true).empty(); }));
    ASSERT_TRUE(clock_.settle(kViews));
    // Sight is known only once the grid is built: no view was held to a slow pause before, so
    // none that turned out in sight was woken for a second frame.
    for (MonitorView* view : views) {
        EXPECT_EQ(requestsOf(view), 1) << "view " << view->slot();
    }
    const std::vector<MonitorView*> seen = inSight(views, true);
    const std::vector<MonitorView*> unseen = inSight(views, false);
    ASSERT_FALSE(unseen.empty()) << "108 views all in sight: nothing to tell apart";

    const std::vector<int> seenBefore = requestsOf(seen);
    const std::vector<int> unseenBefore = requestsOf(unseen);
    runSteps(13);  // 13 refresh intervals, under two slow pauses
    for (std::size_t i = 0; i < seen.size(); ++i) {
        EXPECT_GE(requestsOf(seen[i]) - seenBefore[i], 12) << "view " << seen[i]->slot();
    }
    for (std::size_t i = 0; i < unseen.size(); ++i) {
        const int more = requestsOf(unseen[i]) - unseenBefore[i];
        EXPECT_GE(more, 1) << "view " << unseen[i]->slot() << " stopped fetching";
        EXPECT_LE(more, 2) << "view " << unseen[i]->slot() << " fetched as if in sight";
    }

    // The last view comes into sight in the middle of its slow pause: with the clock standing
    // still, its next frame is fetched now, and then one every refresh interval.
    MonitorView* last = views.back();
    MonitorView* first = views.front();
    ASSERT_FALSE(last->channel()->visible);
    QScrollBar* bar = frame->client()->verticalScrollBar();
    const int lastBefore = requestsOf(last);
    bar->setValue(bar->maximum());
    ASSERT_TRUE(test::processUntil([&] { return last->channel()->visible.load(); }));
    EXPECT_TRUE(test::processUntil([&] { return requestsOf(last) == lastBefore + 1; }))
        << "a view that came into sight waited for its slow turn";
    ASSERT_TRUE(clock_.settle(kViews));
    ASSERT_FALSE(first->channel()->visible) << "scrolled out of sight";
    const int lastInSight = requestsOf(last);
    const int firstOutOfSight = requestsOf(first);
    runSteps(13);
    EXPECT_GE(requestsOf(last) - lastInSight, 12);
    EXPECT_LE(requestsOf(first) - firstOutOfSight, 3) << "its last short pause, then slow ones";

    frame->showMinimized();
    ASSERT_TRUE(test::processUntil([&] { return inSight(views, true).empty(); }));
    runSteps(2);  // the short pauses begun in sight end
    const std::vector<int> minimisedBefore = requestsOf(views);
    runSteps(13);
    for (std::size_t i = 0; i < views.size(); ++i) {
        EXPECT_LE(requestsOf(views[i]) - minimisedBefore[i], 2) << "view " << views[i]->slot();
    }
}

}  // namespace
}  // namespace vondrel
