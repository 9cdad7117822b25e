#include <gtest/gtest.h>

#include <QAccessible>
#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QSlider>
#include <QTest>
#include <QTreeView>
#include <string>

#include "AppTestSupport.h"
#include "monitor/MonitorFrame.h"
#include "monitor/RefreshWorker.h"

namespace vondrel {
namespace {

using test::processPending;
using test::processUntil;

QAccessibleInterface* accessible(QObject* object) {
    return QAccessible::queryAccessibleInterface(object);
}

class KeyboardAccess : public ::testing::Test {
  protected:
    void SetUp() override {
        for (int i = 0; i < 3; ++i)
            shell.addDevice("127.0.3." + std::to_string(i + 1), "phone" + std::to_string(i),
                            i == 1 ? "正在运行脚本" : "未运行脚本", "log" + std::to_string(i));
        processPending();
        view->setFocus();
        view->setCurrentIndex(view->model()->index(1, kColumnIp));
        processPending();
    }
    void TearDown() override {
        closeMonitorFrame();
        EXPECT_TRUE(waitForMonitorThreads(std::chrono::seconds(10)));
    }

    test::Shell shell;
    QTreeView* view = shell.find<QTreeView>("超级列表框1");
};

// Shift+F10 opens the pop-up menu at the current row with its first command active; the
// arrow keys and Enter reach 监控, which opens the monitor on the selected row.
TEST_F(KeyboardAccess, ShiftF10ThenMonitorOpensTheMonitorWithoutAMouse) {
    QMenu& menu = shell.window->popupMenu();
    QTest::keyClick(view, Qt::Key_F10, Qt::ShiftModifier);
    ASSERT_TRUE(processUntil([&] { return menu.isVisible(); }));
    const QRect row = view->visualRect(view->model()->index(1, kColumnIp));
    EXPECT_EQ(menu.pos(), view->viewport()->mapToGlobal(row.bottomLeft()));
    ASSERT_NE(menu.activeAction(), nullptr);
    EXPECT_EQ(menu.activeAction()->text(), QStringLiteral("选中"));

    // While open, the menu and its seven commands are there for a screen reader.
    QAccessibleInterface* menuFace = accessible(&menu);
    ASSERT_NE(menuFace, nullptr);
    EXPECT_EQ(menuFace->role(), QAccessible::PopupMenu);
    ASSERT_EQ(menuFace->childCount(), 7);
    EXPECT_EQ(menuFace->child(2)->text(QAccessible::Name), QStringLiteral("监控"));
    EXPECT_EQ(menuFace->child(4)->text(QAccessible::Name), QStringLiteral("选中失败"));
    EXPECT_EQ(menuFace->child(6)->text(QAccessible::Name), QStringLiteral("自动巡检"));
    EXPECT_TRUE(menuFace->child(6)->state().checkable);

    QTest::keyClick(&menu, Qt::Key_Down);
    QTest::keyClick(&menu, Qt::Key_Down);
    EXPECT_EQ(menu.activeAction()->text(), QStringLiteral("监控"));
    QTest::keyClick(&menu, Qt::Key_Return);
    ASSERT_TRUE(processUntil([&] { return currentMonitorFrame() != nullptr; }));
    EXPECT_EQ(shell.context->slotTable().count(), 1);
    EXPECT_EQ(shell.context->slotTable().slot(1).ip, "127.0.3.2");
}

// The Menu key opens the same menu; Escape closes it.
TEST_F(KeyboardAccess, TheMenuKeyOpensThePopupMenu) {
    QMenu& menu = shell.window->popupMenu();
    QTest::keyClick(view, Qt::Key_Menu);
    ASSERT_TRUE(processUntil([&] { return menu.isVisible(); }));
    QTest::keyClick(&menu, Qt::Key_Escape);
    EXPECT_TRUE(processUntil([&] { return !menu.isVisible(); }));
}

// Ctrl+C copies whole selected rows, tab-separated, in the list's order whatever order they
// were selected in; Ctrl+A selects every row.
TEST_F(KeyboardAccess, CtrlCCopiesTheSelectedRowsAndCtrlASelectsAll) {
    view->selectionModel()->clearSelection();
    for (int row : {2, 0})
        view->selectionModel()->select(view->model()->index(row, kColumnName),
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
    QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(),
              QStringLiteral("设备IP\t设备名\t设备状态\t操作日志\t结果\t原因\n"
                             "127.0.3.1\tphone0\t未运行脚本\tlog0\t\t\n"
                             "127.0.3.3\tphone2\t未运行脚本\tlog2\t\t\n"));

    QTest::keyClick(view, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(shell.window->selectedRows(), (std::vector<int>{0, 1, 2}));
    QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text().count(QLatin1Char('\n')), 4);
    EXPECT_TRUE(QGuiApplication::clipboard()->text().contains(
        QStringLiteral("127.0.3.2\tphone1\t正在运行脚本\tlog1\t\t\n")));
}

// Both top-level windows are frames carrying their titles; every control the form leaves
// without text has a Chinese name of its own.
TEST_F(KeyboardAccess, ScreenReadersFindFramesAndNamedControls) {
    QAccessibleInterface* window = accessible(shell.window.get());
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->role(), QAccessible::Window);
    EXPECT_EQ(window->text(QAccessible::Name), QStringLiteral("Vondrel局域网控制中心 5.0"));

    struct Named {
        QWidget* widget;
        const char* name;
    };
    const Named controls[] = {
        {shell.find<QLineEdit>("编辑框_ip1"), "网段第一段"},
        {shell.find<QLineEdit>("编辑框_ip2"), "网段第二段"},
        {shell.find<QLineEdit>("编辑框_ip3"), "网段第三段"},
        {shell.find<QCheckBox>("选择框1"), "全选"},
        {shell.find<QSlider>("滑块条1"), "屏幕亮度"},
    };
    for (const Named& control : controls) {
        ASSERT_NE(control.widget, nullptr) << control.name;
        EXPECT_EQ(accessible(control.widget)->text(QAccessible::Name),
                  QString::fromUtf8(control.name));
    }

    // The tick column's header and cells are named too.
    QAccessibleInterface* list = accessible(view);
    ASSERT_NE(list, nullptr);
    QStringList headers;
    for (int i = 0; i < list->childCount(); ++i) {
        QAccessibleInterface* child = list->child(i);
        if (child != nullptr && child->role() == QAccessible::ColumnHeader)
            headers << child->text(QAccessible::Name);
    }
    EXPECT_EQ(headers, (QStringList{"勾选", "设备IP", "设备名", "设备状态", "操作日志"}));

    shell.window->monitorAll();
    MonitorFrame* frame = currentMonitorFrame();
    ASSERT_NE(frame, nullptr);
    QAccessibleInterface* monitor = accessible(frame);
    EXPECT_EQ(monitor->role(), QAccessible::Window);
    EXPECT_EQ(monitor->text(QAccessible::Name), QStringLiteral("监控主窗口"));
}

}  // namespace
}  // namespace vondrel
