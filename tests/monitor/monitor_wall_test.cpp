// The screen wall against the screen it opens on: run once on a 1920 x 1080 desktop and once
// on a 1366 x 768 laptop screen (see CMakeLists.txt).
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>
#include <chrono>

#include "MonitorFixture.h"
#include "QtTestApp.h"
#include "monitor/MonitorCanvas.h"
#include "monitor/MonitorFrame.h"
#include "monitor/MonitorView.h"
#include "monitor/RefreshWorker.h"
#include "monitor/ViewChannel.h"
#include "threading/StopToken.h"

namespace vondrel {
namespace {

using namespace std::chrono_literals;

class MonitorWall : public ::testing::Test {
  protected:
    void SetUp() override {
        test::qtApp();
        // Phones that never answer: the wall's layout is what is tried here, not its pictures.
        world_.context.fetch = [](const std::string&, std::shared_ptr<StopToken> stop) {
            stop->waitFor(std::chrono::hours(1));
            return Bytes{};
        };
    }
    void TearDown() override {
        closeMonitorFrame();
        EXPECT_TRUE(waitForMonitorThreads(10s)) << "monitor threads left running";
    }
    MonitorFrame* open(int count) {
        world_.fill(count);
        MonitorFrame* frame = openMonitorFrame(world_.context);
        if (frame != nullptr) {
            frame->activateWindow();
            EXPECT_TRUE(QTest::qWaitForWindowActive(frame));
        }
        return frame;
    }
    static QRect available() { return QGuiApplication::primaryScreen()->availableGeometry(); }
    static bool wholeInView(QMdiArea* client, QMdiSubWindow* child) {
        return client->viewport()->rect().contains(child->geometry());
    }
    static QAction* action(MonitorFrame* frame, const char* name) {
        return frame->findChild<QAction*>(QString::fromUtf8(name));
    }

