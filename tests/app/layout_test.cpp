#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSlider>
#include <QTreeView>

#include "AppTestSupport.h"
#include "app/DeviceListModel.h"
#include "app/FileChooser.h"

namespace vondrel {
namespace {

using test::Shell;

// Kinds without a caption of their own here, such as the list, the combo box and the slider, fall
// through to a null QString. Qt compares that equal to the empty string, so their rows in the
// table carry "".
QString textOf(QWidget* w) {
    if (auto* b = qobject_cast<QPushButton*>(w))
        return b->text();
    if (auto* e = qobject_cast<QLineEdit*>(w))
        return e->text();
    if (auto* l = qobject_cast<QLabel*>(w))
        return l->text();
    if (auto* g = qobject_cast<QGroupBox*>(w))
        return g->title();
    if (auto* c = qobject_cast<QCheckBox*>(w))
        return c->text();
    return QString();
}

TEST(Layout, EveryControlWhereTheFormPutsIt) {
    Shell shell;
    // Positions are relative to the parent, as QWidget::geometry() reports them. 按钮1 at (12, 65)
    // inside 分组框1 at (742, 8) therefore sits at (754, 73) in the window.
    struct Control {
        const char* name;
        const char* parent;  // "" = the window itself
        const char* kind;
        int x, y, w, h;
        const char* text;
    };
    const Control controls[] = {
        {"超级列表框1", "", "QTreeView", 8, 8, 718, 526, ""},
        {"选择框1", "", "QCheckBox", 12, 11, 15, 15, ""},
        {"分组框1", "", "QGroupBox", 742, 8, 216, 112, "设置网段"},
        {"编辑框_ip1", "分组框1", "QLineEdit", 12, 25, 44, 24, "192"},
        {"标签1", "分组框1", "QLabel", 57, 25, 16, 24, " ."},
        {"编辑框_ip2", "分组框1", "QLineEdit", 80, 25, 44, 24, "168"},
        {"标签2", "分组框1", "QLabel", 125, 25, 16, 24, " ."},
        {"编辑框_ip3", "分组框1", "QLineEdit", 148, 25, 44, 24, "100"},
        {"按钮1", "分组框1", "QPushButton", 12, 65, 72, 32, "扫描设备"},
        {"按钮2", "分组框1", "QPushButton", 112, 66, 80, 32, "清空列表"},
        {"分组框2", "", "QGroupBox", 742, 128, 216, 104, "脚本操作"},
        {"编辑框_脚本文件名", "分组框2", "QLineEdit", 16, 23, 136, 24, ""},
        {"按钮3", "分组框2", "QPushButton", 159, 24, 40, 24, "..."},
        {"按钮4", "分组框2", "QPushButton", 16, 56, 80, 32, "运行脚本"},
        {"按钮5", "分组框2", "QPushButton", 120, 56, 80, 32, "停止脚本"},
        {"分组框3", "", "QGroupBox", 742, 240, 216, 104, "文件操作"},
        {"编辑框_要发送的脚本文件名", "分组框3", "QLineEdit", 16, 24, 136, 24, ""},
        {"按钮8", "分组框3", "QPushButton", 160, 24, 40, 24, "..."},
        {"按钮7", "分组框3", "QPushButton", 120, 56, 80, 32, "发送脚本"},
        {"分组框4", "", "QGroupBox", 742, 352, 216, 136, "其他操作"},
        {"组合框_其他操作", "分组框4", "QComboBox", 16, 25, 184, 20, ""},
        {"滑块条1", "分组框4", "QSlider", 8, 54, 192, 40, ""},
        {"按钮6", "分组框4", "QPushButton", 120, 97, 80, 32, "操作设备"},
        {"标签_提示", "", "QLabel", 747, 498, 208, 24, ""},
    };
    for (const Control& c : controls) {
        auto* widget = shell.find<QWidget>(c.name);
        // Fatal, because the lines below dereference the widget.
        ASSERT_NE(widget, nullptr) << c.name;
        // The class name is compared exactly, so replacing a control with a subclass that has its
        // own Q_OBJECT fails here even though a qobject_cast would still succeed.
        EXPECT_STREQ(widget->metaObject()->className(), c.kind) << c.name;
        QWidget* parent = *c.parent ? shell.find<QWidget>(c.parent) : shell.window.get();
        EXPECT_EQ(widget->parentWidget(), parent) << c.name;
        EXPECT_EQ(widget->geometry(), QRect(c.x, c.y, c.w, c.h)) << c.name;
        EXPECT_EQ(textOf(widget), QString::fromUtf8(c.text)) << c.name;
        // Qt reports a widget visible only when its ancestors are shown too, so this also needs
        // the Shell to have shown the window.
        EXPECT_TRUE(widget->isVisible()) << c.name;
    }
    EXPECT_EQ(shell.window->windowTitle(), QStringLiteral("Vondrel局域网控制中心 5.0"));
    // The window grows by the line below the form's controls, and by nothing else.
    EXPECT_EQ(shell.window->frameGeometry(), QRect(50, 50, 978, 570));

    // The tick-all box lies over the list's header, above it.
    auto* tickAll = shell.find<QCheckBox>("选择框1");
    auto* list = shell.find<QTreeView>("超级列表框1");
    EXPECT_FALSE(tickAll->isChecked());
    EXPECT_TRUE(list->geometry().contains(tickAll->geometry()));
    // Qt stacks sibling widgets in child order, the later one on top. Were the box created before
    // the list, the list would cover it and take its clicks.
    EXPECT_GT(shell.window->children().indexOf(tickAll), shell.window->children().indexOf(list));
    // The box starts 11 - 8 = 3 pixels below the list's top edge, which must still be within the
    // header.
    EXPECT_LT(tickAll->y() - list->y(), list->header()->height());

    // The file dialogs are present but nothing to see.
    for (const char* name : {"通用对话框1", "通用对话框2"}) {
        auto* chooser = shell.window->findChild<FileChooser*>(QString::fromUtf8(name));
        ASSERT_NE(chooser, nullptr) << name;
        // A plain QObject has no geometry or visibility, so the choosers can't go in the table
        // above.
        EXPECT_FALSE(chooser->isWidgetType());
    }
    EXPECT_EQ(shell.window->findChild<FileChooser*>(QStringLiteral("通用对话框1"))->parent(),
              shell.find<QGroupBox>("分组框2"));
}

TEST(Layout, ListColumnsFontSliderComboAndMenu) {
    Shell shell;
    auto* list = shell.find<QTreeView>("超级列表框1");
    const char* titles[] = {"", "设备IP", "设备名", "设备状态", "操作日志"};
    const int widths[] = {40, 180, 110, 160, 200};
    ASSERT_EQ(list->model()->columnCount(), 5);
    for (int c = 0; c < 5; ++c) {
        EXPECT_EQ(list->model()->headerData(c, Qt::Horizontal).toString(),
                  QString::fromUtf8(titles[c]));
        EXPECT_EQ(list->header()->sectionSize(c), widths[c]) << c;
    }
    EXPECT_EQ(list->model()->rowCount(), 0);
    EXPECT_EQ(list->selectionMode(), QAbstractItemView::ExtendedSelection);
    EXPECT_FALSE(list->isSortingEnabled());

    const QFont font = list->font();
    EXPECT_EQ(font.pixelSize(), 16);
    EXPECT_EQ(font.family(), QStringLiteral("新宋体"));
    if (!QFontDatabase::hasFamily(QStringLiteral("新宋体"))) {
        // Drawn with an installed CJK font standing in for it.
        const QStringList cjk = QFontDatabase::families(QFontDatabase::SimplifiedChinese);
        if (!cjk.isEmpty()) {
            EXPECT_TRUE(cjk.contains(QFontInfo(font).family()))
                << QFontInfo(font).family().toStdString();
        }
    }

    auto* slider = shell.find<QSlider>("滑块条1");
    EXPECT_EQ(slider->orientation(), Qt::Horizontal);
    EXPECT_EQ(slider->minimum(), 1);
    EXPECT_EQ(slider->maximum(), 10);
    EXPECT_EQ(slider->value(), 1);
    EXPECT_EQ(slider->pageStep(), 5);
    EXPECT_EQ(slider->singleStep(), 1);
    EXPECT_EQ(slider->tickInterval(), 1);
    EXPECT_EQ(slider->tickPosition(), QSlider::TicksBothSides);
    EXPECT_EQ(shell.window->sliderPosition(), 1);
    slider->setValue(7);
    EXPECT_EQ(shell.window->sliderPosition(), 7);

    auto* combo = shell.find<QComboBox>("组合框_其他操作");
    const char* items[] = {
        "重启设备(Norvik3.0)", "重启设备(Vondrel)", "注销设备", "锁定屏幕", "解锁屏幕",
        "设置屏幕亮度",        "设置偏好设置"};
    ASSERT_EQ(combo->count(), 7);
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(combo->itemText(i), QString::fromUtf8(items[i]));

    QMenu* menu = shell.window->findChild<QMenu*>(QStringLiteral("菜单"));
    ASSERT_NE(menu, nullptr);
    QStringList commands;
    for (QAction* a : menu->actions())
        commands << a->text();
    EXPECT_EQ(commands, (QStringList{"选中", "取消", "监控", "监控全部", "选中失败", "选中异常",
                                     "自动巡检"}));
    // The watch is off until the operator switches it on.
    EXPECT_TRUE(menu->actions().last()->isCheckable());
    EXPECT_FALSE(menu->actions().last()->isChecked());

    // Start-up state of the process-wide values once the window exists.
    EXPECT_EQ(shell.context->refreshIntervalMs.load(), 150);
    EXPECT_EQ(shell.context->slotTable().monitorCount, 0);
    EXPECT_TRUE(shell.context->monitorSelection().empty());
    EXPECT_EQ(shell.find<QLabel>("标签_提示")->text(), QString());
}

}  // namespace
}  // namespace vondrel
