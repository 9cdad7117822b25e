#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <thread>

#include <QAccessible>
#include <QImage>
#include <QSignalSpy>
#include <QTest>

#include "MonitorFixture.h"
#include "QtTestApp.h"
#include "SimProcess.h"
#include "control/DeviceProtocol.h"
#include "control/ScreenshotCapture.h"
#include "monitor/MonitorCanvas.h"
#include "monitor/MonitorFrame.h"
#include "monitor/MonitorView.h"
#include "monitor/RefreshWorker.h"
#include "monitor/ViewChannel.h"
#include "net/WebFetch.h"
#include "threading/StopToken.h"

namespace vondrel {
namespace {

using namespace std::chrono_literals;

struct Rgb {
    double r = 0, g = 0, b = 0;
};

// The mean colour of a region, as the eye would judge "the phone's colour" there.
Rgb meanColour(const QImage& image, QRect region) {
    Rgb sum;
    int n = 0;
    for (int y = region.top(); y <= region.bottom(); ++y) {
        for (int x = region.left(); x <= region.right(); ++x) {
            const QRgb p = image.pixel(x, y);
            sum.r += qRed(p);
            sum.g += qGreen(p);
            sum.b += qBlue(p);
            ++n;
        }
    }
    return {sum.r / n, sum.g / n, sum.b / n};
}

double distance(Rgb a, Rgb b) {
    return std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
}

Bytes readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class MonitorSimTest : public ::testing::Test {
  protected:
    void SetUp() override { test::qtApp(); }

    void TearDown() override {
        closeMonitorFrame();
        EXPECT_TRUE(waitForMonitorThreads(10s)) << "monitor threads left running";
        if (!shotDir_.empty()) {
            std::filesystem::remove_all(shotDir_);
        }
    }

    void startSim(int count, std::vector<std::string> args = {}) {
        test::SimProcess::Options options;
        options.count = count;
        options.args = std::move(args);
        sim_ = std::make_unique<test::SimProcess>(options);
        ASSERT_TRUE(sim_->running()) << sim_->error();
        std::vector<MonitorSlotTable::Slot> devices;
        for (int i = 0; i < count; ++i) {
            devices.push_back({"sim" + std::to_string(i), sim_->ip(i)});
        }
        world_.slotTable.assign(devices);
        // Count every attempt, answered or not.
        world_.context.fetch = [this](const std::string& address, std::shared_ptr<StopToken> stop) {
            ++attempts_;
            return sendDeviceRequest(address, DeviceRequest::liveFrame, std::nullopt,
                                     std::move(stop));
        };
    }

    std::filesystem::path makeShotDir() {
        shotDir_ = std::filesystem::temp_directory_path() /
                   ("vondrel-monitor-shots-" + std::to_string(::getpid()));
        std::filesystem::remove_all(shotDir_);
        return shotDir_;
    }

    std::unique_ptr<test::SimProcess> sim_;
    test::MonitorWorld world_;
    std::atomic<int> attempts_{0};
    std::filesystem::path shotDir_;
};

TEST_F(MonitorSimTest, CanvasShowsEachPhonesScreenAndFollowsItsFrames) {
    startSim(2);
    MonitorFrame* frame = openMonitorFrame(world_.context);
    ASSERT_NE(frame, nullptr);
    MonitorView* first = frame->views()[0];
    MonitorView* second = frame->views()[1];
    ASSERT_TRUE(test::processUntil([&] {
        return first->channel()->counters().drawn > 0 && second->channel()->counters().drawn > 0;
    }));
    EXPECT_EQ(first->caption(), "sim0--" + sim_->ip(0));

    // The phone's own PNG, stretched the same way, has the same colours where no text is.
    const QRect plain(10, 200, 60, 60);
    for (int i = 0; i < 2; ++i) {
        MonitorView* view = frame->views()[static_cast<std::size_t>(i)];
        const Bytes png = webFetch(requestUrl(sim_->ip(i), DeviceRequest::screenshot));
        QImage reference;
        ASSERT_TRUE(reference.loadFromData(png.data(), static_cast<int>(png.size())));
        reference = reference.scaled(278, 512, Qt::IgnoreAspectRatio, Qt::FastTransformation);
        EXPECT_LT(
            distance(meanColour(view->canvas()->picture(), plain), meanColour(reference, plain)),
            12.0)
            << "view " << i + 1;
    }
    EXPECT_GT(distance(meanColour(first->canvas()->picture(), plain),
                       meanColour(second->canvas()->picture(), plain)),
              30.0)
        << "two phones, two colours";

    // Consecutive frames differ; the canvas follows them.
    const QImage before = first->canvas()->picture();
    const auto drawn = first->channel()->counters().drawn.load();
    EXPECT_TRUE(test::processUntil([&] {
        return first->channel()->counters().drawn >= drawn + 2 &&
               first->canvas()->picture() != before;
    }));

    // The worker asks exactly the snapshot the device service expects.
    const auto lines = sim_->logLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front()["target"],
              "/snapshot?ext=jpg&compress=0&orient=0&zoom=1&left=-1&top=-1&right=-1&bottom=-1");
}

TEST_F(MonitorSimTest, PhoneThatStopsAnsweringLeavesTheLastImage) {
    startSim(1);
    MonitorFrame* frame = openMonitorFrame(world_.context);
    MonitorView* view = frame->views()[0];
    ASSERT_TRUE(test::processUntil([&] { return view->channel()->counters().drawn > 0; }));
    const int atStop = attempts_;
    sim_->stop();
    // What was in flight lands: the worker has started two more fetches, and every frame it
    // fetched has been decoded (or found unchanged) and drawn.
    const FrameCounters& counters = view->channel()->counters();
    ASSERT_TRUE(test::processUntil(
        [&] {
            return attempts_ >= atStop + 2 &&
                   counters.fetched == counters.decoded + counters.unchanged &&
                   counters.drawn == counters.decoded;
        },
        30s));
    const QImage last = view->canvas()->picture();
    const auto drawn = view->channel()->counters().drawn.load();
    const int tried = attempts_;
    EXPECT_TRUE(test::processUntil([&] { return attempts_ >= tried + 3; }))
        << "the worker keeps asking";
    EXPECT_EQ(view->channel()->counters().drawn.load(), drawn);
    EXPECT_EQ(view->canvas()->picture(), last);
    EXPECT_FALSE(last.isNull());
    EXPECT_EQ(view->caption(), "sim0--" + sim_->ip(0));
}

TEST_F(MonitorSimTest, ClosingWithRequestsPendingStopsEveryWorker) {
    startSim(6, {"--fault", "all=slow:120000"});
    QPointer<MonitorFrame> frame = openMonitorFrame(world_.context);
    ASSERT_TRUE(test::processUntil([&] { return sim_->logLines().size() >= 6; }))
        << "every phone is being asked";
    std::vector<std::shared_ptr<ViewChannel>> channels;
    for (MonitorView* view : frame->views()) {
        channels.push_back(view->channel());
    }
    const auto start = std::chrono::steady_clock::now();
    frame->close();
    // Far below the phones' two minutes, however loaded the machine.
    EXPECT_TRUE(waitForMonitorThreads(60s));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 60s)
        << "fetches in flight were aborted, not waited out";
    EXPECT_TRUE(test::processUntil([&] { return frame == nullptr; }));
    for (const auto& channel : channels) {
        EXPECT_EQ(channel->counters().drawn.load(), 0u);
    }
}