    test::MonitorWorld world_;
};

// The frame never opens larger than the screen's available area; where the design does not fit,
// the client fills the frame, so its scroll bars are on screen and reach the last row and column.
TEST_F(MonitorWall, TheFrameFitsTheScreenAndItsBarsReachEveryView) {
    MonitorFrame* frame = open(108);
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(available().contains(frame->frameGeometry())) << available().width();
    QMdiArea* client = frame->client();
    EXPECT_TRUE(frame->rect().contains(client->geometry()));
    const bool small = available().width() < MonitorFrame::kOuterWidth ||
                       available().height() < MonitorFrame::kOuterHeight;
    if (small) {
        EXPECT_EQ(client->size(), frame->size());
        EXPECT_GT(client->horizontalScrollBar()->maximum(), 0) << "the sixth column is reached";
    } else {
        EXPECT_EQ(client->geometry(), QRect(0, 0, 1776, 1040));
    }
    QScrollBar* down = client->verticalScrollBar();
    EXPECT_TRUE(down->isVisible());
    down->setValue(down->maximum());
    client->horizontalScrollBar()->setValue(client->horizontalScrollBar()->maximum());
    EXPECT_TRUE(wholeInView(client, frame->children().back())) << "slot 108 can be seen";
}

// The wheel scrolls the area both ways, over a view as over the background; so do the keys.
TEST_F(MonitorWall, TheWheelAndTheKeysScrollTheArea) {
    MonitorFrame* frame = open(108);
    ASSERT_NE(frame, nullptr);
    QMdiArea* client = frame->client();
    QScrollBar* down = client->verticalScrollBar();
    QScrollBar* across = client->horizontalScrollBar();
    QWidget* canvas = frame->views().front()->canvas();
    const QPointF at(canvas->width() / 2.0, canvas->height() / 2.0);
    auto wheel = [&](QPoint delta) {
        QWheelEvent event(at, canvas->mapToGlobal(at), QPoint(), delta, Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(canvas, &event);
    };
    wheel(QPoint(0, -120));
    EXPECT_GT(down->value(), 0) << "wheel down over a view";
    if (across->maximum() > 0) {
        wheel(QPoint(-120, 0));
        EXPECT_GT(across->value(), 0) << "wheel sideways over a view";
    }

    down->setValue(0);
    across->setValue(0);
    QTest::keyClick(frame, Qt::Key_PageDown);
    EXPECT_EQ(down->value(), client->viewport()->height()) << "a page is what the area shows";
    QTest::keyClick(frame, Qt::Key_End);
    EXPECT_TRUE(wholeInView(client, frame->children()[102])) << "the last row";
    QTest::keyClick(frame, Qt::Key_Home);
    EXPECT_EQ(down->value(), 0);
    if (across->maximum() > 0) {
        QTest::keyClick(frame, Qt::Key_PageDown, Qt::ShiftModifier);
        EXPECT_GT(across->value(), 0);
    }
}

// The arrow keys move between the views in the grid and bring the new current one into view;
// Return and Space save its screenshot as a double-click does.
TEST_F(MonitorWall, TheKeyboardMovesBetweenViewsAndSavesTheCurrentOne) {
    MonitorFrame* frame = open(108);
    ASSERT_NE(frame, nullptr);
    QMdiArea* client = frame->client();
    const auto children = frame->children();
    client->setActiveSubWindow(children[0]);
    QTest::keyClick(frame, Qt::Key_Right);
    EXPECT_EQ(client->activeSubWindow(), children[1]);
    QTest::keyClick(frame, Qt::Key_Down);
    EXPECT_EQ(client->activeSubWindow(), children[7]);
    QTest::keyClick(frame, Qt::Key_Left);
    EXPECT_EQ(client->activeSubWindow(), children[6]);
    for (int i = 0; i < 20; ++i)
        QTest::keyClick(frame, Qt::Key_Down);
    EXPECT_EQ(client->activeSubWindow(), children[102]) << "the last row, the same column";
    EXPECT_TRUE(wholeInView(client, children[102]));

    MonitorView* view = frame->views()[102];
    QSignalSpy saved(view, &MonitorView::screenshotSaved);
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Space}) {
        const int before = saved.count();
        QTest::keyClick(frame, key);
        EXPECT_TRUE(view->captureRunning()) << key;
        // Nobody answers at 127.0.0.103: the capture ends, telling so, and the next can start.
        ASSERT_TRUE(test::processUntil([&] { return saved.count() == before + 1; }, 30s));
        EXPECT_EQ(view->canvas()->notice(), QStringLiteral("截图失败"));
    }
}

// Three view sizes: the design's pitch, half and a third. A smaller view's canvas is what its
// decoder is asked to cover, and at a third the whole wall of 108 fits a 1920 x 1080 screen.
TEST_F(MonitorWall, ThreeViewSizesAndTheirCanvases) {
    MonitorFrame* frame = open(108);
    ASSERT_NE(frame, nullptr);
    QMdiArea* client = frame->client();
    struct Case {
        const char* action;
        ViewSize size;
        QSize child;
    };
    const Case cases[] = {{"一半", ViewSize::half, {145, 269}},
                          {"三分之一", ViewSize::third, {96, 179}},
                          {"原始大小", ViewSize::full, {290, 538}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        QAction* choose = action(frame, c.action);
        ASSERT_NE(choose, nullptr);
        choose->trigger();
        test::processUntil([] { return false; }, 50ms);
        EXPECT_EQ(frame->viewSize(), c.size);
        EXPECT_TRUE(available().contains(frame->frameGeometry()));
        const int columns = frame->gridColumns();
        const auto children = frame->children();
        const auto views = frame->views();
        for (int i = 0; i < 108; ++i) {
            EXPECT_EQ(children[static_cast<std::size_t>(i)]->size(), c.child) << i;
            const QPoint at = children[static_cast<std::size_t>(i)]->pos() +
                              QPoint(client->horizontalScrollBar()->value(),
                                     client->verticalScrollBar()->value());
            EXPECT_EQ(at, ViewGrid::position(i + 1, c.size, columns)) << i;
            MonitorView* view = views[static_cast<std::size_t>(i)];
            const QSize canvas = view->canvas()->size();
            EXPECT_EQ(view->channel()->canvasSize(), canvas) << i;
            if (c.size == ViewSize::full) {
                EXPECT_EQ(canvas, QSize(278, 512));
            } else {
                EXPECT_LT(canvas.width(), 278 / (c.size == ViewSize::half ? 2 : 3) + 1);
                EXPECT_TRUE(view->rect().contains(view->canvas()->geometry()));
            }
        }
        if (c.size == ViewSize::third && available().width() >= 1920 &&
            available().height() >= 1080) {
            EXPECT_EQ(client->verticalScrollBar()->maximum(), 0) << "no scrolling at a third";
            EXPECT_EQ(client->horizontalScrollBar()->maximum(), 0);
            for (QMdiSubWindow* child : children)
                EXPECT_TRUE(wholeInView(client, child));
        }
    }
}

// Tile and cascade are reached from the frame's keys and pop-up menu; the grid comes back.
TEST_F(MonitorWall, TileCascadeAndBackToTheGrid) {
    MonitorFrame* frame = open(12);
    ASSERT_NE(frame, nullptr);
    QMdiArea* client = frame->client();
    QMenu* menu = frame->commandMenu();
    ASSERT_NE(menu, nullptr);
    QStringList entries;
    for (QAction* entry : menu->actions())
        if (!entry->isSeparator())
            entries << entry->text();
    EXPECT_EQ(entries, (QStringList{"保存截图", "视图大小", "平铺", "层叠", "按网格排列", "全屏"}));

    QTest::keyClick(frame, Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier);
    for (QMdiSubWindow* child : frame->children())
        EXPECT_TRUE(wholeInView(client, child)) << "tiled into the area";
    QTest::keyClick(frame, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    const auto children = frame->children();
    EXPECT_GT(children[1]->pos().y(), children[0]->pos().y()) << "cascaded";
    EXPECT_GT(children[1]->pos().x(), children[0]->pos().x());
    QTest::keyClick(frame, Qt::Key_G, Qt::ControlModifier | Qt::ShiftModifier);
    for (int i = 1; i <= 12; ++i)
        EXPECT_EQ(children[static_cast<std::size_t>(i - 1)]->geometry(),
                  QRect(MonitorFrame::gridPosition(i), QSize(290, 538)));
}

}  // namespace
}  // namespace vondrel
