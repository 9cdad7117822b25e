#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <QMdiArea>
#include <QMdiSubWindow>
#include <QScrollBar>
#include <QTimer>

#include "CaptureServer.h"
#include "MonitorFixture.h"
#include "QtTestApp.h"
#include "TestJpeg.h"
#include "monitor/MonitorCanvas.h"
#include "monitor/MonitorFrame.h"
#include "monitor/MonitorView.h"
#include "monitor/RefreshWorker.h"
#include "monitor/ViewChannel.h"
#include "net/ReplyBudget.h"
#include "threading/StopToken.h"
#include "threading/ThreadPriority.h"
#include "threading/TimerSlack.h"

namespace vondrel {
namespace {

using namespace std::chrono_literals;

// Stands in for the phones: answers a picture whose colour depends on the address, after a
// short pause that a stop cuts short, and counts requests per address.
struct FakeFleet {
    std::mutex mutex;
    std::map<std::string, int> requests;
    std::map<std::string, Bytes> replies;  // per address
    std::atomic<int> inFlight{0};
    std::atomic<int> latencyMs{5};  // read by every worker

    MonitorFetch fetch() {
        return [this](const std::string& ip, std::shared_ptr<StopToken> stop) -> Bytes {
            Bytes reply;
            {
                std::lock_guard<std::mutex> guard(mutex);
                ++requests[ip];
                auto found = replies.find(ip);
                if (found != replies.end()) {
                    reply = found->second;
                }
            }
            ++inFlight;
            stop->waitFor(std::chrono::milliseconds(latencyMs.load()));
            --inFlight;
            return stop->requested() ? Bytes{} : reply;
        };
    }
    int requestsFor(const std::string& ip) {
        std::lock_guard<std::mutex> guard(mutex);
        return requests[ip];
    }
};

Bytes solidJpeg(std::uint32_t rgb) {
    return test::encodeTestJpeg(750, 1334, [rgb](int, int) { return rgb; });
}

bool near(QRgb pixel, std::uint32_t rgb) {
    return std::abs(qRed(pixel) - static_cast<int>(rgb >> 16 & 0xFF)) < 12 &&
           std::abs(qGreen(pixel) - static_cast<int>(rgb >> 8 & 0xFF)) < 12 &&
           std::abs(qBlue(pixel) - static_cast<int>(rgb & 0xFF)) < 12;
}

class MonitorFrameTest : public ::testing::Test {
  protected:
    void SetUp() override {
        test::qtApp();
        world_.context.fetch = fleet_.fetch();
    }
    void TearDown() override {
        closeMonitorFrame();
        EXPECT_TRUE(waitForMonitorThreads(10s)) << "monitor threads left running";
    }

    // Where a child sits in the client's scrollable area, whatever the scroll position.
    static QPoint contentPosition(QMdiArea* client, QMdiSubWindow* child) {
        return child->pos() +
               QPoint(client->horizontalScrollBar()->value(), client->verticalScrollBar()->value());
    }

