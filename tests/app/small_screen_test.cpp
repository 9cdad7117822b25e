// The windows on a screen smaller than their design: a 1920 x 1080 desktop (see CMakeLists.txt)
// at QT_SCALE_FACTOR=2, which is 960 x 540 to the program.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QScreen>
#include <QScrollBar>
#include <QSlider>
#include <QTreeView>
#include <cstdlib>

#include "AppTestSupport.h"
#include "app/WindowFit.h"
#include "monitor/MonitorFrame.h"
#include "monitor/RefreshWorker.h"

namespace vondrel {
namespace {

using test::processPending;

// Before main, so before the application reads it.
const bool scaledTwice = [] {
    setenv("QT_SCALE_FACTOR", "2", 1);
    return true;
}();

QRect available() {
    return QGuiApplication::primaryScreen()->availableGeometry();
}

// The main window is never larger than the screen; its controls keep their places relative to
// one another, and every one of them can be brought into view, by the focus or the bars.
TEST(SmallScreen, TheMainWindowFitsAndEveryControlCanBeReached) {
    ASSERT_TRUE(scaledTwice);
    test::Shell shell;
    ASSERT_LT(available().width(), 978) << "run on a small screen";
    processPending();
    EXPECT_TRUE(available().contains(shell.window->frameGeometry()))
        << shell.window->frameGeometry().width() << "x" << shell.window->frameGeometry().height();
    WindowFit& fit = shell.window->windowFit();
    ASSERT_TRUE(fit.horizontalBar()->isVisible());
    ASSERT_TRUE(fit.verticalBar()->isVisible());
    // Scrolled by the offset (the focus may already have moved it), nothing else.
    EXPECT_EQ(shell.find<QWidget>("分组框4")->geometry().translated(fit.offset()),
              QRect(742, 352, 216, 136));
    EXPECT_EQ(shell.find<QWidget>("超级列表框1")->geometry().translated(fit.offset()),
              QRect(8, 8, 718, 526));
    EXPECT_EQ(shell.find<QWidget>("按钮6")->geometry(), QRect(120, 97, 80, 32));

    const QRect shown(0, 0, fit.verticalBar()->x(), fit.horizontalBar()->y());
    const char* names[] = {
        "超级列表框1",       "选择框1", "编辑框_ip1", "编辑框_ip3", "按钮1",       "按钮2",
        "编辑框_脚本文件名", "按钮3",   "按钮4",      "按钮5",      "按钮8",       "按钮7",
        "组合框_其他操作",   "滑块条1", "按钮6",      "标签_提示",  "编辑框_筛选", "按钮_取消批量"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        auto* control = shell.find<QWidget>(name);
        ASSERT_NE(control, nullptr);
        if (control->focusPolicy() != Qt::NoFocus && control->isEnabled()) {
            control->setFocus(Qt::TabFocusReason);
            processPending();
            ASSERT_TRUE(control->hasFocus());
        } else {
            fit.ensureVisible(control);
        }
        const QRect at(control->mapTo(shell.window.get(), QPoint(0, 0)), control->size());
        EXPECT_TRUE(shown.contains(at.topLeft())) << at.x() << "," << at.y();
        if (at.width() <= shown.width() && at.height() <= shown.height()) {
            EXPECT_TRUE(shown.contains(at)) << at.x() << "," << at.y();
        }
    }
    // The bars move the whole form: its far corner comes into view.
    fit.horizontalBar()->setValue(fit.horizontalBar()->maximum());
    fit.verticalBar()->setValue(fit.verticalBar()->maximum());
    auto* last = shell.find<QWidget>("按钮6");
    const QRect at(last->mapTo(shell.window.get(), QPoint(0, 0)), last->size());
    EXPECT_TRUE(shown.contains(at));
}

// The monitor frame, too, opens within the screen, its client's bars on screen.
TEST(SmallScreen, TheMonitorFrameFitsTheScreen) {
    test::Shell shell;
    for (int i = 0; i < 12; ++i)
        shell.addDevice("127.0.4." + std::to_string(i + 1), "phone" + std::to_string(i));
    processPending();
    shell.window->monitorAll();
    MonitorFrame* frame = currentMonitorFrame();
    ASSERT_NE(frame, nullptr);
    processPending();
    EXPECT_TRUE(available().contains(frame->frameGeometry()));
    EXPECT_TRUE(frame->rect().contains(frame->client()->geometry()));
    EXPECT_GT(frame->client()->verticalScrollBar()->maximum(), 0);
    EXPECT_GT(frame->client()->horizontalScrollBar()->maximum(), 0);
    closeMonitorFrame();
    EXPECT_TRUE(waitForMonitorThreads(std::chrono::seconds(10)));
}

}  // namespace
}  // namespace vondrel
