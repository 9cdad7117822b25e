#include <gtest/gtest.h>

#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTest>
#include <QTreeView>
#include <string>
#include <thread>
#include <vector>

#include "AppTestSupport.h"
#include "app/DeviceListModel.h"
#include "monitor/MdiHost.h"
#include "monitor/MonitorFrame.h"

namespace vondrel {
namespace {

using test::processPending;

// A new fixture object is built for each test, so rows, ticks and label text don't carry over
// between tests.
class ListCommands : public ::testing::Test {
  protected:
    test::Shell shell;
    // The two pointers are looked up in shell, so they must stay declared after it: members are
    // initialised in declaration order.
    QTreeView* view = shell.find<QTreeView>("超级列表框1");
    QLabel* status = shell.find<QLabel>("标签_提示");

    // Reads the DeviceList itself, without going through the view, so the result doesn't depend on
    // pending events.
    std::vector<std::string> column(int c) {
        std::vector<std::string> out;
        for (int r = 0; r < shell.list().rowCount(); ++r)
            out.push_back(shell.list().cellText(r, c));
        return out;
    }
    std::vector<int> ticks() {
        std::vector<int> out;
        for (int r = 0; r < shell.list().rowCount(); ++r)
            out.push_back(shell.list().tickState(r));
        return out;
    }
    // A real click on the header section, as the operator does it.
    void clickHeader(int c) {
        QHeaderView* header = view->header();
        // Aims at the middle of the section, away from its edges, where a press would start a
        // column resize instead of a click. For the 设备IP column that is x = 40 + 180 / 2 = 130.
        const QPoint at(header->sectionViewportPosition(c) + header->sectionSize(c) / 2,
                        header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        processPending();
    }
    void select(std::initializer_list<int> rows) {
        // The calls below use Select without Clear, so they add to each other; the old selection
        // has to go first. With an empty list of rows this leaves nothing selected.
        view->selectionModel()->clearSelection();
        for (int r : rows) {
            view->selectionModel()->select(view->model()->index(r, 1),
                                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
    }
    // Triggers the command directly, without opening the menu. A text that matches no action
    // triggers nothing, so callers have to check the command's effect.
    void runMenu(const char* command) {
        for (QAction* a : shell.window->popupMenu().actions()) {
            if (a->text() == QString::fromUtf8(command))
                a->trigger();
        }
        processPending();
    }
    // The counterpart of column(): what the view's model shows, which may lag behind the
    // DeviceList until events are processed.
    QString viewText(int row, int c) { return view->model()->index(row, c).data().toString(); }
};

TEST_F(ListCommands, HeaderClickSortsAscendingByByteOrder) {
    struct Case {
        const char* what;
        int column;
        std::vector<std::string> keys;
        std::vector<std::string> expectedNames;  // column 2 after the click, names tag the rows
    };
    // Rows are (ip, name, state); the expected order is read through the names.
    const std::vector<Case> cases = {
        {"addresses as text",
         kColumnIp,
         {"127.0.0.2", "127.0.0.10", "127.0.0.1"},
         {"n2", "n1", "n0"}},
        {"names case-insensitive, equal ones reversed",
         kColumnName,
         {"b", "A", "a"},
         {"a", "A", "b"}},
        {"equal states reversed", kColumnState, {"未运行脚本", "未运行脚本"}, {"n1", "n0"}},
    };
    for (const Case& c : cases) {
        shell.list().deleteAll();
        for (std::size_t i = 0; i < c.keys.size(); ++i) {
            const std::string tag = "n" + std::to_string(i);
            // Only the column under test gets the keys. The others get filler, with the tag in the
            // name column so that the new order can be read back; when names are the keys, they
            // identify the rows themselves.
            const int row =
                shell.addDevice(c.column == kColumnIp ? c.keys[i] : "127.0.1." + std::to_string(i),
                                c.column == kColumnName ? c.keys[i] : tag,
                                c.column == kColumnState ? c.keys[i] : "未运行脚本");
            (void)row;
        }
        processPending();
        clickHeader(c.column);
        EXPECT_EQ(column(kColumnName), c.expectedNames) << c.what;
        EXPECT_EQ(viewText(0, kColumnName).toStdString(), c.expectedNames[0]) << c.what;
    }
    // The last case added two rows, and sorting must neither drop nor double one.
    EXPECT_EQ(column(kColumnIp).size(), 2u);
}

TEST_F(ListCommands, SortUnticksKeepsAscendingAndMovesTheLogWithItsDevice) {
    shell.addDevice("127.0.0.3", "c", "未运行脚本", "log c");
    shell.addDevice("127.0.0.1", "a", "正在运行脚本", "log a");
    shell.addDevice("127.0.0.2", "b", "未运行脚本", "log b");
    processPending();
    select({0, 1, 2});
    runMenu("选中");
    // Starts the label at 3, so that the 0 expected after the sort can't be a leftover.
    EXPECT_EQ(status->text(), QStringLiteral("已选中：3"));

    clickHeader(kColumnName);
    EXPECT_EQ(column(kColumnName), (std::vector<std::string>{"a", "b", "c"}));
    // Rows move whole: each log has to arrive with its own device, not stay at its old row number.
    EXPECT_EQ(column(kColumnLog), (std::vector<std::string>{"log a", "log b", "log c"}));
    EXPECT_EQ(column(kColumnIp), (std::vector<std::string>{"127.0.0.1", "127.0.0.2", "127.0.0.3"}));
    EXPECT_EQ(ticks(), (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(view->model()->index(0, 0).data(Qt::CheckStateRole).toInt(), Qt::Unchecked);
    EXPECT_EQ(status->text(), QStringLiteral("已选中：0"));  // recounted, as after any untick

    // A second click still sorts ascending; unticking happens even when nothing moves.
    shell.list().setTickState(1, 1);
    // The rows are already in order here. A header that alternated its direction would give c, b,
    // a.
    clickHeader(kColumnName);
    EXPECT_EQ(column(kColumnName), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(ticks(), (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(viewText(2, kColumnLog), QStringLiteral("log c"));
}

TEST_F(ListCommands, OtherColumnsAndAnEmptyListChangeNothing) {
    clickHeader(kColumnIp);  // empty list
    EXPECT_EQ(shell.list().rowCount(), 0);

    // Both rows are entered in descending order in every column that differs, so an ascending sort
    // by address, name or log would swap them and be noticed.
    shell.addDevice("127.0.0.2", "b", "未运行脚本", "z");
    shell.addDevice("127.0.0.1", "a", "未运行脚本", "y");
    shell.list().setTickState(0, 1);
    processPending();
    for (int c : {kColumnTick, kColumnLog}) {
        clickHeader(c);
        EXPECT_EQ(column(kColumnIp), (std::vector<std::string>{"127.0.0.2", "127.0.0.1"}));
        // The tick on row 0 is a second witness: a sort clears ticks even when no row moves.
        EXPECT_EQ(ticks(), (std::vector<int>{1, 0})) << c;
    }
}

TEST_F(ListCommands, TickAndUntickSelectedRows) {
    // The label is empty at start-up, so the 0 shows that the command recounts even without rows
    // to act on.
    runMenu("选中");  // no rows at all
    EXPECT_EQ(status->text(), QStringLiteral("已选中：0"));
    for (int i = 0; i < 6; ++i)
        shell.addDevice("127.0.1." + std::to_string(i));
    processPending();
    select({1, 3, 4});
    runMenu("选中");
    EXPECT_EQ(ticks(), (std::vector<int>{0, 1, 0, 1, 1, 0}));
    EXPECT_EQ(status->text(), QStringLiteral("已选中：3"));
    select({3});
    runMenu("取消");
    EXPECT_EQ(ticks(), (std::vector<int>{0, 1, 0, 0, 1, 0}));
    // The label counts the ticked rows of the whole list, not the rows the command touched: three
    // were ticked, one was cleared, two remain.
    EXPECT_EQ(status->text(), QStringLiteral("已选中：2"));
    select({});
    runMenu("取消");
    // With nothing selected the command leaves the ticks alone; it doesn't fall back to the whole
    // list.
    EXPECT_EQ(ticks(), (std::vector<int>{0, 1, 0, 0, 1, 0}));
    EXPECT_EQ(status->text(), QStringLiteral("已选中：2"));
}

// The operator's way to the commands: a right press on a row pops the menu up at the mouse,
// with the row selected, and a click on a command acts on that row.
TEST_F(ListCommands, RightPressPopsTheMenuUpAtTheMouseAndItsCommandsAct) {
    for (int i = 0; i < 4; ++i)
        shell.addDevice("127.0.2." + std::to_string(i), "phone" + std::to_string(i));
    processPending();
    QMenu& menu = shell.window->popupMenu();
    std::vector<QString> texts;
    for (QAction* a : menu.actions())
        texts.push_back(a->text());
    EXPECT_EQ(texts, (std::vector<QString>{QStringLiteral("选中"), QStringLiteral("取消"),
                                           QStringLiteral("监控"), QStringLiteral("监控全部"),
                                           QStringLiteral("选中失败"), QStringLiteral("选中异常"),
                                           QStringLiteral("自动巡检")}));

    struct Step {
        int row;
        const char* command;
        std::vector<int> ticks;
        const char* label;
    };
    const Step steps[] = {
        {2, "选中", {0, 0, 1, 0}, "已选中：1"},
        {0, "选中", {1, 0, 1, 0}, "已选中：2"},
        {2, "取消", {1, 0, 0, 0}, "已选中：1"},
    };
    for (const Step& step : steps) {
        const QRect cell = view->visualRect(view->model()->index(step.row, kColumnName));
        const QPoint at = cell.center();
        QTest::mousePress(view->viewport(), Qt::RightButton, Qt::NoModifier, at);
        QTest::mouseRelease(view->viewport(), Qt::RightButton, Qt::NoModifier, at);
        ASSERT_TRUE(test::processUntil([&] { return menu.isVisible(); })) << step.row;
        EXPECT_EQ(menu.pos(), view->viewport()->mapToGlobal(at)) << step.row;
        const QModelIndexList selected = view->selectionModel()->selectedRows();
        ASSERT_EQ(selected.size(), 1) << step.row;
        EXPECT_EQ(selected.front().row(), step.row);

        QAction* chosen = nullptr;
        for (QAction* a : menu.actions()) {
            if (a->text() == QString::fromUtf8(step.command))
                chosen = a;
        }
        ASSERT_NE(chosen, nullptr);
        QTest::mouseClick(&menu, Qt::LeftButton, Qt::NoModifier,
                          menu.actionGeometry(chosen).center());
        ASSERT_TRUE(test::processUntil([&] { return !menu.isVisible(); })) << step.command;
        processPending();
        EXPECT_EQ(ticks(), step.ticks) << step.row << " " << step.command;
        EXPECT_EQ(status->text(), QString::fromUtf8(step.label)) << step.row << " " << step.command;
    }

    // A left press opens nothing.
    const QPoint at = view->visualRect(view->model()->index(1, kColumnName)).center();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    processPending();
    EXPECT_FALSE(menu.isVisible());
}

TEST_F(ListCommands, TickAllBoxAndClearingTheList) {
    for (int i = 0; i < 4; ++i)
        shell.addDevice("127.0.1." + std::to_string(i));
    processPending();
    auto* tickAll = shell.find<QCheckBox>("选择框1");
    // The box is clicked through the mouse, so the test covers the operator's path and not just a
    // setChecked() call.
    QTest::mouseClick(tickAll, Qt::LeftButton, Qt::NoModifier, tickAll->rect().center());
    processPending();
    EXPECT_TRUE(tickAll->isChecked());
    EXPECT_EQ(ticks(), (std::vector<int>{1, 1, 1, 1}));
    EXPECT_EQ(status->text(), QStringLiteral("已选中：4"));

    QTest::mouseClick(shell.find<QPushButton>("按钮2"), Qt::LeftButton);
    processPending();
    EXPECT_EQ(shell.list().rowCount(), 0);
    EXPECT_EQ(view->model()->rowCount(), 0);
    // Clearing the list empties the label, in contrast to the tick commands, which write a count
    // of 0.
    EXPECT_EQ(status->text(), QString());
    // Clearing leaves the tick-all box as it was. The next click therefore unticks it, and on the
    // empty list that writes a count of 0.
    EXPECT_TRUE(tickAll->isChecked());

    QTest::mouseClick(tickAll, Qt::LeftButton, Qt::NoModifier, tickAll->rect().center());
    EXPECT_FALSE(tickAll->isChecked());
    EXPECT_EQ(status->text(), QStringLiteral("已选中：0"));
}

TEST_F(ListCommands, OnlyTheOperatorsToggleRaisesTheTickEvent) {
    for (int i = 0; i < 3; ++i)
        shell.addDevice("127.0.1." + std::to_string(i));
    processPending();
    // Counts the model's signal from here on. The label is the second witness, since it's
    // recounted as a result of the operator's toggle.
    QSignalSpy toggles(&shell.window->model(), &DeviceListModel::tickToggledByOperator);

    // Program ticks: shown, but no event and no recount.
    shell.list().setTickState(0, 1);
    shell.list().setAllTicks(1);
    processPending();
    // Row 2 was ticked by setAllTicks alone, so this shows that the bulk change reached the view.
    EXPECT_EQ(view->model()->index(2, 0).data(Qt::CheckStateRole).toInt(), Qt::Checked);
    EXPECT_EQ(toggles.count(), 0);
    EXPECT_EQ(status->text(), QString());
    // Back to no ticks, so the click below turns row 1 on and the expected count is 1.
    shell.list().setAllTicks(0);
    processPending();

    // A click on row 1's tick box.
    QStyleOptionViewItem option;
    option.initFrom(view);
    option.rect = view->visualRect(view->model()->index(1, 0));
    // Without this feature flag the style reserves no room for a check box and the rectangle asked
    // for below would be empty.
    option.features |= QStyleOptionViewItem::HasCheckIndicator;
    // The style decides where the box is drawn inside the cell, so its position is asked for and
    // not assumed; a click elsewhere in the cell need not toggle the tick.
    const QRect box =
        view->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, view);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, box.center());
    processPending();
    EXPECT_EQ(toggles.count(), 1);
    EXPECT_EQ(ticks(), (std::vector<int>{0, 1, 0}));
    EXPECT_EQ(status->text(), QStringLiteral("已选中：1"));

    // The space bar on the focused row, whichever cell has the focus.
    view->setFocus();
    // The current cell is in the name column on purpose: the tick of row 2 must change although
    // the tick cell itself doesn't have the focus.
    view->setCurrentIndex(view->model()->index(2, kColumnName));
    QTest::keyClick(view, Qt::Key_Space);
    processPending();
    EXPECT_EQ(toggles.count(), 2);
    EXPECT_EQ(ticks(), (std::vector<int>{0, 1, 1}));
    EXPECT_EQ(status->text(), QStringLiteral("已选中：2"));
}

TEST_F(ListCommands, MonitorSelectedAndMonitorAllFillTheSlots) {
    // More devices than the 108 slots the table fills, so the limit is reached both here and in
    // the select-all case at the end.
    for (int i = 0; i < 150; ++i) {
        shell.addDevice("127.0.1." + std::to_string(i), "dev" + std::to_string(i));
    }
    processPending();
    MonitorSlotTable& table = shell.context->slotTable();

    runMenu("监控全部");
    EXPECT_EQ(table.monitorCount, 108);
    // Slots are numbered from 1 while rows start at 0, so slot n holds row n - 1 and slot 108
    // holds dev107.
    EXPECT_EQ(table.slotIps[1], "127.0.1.0");
    EXPECT_EQ(table.slotNames[1], "dev0");
    EXPECT_EQ(table.slotIps[108], "127.0.1.107");
    EXPECT_EQ(table.slotNames[108], "dev107");

    select({5, 2});
    runMenu("监控");
    // The rows are selected as 5, 2 but kept in list order. They are row numbers, so 2 fills slot
    // 1 and 5 fills slot 2.
    EXPECT_EQ(shell.context->monitorSelection(), (std::vector<std::int32_t>{2, 5}));
    EXPECT_EQ(table.monitorCount, 2);
    EXPECT_EQ(table.slot(1).ip, "127.0.1.2");
    EXPECT_EQ(table.slot(1).name, "dev2");
    EXPECT_EQ(table.slot(2).ip, "127.0.1.5");
    // A shorter filling overwrites only the slots it needs, so monitorCount is what tells a reader
    // where the valid slots end.
    EXPECT_EQ(table.slot(3).ip, "127.0.1.2");  // left from the earlier filling, not read

    select({});
    runMenu("监控");
    // An empty selection replaces the previous one instead of keeping it, and the count drops to 0
    // with it.
    EXPECT_TRUE(shell.context->monitorSelection().empty());
    EXPECT_EQ(table.monitorCount, 0);

    // More than 108 selected: the selection is kept whole, the slots stop at 108.
    view->selectAll();
    runMenu("监控");
    EXPECT_EQ(shell.context->monitorSelection().size(), 150u);
    EXPECT_EQ(table.monitorCount, 108);
}

// The host counts and records only the children alive now: the ones the frame took with it
// are gone from both, however often the operator opens and closes the monitor.
TEST_F(ListCommands, MonitorAllOpenedAndClosedThriceLeavesNoStaleChildren) {
    for (int i = 0; i < 4; ++i) {
        shell.addDevice("127.0.1." + std::to_string(i + 1), "dev" + std::to_string(i));
    }
    processPending();
    MdiHost& host = shell.context->mdiHost();
    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE(round);
        runMenu("监控全部");
        // A QPointer turns null when its object is destroyed, which lets the wait below detect
        // real deletion and not just a hidden window.
        QPointer<MonitorFrame> frame = currentMonitorFrame();
        ASSERT_NE(frame, nullptr);
        // The frame's own MDI area serves as the reference for which children are alive; the
        // host's count and records are checked against it.
        const QList<QMdiSubWindow*> live = frame->client()->subWindowList();
        ASSERT_EQ(live.size(), 4);
        EXPECT_EQ(host.childCount(), 4);
        ASSERT_EQ(host.attachedWindows().size(), 4u);
        for (const MdiHost::AttachedWindow& record : host.attachedWindows()) {
            EXPECT_TRUE(live.contains(record.child.data()));
            EXPECT_EQ(record.form, record.child->widget());
        }
        frame->close();
        // Waiting for the deletion matters: the children leave with the frame, and the host's
        // records are checked right after.
        ASSERT_TRUE(test::processUntil([&] { return frame == nullptr; }));
        EXPECT_EQ(host.childCount(), 0);
        EXPECT_TRUE(host.attachedWindows().empty());
    }
}

// Workers write only the DeviceList; the view catches up on the UI thread.
TEST_F(ListCommands, WorkerChangesReachTheViewOnTheUiThread) {
    std::vector<std::thread> workers;
    for (int w = 0; w < 4; ++w) {
        // The worker number is captured by value because the loop goes on changing w while the
        // threads run.
        workers.emplace_back([this, w] {
            for (int i = 0; i < 25; ++i) {
                // One lock covers both calls, so no other thread that takes it can come between
                // the new row and its address.
                std::lock_guard<CriticalLock> guard(shell.list().lock());
                const int row = shell.list().appendRow();
                shell.list().setCellText(row, kColumnIp,
                                         "127.10." + std::to_string(w) + "." + std::to_string(i));
            }
        });
    }
    // After the joins all 4 * 25 = 100 rows are in the DeviceList; what remains is for the view to
    // catch up while events are pumped.
    for (auto& t : workers)
        t.join();
    ASSERT_TRUE(test::processUntil([&] { return view->model()->rowCount() == 100; }));
    for (int r = 0; r < 100; ++r) {
        // The threads interleave differently on each run, so row r has no fixed address. The view
        // is compared with the list, not with a constant.
        EXPECT_EQ(viewText(r, kColumnIp).toStdString(), shell.list().cellText(r, kColumnIp));
    }
    // Writes by address, as row numbers depend on how the workers interleaved. The row is looked
    // up afterwards to find the cell in the view.
    std::thread([this] {
        shell.list().setCellTextByAddress("127.10.2.7", kColumnLog, "好");
    }).join();
    const int row = shell.list().findRow(kColumnIp, "127.10.2.7");
    // The join guarantees that the list has the text, but the view gets it later through the event
    // loop, hence the polling.
    ASSERT_TRUE(
        test::processUntil([&] { return viewText(row, kColumnLog) == QStringLiteral("好"); }));
}

}  // namespace
}  // namespace vondrel