TEST_F(MonitorSimTest, DoubleClickSavesThePhonesPngUnderItsListName) {
    startSim(1, {"--frames", "1"});  // one frame: every PNG the phone sends is the same
    const int row = world_.list.appendRow();
    world_.list.setCellText(row, kColumnIp, sim_->ip(0));
    world_.list.setCellText(row, kColumnName, "测试/机:1");
    world_.context.screenshotDir = makeShotDir() / "nested";
    MonitorFrame* frame = openMonitorFrame(world_.context);
    MonitorView* view = frame->views()[0];
    QSignalSpy saved(view, &MonitorView::screenshotSaved);
    QTest::mouseDClick(view->canvas(), Qt::LeftButton);
    ASSERT_TRUE(test::processUntil([&] { return saved.count() == 1; }));
    const std::filesystem::path path = saved.at(0).at(0).toString().toStdString();
    EXPECT_EQ(path.parent_path(), world_.context.screenshotDir);
    // The notice names the file it wrote.
    EXPECT_EQ(view->canvas()->notice(),
              QStringLiteral("已保存：") + QString::fromStdString(path.string()));
    EXPECT_TRUE(std::regex_match(path.filename().string(), std::regex("测试_机_1_[0-9]{13}\\.png")))
        << path;
    const Bytes expected = webFetch(requestUrl(sim_->ip(0), DeviceRequest::screenshot));
    ASSERT_GT(expected.size(), 8u);
    EXPECT_EQ(readFile(path), expected);
}

