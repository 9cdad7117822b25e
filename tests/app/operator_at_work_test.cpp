#include <gtest/gtest.h>

#include <QAccessible>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSlider>
#include <QTest>
#include <QToolButton>
#include <QTreeView>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "AppTestSupport.h"
#include "SimProcess.h"
#include "app/BatchProgressBar.h"
#include "app/ListFilter.h"
#include "control/RowOutcome.h"
#include "monitor/MonitorFrame.h"
#include "monitor/MonitorView.h"
#include "monitor/RefreshWorker.h"

namespace vondrel {
namespace {

using test::processPending;
using test::processUntil;

QAccessibleInterface* accessible(QObject* object) {
    return QAccessible::queryAccessibleInterface(object);
}

std::vector<std::string> silentPhones(int first, int count) {
    std::vector<std::string> args;
    for (int host = first; host < first + count; ++host)
        args.insert(args.end(), {"--fault", std::to_string(host) + "=silent"});
    return args;
}

class OperatorAtWork : public ::testing::Test {
  protected:
    QString line() { return shell.window->batchProgress().text(); }
    QPushButton* cancelButton() { return shell.window->batchProgress().cancelButton(); }
    void stopScripts() { QTest::mouseClick(shell.find<QPushButton>("按钮5"), Qt::LeftButton); }
    void tickAll() {
        auto* box = shell.find<QCheckBox>("选择框1");
        if (!box->isChecked())
            QTest::mouseClick(box, Qt::LeftButton);
        processPending();
    }
    QString label() { return shell.find<QLabel>("标签_提示")->text(); }
    QVariant logCell(int row, int role) { return view->model()->index(row, kColumnLog).data(role); }
    int requestsTo(test::SimProcess& sim, const std::string& ip) {
        int count = 0;
        for (const auto& entry : sim.logLines())
            count += entry.value("ip", "") == ip;
        return count;
    }