    test::MonitorWorld world_;
    FakeFleet fleet_;
};

// The canvas size travels to the workers as one value: each size comes back whole, and only a
// real change makes the kept frame pending again, to be decoded for the new size.
TEST(ViewChannelCanvas, EachSizeComesBackWholeAndOnlyAChangeRedoesTheFrame) {
    ViewChannel channel(1, nullptr);
    Bytes frame = solidJpeg(0x102030);
    ASSERT_EQ(channel.latest().offer(frame), LatestFrame::Offer::stored);
    struct Step {
        QSize size;
        bool pendingAfter;
    };
    const Step steps[] = {
        {{278, 512}, true},  // from the 0 x 0 a channel starts with
        {{278, 512}, false}, {{512, 278}, true},  {{1, 70000}, true},
        {{70000, 1}, true},  {{70000, 1}, false}, {{0, 0}, true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(std::to_string(step.size.width()) + " x " +
                     std::to_string(step.size.height()));
        channel.latest().claim();
        channel.setCanvasSize(step.size);
        EXPECT_EQ(channel.canvasSize(), step.size);
        EXPECT_EQ(channel.latest().pending(), step.pendingAfter);
    }
}

TEST_F(MonitorFrameTest, GridPositionsForTheTableCases) {
    struct Case {
        int slot;
        QPoint at;
    };
    for (const Case& c : {Case{1, {0, 0}}, Case{6, {1455, 0}}, Case{7, {0, 538}},
                          Case{103, {0, 9146}}, Case{108, {1455, 9146}}}) {
        EXPECT_EQ(MonitorFrame::gridPosition(c.slot), c.at) << "slot " << c.slot;
    }
}

TEST_F(MonitorFrameTest, EmptyTableGivesAnEmptyClient) {
    world_.fill(0);
    MonitorFrame* frame = openMonitorFrame(world_.context);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->windowTitle(), QStringLiteral("监控主窗口"));
    EXPECT_EQ(frame->frameGeometry(), QRect(0, 0, 1782, 1040));
    ASSERT_NE(frame->client(), nullptr);
    EXPECT_EQ(frame->client()->geometry(), QRect(0, 0, 1776, 1040));
    EXPECT_TRUE(frame->client()->subWindowList().isEmpty());
    EXPECT_TRUE(frame->views().empty());
}

TEST_F(MonitorFrameTest, ViewsAreAttachedInGridOrder) {
    for (int count : {1, 7, 108}) {
        SCOPED_TRACE(count);
        world_.fill(count);
        MonitorFrame* frame = openMonitorFrame(world_.context);
        ASSERT_NE(frame, nullptr);
        const auto children = frame->children();
        const auto views = frame->views();
        ASSERT_EQ(children.size(), static_cast<std::size_t>(count));
        ASSERT_EQ(frame->client()->subWindowList().size(), count);
        for (int i = 1; i <= count; ++i) {
            QMdiSubWindow* child = children[static_cast<std::size_t>(i - 1)];
            MonitorView* view = views[static_cast<std::size_t>(i - 1)];
            ASSERT_NE(child, nullptr);
            EXPECT_EQ(contentPosition(frame->client(), child), MonitorFrame::gridPosition(i));
            EXPECT_EQ(child->size(), QSize(290, 538));
            EXPECT_EQ(child->widget(), view);
            EXPECT_EQ(view->slot(), i);
            EXPECT_EQ(child->windowTitle().toStdString(),
                      "phone" + std::to_string(i) + "--127.0.0." + std::to_string(i));
            EXPECT_EQ(view->canvas()->size(), QSize(278, 512));
            EXPECT_EQ(view->canvas()->objectName(), QStringLiteral("画板1"));
        }
        if (count == 108) {
            EXPECT_EQ(contentPosition(frame->client(), children[102]), QPoint(0, 9146));
            EXPECT_EQ(contentPosition(frame->client(), children[107]), QPoint(1455, 9146));
            EXPECT_GT(frame->client()->verticalScrollBar()->maximum(), 8000)
                << "the lower rows are reached by scrolling";
        }
        // Every view runs a worker that asks its own phone.
        EXPECT_TRUE(test::processUntil([&] {
            for (int i = 1; i <= count; ++i) {
                if (fleet_.requestsFor("127.0.0." + std::to_string(i)) == 0)
                    return false;
            }
            return true;
        }));
    }
}

TEST_F(MonitorFrameTest, ViewsCannotBeClosedOnTheirOwn) {
    world_.fill(2);
    MonitorFrame* frame = openMonitorFrame(world_.context);
    QPointer<QMdiSubWindow> child = frame->children()[0];
    const int before = world_.mdiHost.childCount();
    EXPECT_FALSE(child->close());
    test::processFor(50ms);
    ASSERT_NE(child, nullptr);
    EXPECT_TRUE(child->isVisible());
    EXPECT_EQ(world_.mdiHost.childCount(), before);
}

TEST_F(MonitorFrameTest, ClosingStopsEveryWorkerAndDrawsNothingAfterwards) {
    fleet_.latencyMs = 120000;  // every worker sits inside a fetch when the frame closes
    world_.fill(12);
    for (int i = 1; i <= 12; ++i) {
        fleet_.replies["127.0.0." + std::to_string(i)] = solidJpeg(0x3080F0);
    }
    QPointer<MonitorFrame> frame = openMonitorFrame(world_.context);
    ASSERT_TRUE(test::processUntil([&] { return fleet_.inFlight == 12; }));
    std::vector<std::shared_ptr<ViewChannel>> channels;
    for (MonitorView* view : frame->views()) {
        channels.push_back(view->channel());
    }
    const auto closedAt = std::chrono::steady_clock::now();
    frame->close();
    // Generous bound for a loaded machine, far below the fetches' two minutes; the design
    // aims at ~100 ms.
    EXPECT_TRUE(waitForMonitorThreads(60s));
    const auto took = std::chrono::steady_clock::now() - closedAt;
    EXPECT_LT(took, 60s) << "the stop waited the fetches out instead of aborting them";
    EXPECT_TRUE(test::processUntil([&] { return frame == nullptr; }));
    test::processFor(100ms);
    for (const auto& channel : channels) {
        EXPECT_EQ(channel->counters().drawn.load(), 0u);
        EXPECT_TRUE(channel->stop()->requested());
    }
    EXPECT_EQ(currentMonitorFrame(), nullptr);
}

TEST_F(MonitorFrameTest, ReopeningBuildsEverythingAfresh) {
    world_.fill(3);
    QPointer<MonitorFrame> first = openMonitorFrame(world_.context);
    std::shared_ptr<ViewChannel> oldChannel = first->views()[0]->channel();
    world_.fill(5);
    QPointer<MonitorFrame> second = openMonitorFrame(world_.context);
    EXPECT_EQ(first, nullptr) << "the open frame was closed first";
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->views().size(), 5u);
    EXPECT_TRUE(oldChannel->stop()->requested());
    EXPECT_NE(second->views()[0]->channel(), oldChannel);
    EXPECT_FALSE(second->views()[0]->channel()->stop()->requested());
    EXPECT_TRUE(test::processUntil([&] { return fleet_.requestsFor("127.0.0.5") > 0; }));
}

TEST_F(MonitorFrameTest, RefilledSlotShowsInTheNextCycle) {
    world_.fill(1);
    fleet_.replies["127.0.0.1"] = solidJpeg(0xF04020);
    fleet_.replies["127.0.0.99"] = solidJpeg(0x20F040);
    MonitorFrame* frame = openMonitorFrame(world_.context);
    MonitorView* view = frame->views()[0];
    ASSERT_TRUE(test::processUntil([&] {
        return !view->canvas()->picture().isNull() &&
               near(view->canvas()->picture().pixel(100, 100), 0xF04020);
    }));
    world_.slotTable.assign({{"other", "127.0.0.99"}});
    EXPECT_TRUE(test::processUntil([&] {
        return view->caption() == "other--127.0.0.99" &&
               near(view->canvas()->picture().pixel(100, 100), 0x20F040);
    }));
    EXPECT_EQ(frame->children()[0]->windowTitle(), QStringLiteral("phone1--127.0.0.1"))
        << "the child's title is the caption at the time of the attach";
}

TEST_F(MonitorFrameTest, ReplyThatIsNoPictureKeepsTheLastImage) {
    world_.fill(1);
    fleet_.replies["127.0.0.1"] = solidJpeg(0x4060A0);
    MonitorFrame* frame = openMonitorFrame(world_.context);
    MonitorView* view = frame->views()[0];
    ASSERT_TRUE(test::processUntil([&] { return view->channel()->counters().drawn > 0; }));
    const QImage shown = view->canvas()->picture();
    const std::string json = R"({"code":1,"message":"busy"})";
    {
        std::lock_guard<std::mutex> guard(fleet_.mutex);
        fleet_.replies["127.0.0.1"] = Bytes(json.begin(), json.end());
    }
    const int before = fleet_.requestsFor("127.0.0.1");
    ASSERT_TRUE(test::processUntil([&] { return fleet_.requestsFor("127.0.0.1") >= before + 3; }));
    test::processFor(50ms);
    EXPECT_EQ(view->canvas()->picture(), shown);
    EXPECT_TRUE(near(view->canvas()->picture().pixel(50, 50), 0x4060A0));
}

TEST_F(MonitorFrameTest, HiddenViewsFetchButDecodeOnlyWhenTheyComeIntoSight) {
    world_.fill(108);
    for (int i = 1; i <= 108; ++i) {
        fleet_.replies["127.0.0." + std::to_string(i)] = solidJpeg(i == 108 ? 0x10E0E0 : 0x808080);
    }
    MonitorFrame* frame = openMonitorFrame(world_.context);
    ASSERT_NE(frame, nullptr);
    MonitorView* first = frame->views()[0];
    MonitorView* last = frame->views()[107];
    ASSERT_TRUE(test::processUntil([&] {
        return first->channel()->counters().drawn > 0 && fleet_.requestsFor("127.0.0.108") >= 3;
    }));
    EXPECT_TRUE(first->channel()->visible);
    EXPECT_FALSE(last->channel()->visible);
    EXPECT_GT(last->channel()->counters().fetched.load(), 0u) << "hidden views keep fetching";
    EXPECT_EQ(last->channel()->counters().decoded.load(), 0u) << "...but decode nothing";
    EXPECT_TRUE(last->canvas()->picture().isNull());

    // Slow the fleet right down so that only the on-demand decode can show the picture soon.
    // The next fetches take two minutes; the bounds below stay far under that.
    fleet_.latencyMs = 120000;
    test::processFor(100ms);
    QScrollBar* bar = frame->client()->verticalScrollBar();
    bar->setValue(bar->maximum());
    ASSERT_TRUE(test::processUntil([&] { return last->channel()->visible.load(); }, 30s));
    EXPECT_TRUE(test::processUntil([&] { return !last->canvas()->picture().isNull(); }, 30s))
        << "the latest fetched frame shows at once";
    EXPECT_TRUE(near(last->canvas()->picture().pixel(10, 10), 0x10E0E0));
    EXPECT_FALSE(first->channel()->visible) << "scrolled out of sight";
}

// A phone between script steps sends the same frame again and again: it is drawn once, and
// each later copy is still fetched (one request per cycle) but neither decoded nor drawn. A
// change of a single byte is a new frame. A reply handler brought by the setup (here one that
// decodes everything, as a reference pipeline would) gets every copy instead.
TEST_F(MonitorFrameTest, StillScreenIsDecodedAndDrawnOnceButFetchedEveryCycle) {
    world_.refreshIntervalMs = 5;
    const ReplyHandler decodeEveryReply = [](ViewChannel& channel, Bytes& reply) {
        channel.latest().offer(reply, LatestFrame::Compare::storeAlways);
        return channel.decodeLatest();
    };
    for (const bool everything : {false, true}) {
        SCOPED_TRACE(everything ? "everything" : "on demand");
        world_.context.handleReply = everything ? decodeEveryReply : ReplyHandler{};
        world_.fill(1);
        const Bytes still = solidJpeg(0x2050C0);
        {
            std::lock_guard<std::mutex> guard(fleet_.mutex);
            fleet_.requests.clear();
            fleet_.replies["127.0.0.1"] = still;
        }
        MonitorFrame* frame = openMonitorFrame(world_.context);
        MonitorView* view = frame->views()[0];
        const FrameCounters& counters = view->channel()->counters();
        ASSERT_TRUE(test::processUntil([&] { return counters.fetched >= 12; }));
        test::processFor(20ms);  // lets a picture posted last be drawn
        const std::uint64_t fetched = counters.fetched;
        EXPECT_LE(fetched, static_cast<std::uint64_t>(fleet_.requestsFor("127.0.0.1")));
        EXPECT_GE(fetched + 1, static_cast<std::uint64_t>(fleet_.requestsFor("127.0.0.1")))
            << "one request per fetched frame";
        if (!everything) {
            EXPECT_EQ(counters.decoded.load(), 1u);
            EXPECT_EQ(counters.drawn.load(), 1u);
            EXPECT_GE(counters.unchanged.load(), fetched - 1);
        } else {
            EXPECT_GE(counters.decoded.load(), fetched - 1);
            EXPECT_EQ(counters.unchanged.load(), 0u);
        }
        EXPECT_TRUE(near(view->canvas()->picture().pixel(60, 60), 0x2050C0));

        // Another colour, same size: bytes differ, so a new frame, drawn.
        const Bytes changed = solidJpeg(0x2050D0);
        ASSERT_EQ(changed.size(), still.size());
        {
            std::lock_guard<std::mutex> guard(fleet_.mutex);
            fleet_.replies["127.0.0.1"] = changed;
        }
        EXPECT_TRUE(test::processUntil(
            [&] { return near(view->canvas()->picture().pixel(60, 60), 0x2050D0); }));
        closeMonitorFrame();
        ASSERT_TRUE(waitForMonitorThreads(10s));
    }
}

// A phone that goes on sending the same cut-off JPEG sends nothing that shows: its view goes
// offline as if the phone were silent, both when the live fetch recognises each copy as it
// arrives and when a fetch of the setup's own hands every copy over whole; the first whole frame
// brings it back.
TEST_F(MonitorFrameTest, ARepeatedFrameThatCannotBeDecodedLeavesTheViewOffline) {
    const Bytes whole = solidJpeg(0x30A050);
    const Bytes cut(whole.begin(), whole.begin() + static_cast<long>(whole.size() / 2));
    auto servers = test::captureServersOnPorts({46952});
    test::CaptureServer& phone = *servers[0];
    const auto serve = [&](const Bytes& body) {
        phone.setDefaultReply(test::replyWith(toText(body), {{"Content-Type", "image/jpeg"}}));
        std::lock_guard<std::mutex> guard(fleet_.mutex);
        fleet_.replies[phone.address()] = body;
    };
    for (const bool live : {true, false}) {
        SCOPED_TRACE(live ? "live fetch" : "fetch of the setup's own");
        world_.context.fetch = live ? MonitorFetch{} : fleet_.fetch();
        world_.slotTable.assign({{"phone", phone.address()}});
        serve(whole);
        MonitorFrame* frame = openMonitorFrame(world_.context);
        MonitorView* view = frame->views()[0];
        const auto shows = [&](MonitorCanvas::Liveness liveness) {
            return test::processUntil([&] { return view->canvas()->liveness() == liveness; }, 30s);
        };
        ASSERT_TRUE(shows(MonitorCanvas::Liveness::live));
        const std::uint64_t unchanged = view->channel()->counters().unchanged;
        serve(cut);
        EXPECT_TRUE(shows(MonitorCanvas::Liveness::offline));
        EXPECT_GT(view->channel()->counters().unchanged.load(), unchanged + 1)
            << "the cut frame came again and again";
        serve(whole);
        EXPECT_TRUE(shows(MonitorCanvas::Liveness::live));
        closeMonitorFrame();
        ASSERT_TRUE(waitForMonitorThreads(10s));
    }
}

// A minimised frame shows nothing, so its views decode nothing while they go on fetching a
// screen that changes every cycle; restored, they all decode again.
TEST_F(MonitorFrameTest, MinimisedFrameDecodesNothingUntilRestored) {
    world_.refreshIntervalMs = 5;
    const Bytes frames[2] = {solidJpeg(0x2050C0), solidJpeg(0xC05020)};
    std::atomic<int> calls{0};
    world_.context.fetch = [&](const std::string&, std::shared_ptr<StopToken>) {
        return frames[calls++ % 2];
    };
    world_.fill(3);
    MonitorFrame* frame = openMonitorFrame(world_.context);
    const auto views = frame->views();
    auto each = [&](const std::function<bool(const FrameCounters&)>& holds) {
        for (MonitorView* view : views) {
            if (!holds(view->channel()->counters()))
                return false;
        }
        return true;
    };
    auto fetchedNow = [&] {
        std::vector<std::uint64_t> fetched;
        for (MonitorView* view : views)
            fetched.push_back(view->channel()->counters().fetched);
        return fetched;
    };
    auto fetchedMore = [&](const std::vector<std::uint64_t>& since, std::uint64_t more) {
        return test::processUntil([&] {
            for (std::size_t i = 0; i < views.size(); ++i) {
                if (views[i]->channel()->counters().fetched < since[i] + more)
                    return false;
            }
            return true;
        });
    };
    ASSERT_TRUE(test::processUntil(
        [&] { return each([](const FrameCounters& c) { return c.decoded >= 2; }); }));

    frame->showMinimized();
    // Whatever was being decoded at the moment of the minimise is done two fetches later.
    ASSERT_TRUE(fetchedMore(fetchedNow(), 2));
    std::vector<std::uint64_t> decoded;
    for (MonitorView* view : views)
        decoded.push_back(view->channel()->counters().decoded);
    ASSERT_TRUE(fetchedMore(fetchedNow(), 6)) << "minimised views keep fetching";
    for (std::size_t i = 0; i < views.size(); ++i) {
        EXPECT_EQ(views[i]->channel()->counters().decoded.load(), decoded[i]) << "view " << i + 1;
    }

    frame->showNormal();
    EXPECT_TRUE(test::processUntil([&] {
        for (std::size_t i = 0; i < views.size(); ++i) {
            if (views[i]->channel()->counters().decoded < decoded[i] + 2)
                return false;
        }
        return true;
    })) << "restored views decode again";
    // The workers read this test's frames: they end before the frames go.
    closeMonitorFrame();
    ASSERT_TRUE(waitForMonitorThreads(10s));
}

// The picture is decoded for the canvas it is drawn on: on a still screen, whose bytes never
// change, a resized canvas still gets a picture of its new size.
TEST_F(MonitorFrameTest, ResizedCanvasGetsAPictureOfItsNewSize) {
    world_.refreshIntervalMs = 5;
    world_.fill(1);
    fleet_.replies["127.0.0.1"] = solidJpeg(0x30A060);
    MonitorFrame* frame = openMonitorFrame(world_.context);
    MonitorView* view = frame->views()[0];
    ASSERT_TRUE(test::processUntil([&] { return view->channel()->counters().drawn > 0; }));
    ASSERT_EQ(view->canvas()->picture().size(), view->canvas()->size());

    const QSize resized(200, 360);
    view->canvas()->resize(resized);
    EXPECT_TRUE(test::processUntil([&] { return view->canvas()->picture().size() == resized; }))
        << "the still frame was not decoded again for the new size";
    EXPECT_TRUE(
        near(view->canvas()->picture().pixel(resized.width() - 5, resized.height() - 5), 0x30A060));
    EXPECT_EQ(view->channel()->counters().fetched.load(),
              view->channel()->counters().unchanged.load() + 1)
        << "the screen stayed still throughout";
}

// The frame a view keeps on screen counts in the process-wide reply budget until it is
// replaced, and is given back when the frame closes.
TEST_F(MonitorFrameTest, KeptFramesCountInTheReplyBudget) {
    const std::size_t baseline = net::ReplyBudget::process().held();
    world_.fill(3);
    std::size_t expected = 0;
    for (int i = 1; i <= 3; ++i) {
        fleet_.replies["127.0.0." + std::to_string(i)] = solidJpeg(0x101010u * i);
        expected += fleet_.replies["127.0.0." + std::to_string(i)].size();
    }
    MonitorFrame* frame = openMonitorFrame(world_.context);
    const auto keptBytes = [&] {
        std::size_t bytes = 0;
        for (MonitorView* view : frame->views()) {
            bytes += view->channel()->latest().heldBytes();
        }
        return bytes;
    };
    // Beside its kept frame a worker may keep the buffer of its last reply, charged as well, and
    // a reply in flight is charged while it arrives: the whole budget lies between the frames
    // and the frames with a buffer of at most twice their size each.
    const auto budgetHolds = [&](std::size_t frames) {
        const std::size_t held = net::ReplyBudget::process().held();
        return keptBytes() == frames && held >= baseline + frames && held <= baseline + 3 * frames;
    };
    EXPECT_TRUE(test::processUntil([&] { return budgetHolds(expected); }))
        << keptBytes() << " kept, " << net::ReplyBudget::process().held() << " held";

    // A bigger frame replaces the kept one: the count follows, it does not add up.
    Bytes bigger = test::encodeTestJpeg(750, 1334, [](int x, int y) {
        return static_cast<std::uint32_t>((x * 31 + y * 17) & 0xFFFFFF);
    });
    ASSERT_GT(bigger.size(), fleet_.replies["127.0.0.1"].size());
    const std::size_t grown = expected - fleet_.replies["127.0.0.1"].size() + bigger.size();
    {
        std::lock_guard<std::mutex> guard(fleet_.mutex);
        fleet_.replies["127.0.0.1"] = bigger;
    }
    EXPECT_TRUE(test::processUntil([&] { return budgetHolds(grown); }))
        << keptBytes() << " kept, " << net::ReplyBudget::process().held() << " held";

    closeMonitorFrame();
    ASSERT_TRUE(waitForMonitorThreads(10s));
    EXPECT_EQ(net::ReplyBudget::process().held(), baseline);
}

// With a pause of ten minutes a worker is asleep nearly all the time; the program's stop must
// still end it at once, not at the end of the pause.
TEST_F(MonitorFrameTest, TheProgramStopEndsAPauseAtOnce) {
    world_.refreshIntervalMs = 600000;
    world_.fill(2);
    openMonitorFrame(world_.context);
    ASSERT_TRUE(test::processUntil([&] {
        return fleet_.requestsFor("127.0.0.1") == 1 && fleet_.requestsFor("127.0.0.2") == 1 &&
               fleet_.inFlight == 0;
    }));
    test::processFor(20ms);
    StopToken::global().request();
    const bool ended = waitForMonitorThreads(20s);
    StopToken::global().reset();
    EXPECT_TRUE(ended) << "the workers slept through the program's stop";
    EXPECT_EQ(fleet_.requestsFor("127.0.0.1"), 1);
}

// A worker lets its pause end up to 1/32 of its length late (20 ms at most), on its own thread,
// and follows a change of the refresh interval.
TEST_F(MonitorFrameTest, APauseMayEndAThirtySecondOfItsLengthLate) {
    const std::optional<std::chrono::microseconds> uiThread = lateWakeupAllowance();
    if (!uiThread) {
        GTEST_SKIP() << "this system has no per-thread timer leeway";
    }
    std::mutex mutex;
    std::vector<std::chrono::microseconds> seen;  // the worker's leeway at each fetch
    world_.context.fetch = [&](const std::string&, std::shared_ptr<StopToken>) {
        std::lock_guard<std::mutex> guard(mutex);
        seen.push_back(lateWakeupAllowance().value_or(0us));
        return Bytes{};
    };
    auto lastSeen = [&] {
        std::lock_guard<std::mutex> guard(mutex);
        return seen.empty() ? -1us : seen.back();
    };
    world_.refreshIntervalMs = 160;
    world_.fill(1);
    openMonitorFrame(world_.context);
    EXPECT_TRUE(test::processUntil([&] { return lastSeen() == 5000us; }));
    world_.refreshIntervalMs = 40;
    EXPECT_TRUE(test::processUntil([&] { return lastSeen() == 1250us; }));
    world_.refreshIntervalMs = 1000;
    EXPECT_TRUE(test::processUntil([&] { return lastSeen() == 20000us; }, 30s));
    EXPECT_EQ(lateWakeupAllowance(), uiThread) << "the UI thread keeps its own timing";
    // The worker writes into this test's list: it ends before the list goes.
    closeMonitorFrame();
    ASSERT_TRUE(waitForMonitorThreads(10s));
}

// A view's worker fetches and decodes set back behind the UI thread, which keeps its priority.
TEST_F(MonitorFrameTest, WorkersRunBehindTheUiThread) {
    bool canSetBack = false;
    std::thread([&canSetBack] {
        canSetBack = putThreadInBackground() && threadIsInBackground().value_or(false);
    }).join();
    if (!canSetBack) {
        GTEST_SKIP() << "this system cannot set a thread back, or tell";
    }
    std::atomic<int> seen{-1};  // the worker's standing at its last fetch: 1 in the background
    world_.context.fetch = [&](const std::string&, std::shared_ptr<StopToken>) {
        seen = threadIsInBackground().value_or(false) ? 1 : 0;
        return Bytes{};
    };
    world_.fill(1);
    openMonitorFrame(world_.context);
    EXPECT_TRUE(test::processUntil([&] { return seen != -1; }));
    EXPECT_EQ(seen, 1);
    EXPECT_EQ(threadIsInBackground(), false);
    closeMonitorFrame();
    ASSERT_TRUE(waitForMonitorThreads(10s));
}

// Views whose pauses end within one step of the shared grid wake together, none before its
// pause is over and none a whole step after.
TEST(RefreshPauseEnd, PausesEndOnTheFirstGridPointNotBeforeTheirDue) {
    using std::chrono::nanoseconds;
    const auto at = [](std::int64_t ns) { return Clock::TimePoint(nanoseconds(ns)); };
    const std::chrono::microseconds step = 4687us;
    const std::int64_t grid = 4687000;
    const struct {
        std::int64_t due, end;
    } cases[] = {
        {0, 0},
        {grid * 1000, grid * 1000},
        {grid * 1000 + 1, grid * 1001},
        {grid * 1001 - 1, grid * 1001},
        {grid * 1000 + grid / 2, grid * 1001},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(refreshPauseEnd(at(c.due), step), at(c.end)) << c.due;
    }
    for (std::int64_t due = grid * 77 - 3000; due < grid * 79; due += 100003) {
        const Clock::TimePoint end = refreshPauseEnd(at(due), step);
        EXPECT_GE(end, at(due));
        EXPECT_LT(end, at(due + grid));
        EXPECT_EQ(end.time_since_epoch().count() % grid, 0) << due;
    }
    EXPECT_EQ(refreshPauseEnd(at(123456789), 0us), at(123456789));
}

// A maximised child fills the client's area: its siblings are covered and decode nothing.
TEST_F(MonitorFrameTest, ChildrenCoveredByAMaximisedSiblingCountAsHidden) {
    world_.fill(3);
    MonitorFrame* frame = openMonitorFrame(world_.context);
    const auto views = frame->views();
    ASSERT_TRUE(test::processUntil([&] {
        return views[0]->channel()->visible && views[1]->channel()->visible &&
               views[2]->channel()->visible;
    }));
    frame->children()[1]->showMaximized();
    EXPECT_TRUE(test::processUntil([&] {
        return !views[0]->channel()->visible && views[1]->channel()->visible &&
               !views[2]->channel()->visible;
    }));
    frame->children()[1]->showNormal();
    EXPECT_TRUE(test::processUntil([&] {
        return views[0]->channel()->visible && views[1]->channel()->visible &&
               views[2]->channel()->visible;
    }));
}

// The program's stop arriving while the grid is being built ends the build there: the
// process must not wait for a hundred more views it is about to throw away.
TEST_F(MonitorFrameTest, BuildingTheGridEndsAtTheProgramStop) {
    world_.fill(108);
    // The build lets events through between views; this timer sees it there and stops the
    // program once five views exist.
    int builtWhenStopped = -1;
    QTimer watcher;
    watcher.setInterval(0);
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        MonitorFrame* frame = currentMonitorFrame();
        if (frame != nullptr && frame->views().size() >= 5) {
            builtWhenStopped = static_cast<int>(frame->views().size());
            StopToken::global().request();
            watcher.stop();
        }
    });
    watcher.start();
    MonitorFrame* frame = openMonitorFrame(world_.context);
    const int built = frame != nullptr ? static_cast<int>(frame->views().size()) : 0;
    watcher.stop();
    StopToken::global().reset();
    ASSERT_EQ(builtWhenStopped, 5);
    EXPECT_LE(built, builtWhenStopped + 1) << "views kept being made after the stop";
}

}  // namespace
}  // namespace vondrel