TEST_F(MonitorSimTest, CaptureWithAnEmptyListAndADeadPhone) {
    startSim(1, {"--frames", "1"});
    const auto dir = makeShotDir();
    const std::filesystem::path path = captureScreenshot(sim_->ip(0), world_.list, dir, nullptr);
    EXPECT_TRUE(std::regex_match(path.filename().string(), std::regex("_[0-9]{13}\\.png"))) << path;
    EXPECT_GT(std::filesystem::file_size(path), 0u);
    // Nothing answers: no file at all, rather than an empty one passing for a screenshot.
    sim_->stop();
    EXPECT_TRUE(captureScreenshot(sim_->ip(0), world_.list, dir, nullptr).empty());
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1);
    const auto lines = sim_->logLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front()["target"], "/snapshot?ext=png&orient=0");
}

int pngRequests(const test::SimProcess& sim) {
    int count = 0;
    for (const auto& line : sim.logLines()) {
        count += line.value("target", "").find("ext=png") != std::string::npos;
    }
    return count;
}

// A slow phone and an impatient operator: double-clicks while a capture runs start nothing;
// once it is saved, the next double-click captures again.
TEST_F(MonitorSimTest, DoubleClicksWhileACaptureRunsAreIgnored) {
    // Slow enough that the five double-clicks all fall inside the first capture.
    startSim(1, {"--frames", "1", "--fault", "all=slow:5000@/snapshot"});
    world_.context.screenshotDir = makeShotDir();
    MonitorFrame* frame = openMonitorFrame(world_.context);
    MonitorView* view = frame->views()[0];
    QSignalSpy saved(view, &MonitorView::screenshotSaved);
    for (int i = 0; i < 5; ++i) {
        QTest::mouseDClick(view->canvas(), Qt::LeftButton);
        test::processFor(20ms);
    }
    EXPECT_TRUE(view->captureRunning());
    ASSERT_TRUE(test::processUntil([&] { return saved.count() == 1; }, 30s));
    EXPECT_FALSE(view->captureRunning());
    test::processFor(100ms);
    EXPECT_EQ(saved.count(), 1);
    EXPECT_EQ(pngRequests(*sim_), 1);

    QTest::mouseDClick(view->canvas(), Qt::LeftButton);
    ASSERT_TRUE(test::processUntil([&] { return saved.count() == 2; }, 30s));
    EXPECT_EQ(pngRequests(*sim_), 2);
}

// A capture that cannot write its file (the folder is a regular file) still ends: the next
// double-click asks the phone again.
TEST_F(MonitorSimTest, AFailedCaptureDoesNotBlockTheNext) {
    startSim(1, {"--frames", "1"});
    const std::filesystem::path notAFolder = makeShotDir();
    { std::ofstream(notAFolder) << "a file where the folder should be"; }
    world_.context.screenshotDir = notAFolder;
    MonitorFrame* frame = openMonitorFrame(world_.context);
    MonitorView* view = frame->views()[0];
    QSignalSpy saved(view, &MonitorView::screenshotSaved);
    for (int attempt = 1; attempt <= 2; ++attempt) {
        SCOPED_TRACE(attempt);
        QTest::mouseDClick(view->canvas(), Qt::LeftButton);
        ASSERT_TRUE(test::processUntil([&] { return saved.count() == attempt; }));
        EXPECT_TRUE(saved.last().at(0).toString().isEmpty()) << "no file could be written";
        EXPECT_FALSE(view->captureRunning());
        EXPECT_EQ(pngRequests(*sim_), attempt);
    }
    EXPECT_TRUE(std::filesystem::is_regular_file(notAFolder));
}