    test::Shell shell;
    QTreeView* view = shell.find<QTreeView>("超级列表框1");
};

// The line below the controls counts a batch's rows as they end and, at the end, says how it
// went and how long it took, until the next batch. The status label keeps its own texts.
TEST_F(OperatorAtWork, TheProgressLineCountsABatchAndTellsItsEnd) {
    test::SimProcess sim{test::SimProcess::Options{10, 5, {}, {}, true}};
    ASSERT_TRUE(sim.running()) << sim.error();
    for (int i = 0; i < 5; ++i)
        shell.addDevice(sim.ip(i), "phone" + std::to_string(i));
    // Nobody listens on these two: refused at once.
    shell.addDevice(sim.subnet() + ".200", "gone1");
    shell.addDevice(sim.subnet() + ".201", "gone2");
    processPending();
    tickAll();
    EXPECT_EQ(label(), QStringLiteral("已选中：7"));
    EXPECT_TRUE(line().isEmpty());
    EXPECT_FALSE(cancelButton()->isEnabled());

    stopScripts();
    ASSERT_TRUE(processUntil([&] { return line().startsWith(QStringLiteral("停止脚本完成")); }))
        << line().toStdString();
    const std::string end = line().toStdString();
    EXPECT_TRUE(std::regex_match(end, std::regex("停止脚本完成：7 台，失败 2 台，用时 [0-9]+ 秒")))
        << end;
    EXPECT_FALSE(cancelButton()->isEnabled());
    EXPECT_EQ(label(), QStringLiteral("已选中：7")) << "the label keeps the form's texts";

    // The end stays until the next batch begins, which then counts from nothing.
    QComboBox* operations = shell.find<QComboBox>("组合框_其他操作");
    operations->setCurrentIndex(3);  // 锁定屏幕
    QTest::mouseClick(shell.find<QPushButton>("按钮6"), Qt::LeftButton);
    ASSERT_TRUE(processUntil([&] { return line().startsWith(QStringLiteral("锁定屏幕完成")); }))
        << line().toStdString();
    EXPECT_TRUE(line().startsWith(QStringLiteral("锁定屏幕完成：7 台，失败 2 台，用时 ")))
        << line().toStdString();
}

// 停止脚本 on phones that hang: the line shows the batch running, a second press shows a second
// batch beside it, and 取消 ends both: nothing more is sent, the requests in flight stop, and
// every row that got no reply keeps its text with a mark and tooltip of its own.
TEST_F(OperatorAtWork, CancelEndsEveryRunningBatchAndMarksTheRowsWithoutAReply) {
    test::SimProcess sim{test::SimProcess::Options{10, 14, silentPhones(10, 14), {}, true}};
    ASSERT_TRUE(sim.running()) << sim.error();
    for (int i = 0; i < 14; ++i)
        shell.addDevice(sim.ip(i), "phone" + std::to_string(i), "正在运行脚本", "旧消息");
    processPending();
    tickAll();

    stopScripts();
    // Ten requests at a time: the first ten phones hold theirs, the other four wait.
    ASSERT_TRUE(processUntil([&] { return sim.logLines().size() == 10; }));
    ASSERT_TRUE(processUntil([&] {
        return line() == QStringLiteral("停止脚本：完成 0 / 14，失败 0");
    })) << line().toStdString();
    EXPECT_TRUE(cancelButton()->isEnabled());

    stopScripts();
    ASSERT_TRUE(processUntil([&] {
        return line() ==
               QStringLiteral("停止脚本：完成 0 / 14，失败 0；停止脚本：完成 0 / 14，失败 0");
    })) << line().toStdString();
    ASSERT_TRUE(processUntil([&] { return sim.logLines().size() == 20; }));

    QTest::mouseClick(cancelButton(), Qt::LeftButton);
    ASSERT_TRUE(
        processUntil([&] { return line().startsWith(QStringLiteral("停止脚本已取消")); }, 20000))
        << line().toStdString();
    EXPECT_TRUE(line().startsWith(
        QStringLiteral("停止脚本已取消：完成 0 台，失败 0 台，取消 14 台，用时 ")))
        << line().toStdString();
    EXPECT_FALSE(cancelButton()->isEnabled());
    processPending();
    for (int row = 0; row < 14; ++row) {
        SCOPED_TRACE(row);
        EXPECT_EQ(shell.list().rowOutcome(row), RowOutcome::cancelled);
        EXPECT_EQ(logCell(row, Qt::DisplayRole).toString(), QStringLiteral("旧消息"));
        EXPECT_EQ(logCell(row, Qt::ToolTipRole).toString(), QStringLiteral("已取消"));
        EXPECT_FALSE(logCell(row, Qt::DecorationRole).value<QIcon>().isNull());
    }
    // The last four phones were never asked, by either batch.
    EXPECT_EQ(sim.logLines().size(), 20u);
    for (int i = 10; i < 14; ++i)
        EXPECT_EQ(requestsTo(sim, sim.ip(i)), 0) << sim.ip(i);
}

// 选中失败 among hundreds of rows brings the first failed row into view and makes it current.
TEST_F(OperatorAtWork, TickFailedScrollsTheFirstFailureIntoView) {
    for (int i = 0; i < 254; ++i)
        shell.addDevice("127.0.5." + std::to_string(i + 1), "phone" + std::to_string(i));
    shell.list().setRowOutcome(200, RowOutcome::timedOut);
    shell.list().setRowOutcome(230, RowOutcome::refused);
    processPending();
    view->scrollToTop();
    ASSERT_FALSE(view->viewport()->rect().intersects(
        view->visualRect(view->model()->index(200, kColumnIp))));

    shell.window->tickFailed();
    processPending();
    EXPECT_EQ(label(), QStringLiteral("已选中：2"));
    EXPECT_EQ(view->currentIndex().row(), 200);
    EXPECT_TRUE(
        view->viewport()->rect().contains(view->visualRect(view->model()->index(200, kColumnIp))));
}

// The filter narrows what the list shows by address, name or texts, and to the failed rows
// with one key; the ticks and the label still count every row, shown or not.
TEST_F(OperatorAtWork, TheFilterNarrowsTheListButTicksCountEveryRow) {
    const char* names[] = {"rack-a1", "rack-a2", "rack-b1", "rack-b2", "spare", "rack-a3"};
    for (int i = 0; i < 6; ++i)
        shell.addDevice("127.0.6." + std::to_string(i + 1), names[i], "未运行脚本",
                        i == 4 ? "脚本已停止" : "");
    shell.list().setRowOutcome(1, RowOutcome::timedOut);
    shell.list().setRowOutcome(3, RowOutcome::noMessage);
    processPending();
    ListFilter& filter = shell.window->listFilter();
    auto shown = [&] {
        std::vector<int> rows;
        for (int row = 0; row < view->model()->rowCount(); ++row)
            if (!view->isRowHidden(row, QModelIndex()))
                rows.push_back(row);
        return rows;
    };

    struct Case {
        const char* text;
        bool failedOnly;
        std::vector<int> rows;
    };
    const Case cases[] = {
        {"", false, {0, 1, 2, 3, 4, 5}},
        {"RACK-A", false, {0, 1, 5}},  // name, either case
        {"127.0.6.3", false, {2}},     // address
        {"已停止", false, {4}},        // the log's text
        {"", true, {1, 3}},            // what 选中失败 would tick
        {"b2", true, {3}},
        {"nothing like it", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        filter.setText(QString::fromUtf8(c.text));
        filter.setFailedOnly(c.failedOnly);
        processPending();
        EXPECT_EQ(shown(), c.rows);
    }

    // F8 is the one key for failed rows only, wherever the focus is in the window.
    filter.clear();
    shell.window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(shell.window.get()));
    view->setFocus();
    QTest::keyClick(view, Qt::Key_F8);
    processPending();
    EXPECT_EQ(shown(), (std::vector<int>{1, 3}));
    QTest::keyClick(view, Qt::Key_F8);
    processPending();
    EXPECT_EQ(shown().size(), 6u);

    // Narrowed to two rows, 全选 still ticks all six and the label counts them; a selection of
    // every row reaches only the rows that are shown.
    filter.setText(QStringLiteral("rack-b"));
    processPending();
    tickAll();
    EXPECT_EQ(shell.list().tickedCount(), 6);
    EXPECT_EQ(label(), QStringLiteral("已选中：6"));
    view->selectAll();
    EXPECT_EQ(shell.window->selectedRows(), (std::vector<int>{2, 3}));
    // Rows arriving later are judged as they come.
    shell.addDevice("127.0.6.7", "rack-b3");
    shell.addDevice("127.0.6.8", "other");
    ASSERT_TRUE(processUntil([&] { return shown() == std::vector<int>{2, 3, 6}; }));
}

// After a header click unticks every row, 全选 shows unticked, and its next click ticks them.
TEST_F(OperatorAtWork, TickAllFollowsTheRows) {
    for (int i = 0; i < 4; ++i)
        shell.addDevice("127.0.7." + std::to_string(i + 1), "phone" + std::to_string(3 - i));
    processPending();
    auto* box = shell.find<QCheckBox>("选择框1");
    QTest::mouseClick(box, Qt::LeftButton);
    processPending();
    EXPECT_TRUE(box->isChecked());
    EXPECT_EQ(shell.list().tickedCount(), 4);

    shell.window->headerClicked(kColumnName);
    processPending();
    EXPECT_EQ(shell.list().tickedCount(), 0);
    EXPECT_FALSE(box->isChecked());
    QTest::mouseClick(box, Qt::LeftButton);
    processPending();
    EXPECT_TRUE(box->isChecked());
    EXPECT_EQ(shell.list().tickedCount(), 4);

    // Unticking one row by hand, then ticking it again, moves the box with it.
    const QModelIndex first = view->model()->index(0, kColumnTick);
    view->model()->setData(first, Qt::Unchecked, Qt::CheckStateRole);
    processPending();
    EXPECT_FALSE(box->isChecked());
    view->model()->setData(first, Qt::Checked, Qt::CheckStateRole);
    processPending();
    EXPECT_TRUE(box->isChecked());
}

// Ctrl+C: a header line, then each selected row's cells with its outcome and reason, so a failed
// row pastes as failed and not as a good row without a message.
TEST_F(OperatorAtWork, CopiedRowsCarryTheirOutcomeAndReason) {
    shell.addDevice("127.0.8.1", "good", "未运行脚本", "已停止");
    shell.addDevice("127.0.8.2", "silent", "未运行脚本", "");
    shell.addDevice("127.0.8.3", "old", "未运行脚本", "");
    shell.addDevice("127.0.8.4", "tabbed", "未运行脚本", "a\tb\nc");
    shell.list().setRowOutcome(0, RowOutcome::answered);
    shell.list().setRowOutcome(1, RowOutcome::timedOut);
    shell.list().setRowOutcome(2, RowOutcome::noMessage);
    processPending();
    view->setFocus();
    view->selectAll();
    QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(),
              QStringLiteral("设备IP\t设备名\t设备状态\t操作日志\t结果\t原因\n"
                             "127.0.8.1\tgood\t未运行脚本\t已停止\t成功\t\n"
                             "127.0.8.2\tsilent\t未运行脚本\t\t失败\t超时\n"
                             "127.0.8.3\told\t未运行脚本\t\t无消息\t回复中没有消息\n"
                             "127.0.8.4\ttabbed\t未运行脚本\ta b c\t\t\n"));
}

// What a screen reader reads: the status label by its text, no two controls by the same name,
// the " ." separators not at all, and each monitor view as a picture named by its phone and
// described by its state.
TEST_F(OperatorAtWork, ScreenReadersHearTheTextsAndNamesOfTheirOwn) {
    shell.addDevice("127.0.9.1", "phone-a");
    processPending();
    shell.window->tickSelected();
    auto* status = shell.find<QLabel>("标签_提示");
    ASSERT_EQ(status->text(), QStringLiteral("已选中：0"));
    EXPECT_EQ(accessible(status)->text(QAccessible::Name), QStringLiteral("已选中：0"));

    for (const char* name : {"标签1", "标签2"}) {
        QAccessibleInterface* separator = accessible(shell.find<QLabel>(name));
        ASSERT_NE(separator, nullptr) << name;
        EXPECT_EQ(separator->role(), QAccessible::Separator) << name;
        EXPECT_TRUE(separator->text(QAccessible::Name).isEmpty()) << name;
        EXPECT_TRUE(separator->state().invisible) << name;
    }

    std::map<QString, QString> owners;
    const QList<QWidget*> widgets = shell.window->findChildren<QWidget*>();
    for (QWidget* widget : widgets) {
        const bool control = qobject_cast<QAbstractButton*>(widget) ||
                             qobject_cast<QLineEdit*>(widget) || qobject_cast<QComboBox*>(widget) ||
                             qobject_cast<QSlider*>(widget) || qobject_cast<QGroupBox*>(widget) ||
                             qobject_cast<QTreeView*>(widget);
        if (!control || !widget->isVisible())
            continue;
        const QString name = accessible(widget)->text(QAccessible::Name);
        EXPECT_FALSE(name.isEmpty()) << widget->objectName().toStdString();
        const auto [at, fresh] = owners.emplace(name, widget->objectName());
        EXPECT_TRUE(fresh) << name.toStdString() << ": " << at->second.toStdString() << " and "
                           << widget->objectName().toStdString();
    }

    shell.window->monitorAll();
    MonitorFrame* frame = currentMonitorFrame();
    ASSERT_NE(frame, nullptr);
    MonitorView* monitorView = frame->views().at(0);
    QAccessibleInterface* face = accessible(monitorView);
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(face->role(), QAccessible::Graphic);
    EXPECT_EQ(face->text(QAccessible::Name), QStringLiteral("phone-a 127.0.9.1"));
    EXPECT_EQ(face->text(QAccessible::Description), QStringLiteral("等待画面"));
    EXPECT_EQ(face->childCount(), 0) << "no unnamed canvas inside the picture";
    closeMonitorFrame();
    EXPECT_TRUE(waitForMonitorThreads(std::chrono::seconds(10)));
}

}  // namespace
}  // namespace vondrel