// The program ending while a phone sits on a screenshot request: the capture stops and leaves
// no file, not an empty one that would say the phone sent nothing.
TEST_F(MonitorSimTest, CaptureCutOffByTheProgramStopWritesNothing) {
    startSim(1, {"--fault", "all=silent@/snapshot"});
    const auto dir = makeShotDir();
    std::filesystem::path written = "not yet";
    std::thread capture(
        [&] { written = captureScreenshot(sim_->ip(0), world_.list, dir, nullptr); });
    const bool asked = test::processUntil([&] { return pngRequests(*sim_) == 1; });
    StopToken::global().request();
    capture.join();
    StopToken::global().reset();
    ASSERT_TRUE(asked);
    EXPECT_TRUE(written.empty()) << written;
    std::error_code ignored;
    EXPECT_TRUE(std::filesystem::is_empty(dir, ignored) || !std::filesystem::exists(dir));
}

// What a screen reader is told of a view: the phone's name and address, and its state.
QString accessibleText(QWidget* widget, QAccessible::Text text) {
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
    return face != nullptr ? face->text(text) : QString();
}

bool onlyLiveFrames(const test::SimProcess& sim) {
    const std::string tail = requestUrl("127.0.0.1", DeviceRequest::liveFrame).substr(15);
    for (const auto& line : sim.logLines()) {
        if (line.value("target", "") != tail)
            return false;
    }
    return true;
}

// A phone switched off under an open monitor: after 2 s its view dims its last picture and
// counts the seconds offline; switched on again, the first frame brings it back. A slot whose
// phone never answered waits for its first picture, and after 2 s of failed fetches is shown
// offline too. None of it costs a request of its own.
TEST_F(MonitorSimTest, AViewShowsItsPhoneOfflineAndBackAndOfflineWithoutAFirstFrame) {
    startSim(1, {"--frames", "1"});
    world_.slotTable.assign({{"sim0", sim_->ip(0)}, {"nobody", sim_->ip(1)}});
    MonitorFrame* frame = openMonitorFrame(world_.context);
    MonitorView* view = frame->views()[0];
    MonitorView* never = frame->views()[1];
    // Before anything came, and before 2 s passed, the view that will never get a frame
    // waits; its liveness is judged by the same look as the others'.
    EXPECT_NE(never->canvas()->liveness(), MonitorCanvas::Liveness::live);
    ASSERT_TRUE(test::processUntil(
        [&] { return view->canvas()->liveness() == MonitorCanvas::Liveness::live; }));
    EXPECT_EQ(accessibleText(view, QAccessible::Name),
              "sim0 " + QString::fromStdString(sim_->ip(0)));
    EXPECT_EQ(accessibleText(view, QAccessible::Description), "在线");
    const QImage live = view->canvas()->grab().toImage();

    sim_->stop();
    ASSERT_TRUE(test::processUntil(
        [&] { return view->canvas()->liveness() == MonitorCanvas::Liveness::offline; }, 30s));
    EXPECT_GE(view->canvas()->offlineSeconds(), 2);
    ASSERT_TRUE(test::processUntil([&] { return view->canvas()->offlineSeconds() >= 3; }, 30s));
    const QString offline = QStringLiteral("离线 %1 秒").arg(view->canvas()->offlineSeconds());
    EXPECT_EQ(view->canvas()->livenessText(), offline);
    EXPECT_EQ(accessibleText(view, QAccessible::Description), offline);
    // The last picture is still there, dimmed.
    const QImage dimmed = view->canvas()->grab().toImage();
    const QRect corner(4, 4, 40, 40);
    const Rgb before = meanColour(live, corner), after = meanColour(dimmed, corner);
    EXPECT_LT(after.r + after.g + after.b, (before.r + before.g + before.b) * 0.6);
    EXPECT_GT(after.r + after.g + after.b, 0.0);

    // The slot whose phone never answered waited 2 s for a first picture and counts its
    // seconds offline as well, from the moment its view opened.
    EXPECT_EQ(never->canvas()->liveness(), MonitorCanvas::Liveness::offline);
    EXPECT_GE(never->canvas()->offlineSeconds(), 3);
    const QString neverText = QStringLiteral("离线 %1 秒").arg(never->canvas()->offlineSeconds());
    EXPECT_EQ(never->canvas()->livenessText(), neverText);
    EXPECT_EQ(accessibleText(never, QAccessible::Description), neverText);
    EXPECT_TRUE(never->canvas()->picture().isNull());

    ASSERT_TRUE(sim_->restart()) << sim_->error();
    EXPECT_TRUE(test::processUntil(
        [&] { return view->canvas()->liveness() == MonitorCanvas::Liveness::live; }, 30s));
    EXPECT_EQ(accessibleText(view, QAccessible::Description), "在线");
    EXPECT_TRUE(onlyLiveFrames(*sim_));
}

// Five phones of one name saved within a second: five files, none replaced; a view shows
// what became of its double-click.
TEST_F(MonitorSimTest, ScreenshotsOfOneNameNeverReplaceEachOther) {
    startSim(5, {"--frames", "1"});
    for (int i = 0; i < 5; ++i) {
        const int row = world_.list.appendRow();
        world_.list.setCellText(row, kColumnIp, sim_->ip(i));
        world_.list.setCellText(row, kColumnName, "iPhone");
    }
    const auto dir = makeShotDir();
    std::vector<std::filesystem::path> saved;
    for (int i = 0; i < 5; ++i)
        saved.push_back(captureScreenshot(sim_->ip(i), world_.list, dir, nullptr));
    std::set<std::string> names;
    for (int i = 0; i < 5; ++i) {
        const std::filesystem::path& path = saved[static_cast<std::size_t>(i)];
        ASSERT_FALSE(path.empty());
        EXPECT_TRUE(std::regex_match(path.filename().string(),
                                     std::regex("iPhone_[0-9]{13}(-[2-5])?\\.png")))
            << path;
        names.insert(path.filename().string());
        // Each file holds its own phone's picture: the simulated phones differ in colour.
        EXPECT_EQ(readFile(path), webFetch(requestUrl(sim_->ip(i), DeviceRequest::screenshot)));
    }
    EXPECT_EQ(names.size(), 5u);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 5);
}

// Replies that are no screenshot leave no file, and the view says the capture failed.
TEST_F(MonitorSimTest, NoFileIsWrittenForABrokenAnHtmlOrAFailedReply) {
    const std::vector<std::string> faults = {"--fault", "10=truncated@/snapshot",
                                             "--fault", "11=badrequest@/snapshot",
                                             "--fault", "12=notimage@/snapshot"};
    startSim(3, faults);
    const auto dir = makeShotDir();
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(captureScreenshot(sim_->ip(i), world_.list, dir, nullptr).empty()) << i;
    // Nothing listens at this one.
    EXPECT_TRUE(captureScreenshot(sim_->ip(3), world_.list, dir, nullptr).empty());
    std::error_code ignored;
    EXPECT_TRUE(!std::filesystem::exists(dir) || std::filesystem::is_empty(dir, ignored));

    world_.context.screenshotDir = dir;
    MonitorFrame* frame = openMonitorFrame(world_.context);
    MonitorView* view = frame->views()[1];
    QSignalSpy finished(view, &MonitorView::screenshotSaved);
    QTest::mouseDClick(view->canvas(), Qt::LeftButton);
    ASSERT_TRUE(test::processUntil([&] { return finished.count() == 1; }));
    EXPECT_TRUE(finished.at(0).at(0).toString().isEmpty());
    EXPECT_EQ(view->canvas()->notice(), "截图失败");
    EXPECT_TRUE(test::processUntil([&] { return view->canvas()->notice().isEmpty(); }));
}

}  // namespace
}  // namespace vondrel
