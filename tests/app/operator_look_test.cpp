#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QMainWindow>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>
#include <QTemporaryDir>
#include <QTranslator>
#include <QTreeView>
#include <string>
#include <vector>

#include "AppTestSupport.h"
#include "app/Application.h"
#include "app/FileChooser.h"
#include "monitor/MdiHost.h"
#include "monitor/MonitorFrame.h"

namespace vondrel {
namespace {

using test::processPending;

// The start-up look, applied once to the test executable's application as start-up does.
QApplication& lookedApplication() {
    // The initialiser of a static local runs on the first call only. A later test expects exactly
    // one translator under the application, a count that applying the look again could upset.
    static const bool applied = [] {
        applyOperatorLook(test::application());
        return true;
    }();
    (void)applied;
    return test::application();
}

// QIcon has no equality operator, so icons are compared as pictures. One requested size and one
// pixel format keep differences in storage from counting as differences in the image.
QImage iconImage(const QIcon& icon) {
    return icon.pixmap(QSize(32, 32)).toImage().convertToFormat(QImage::Format_ARGB32);
}

// Not null, ours, and not the logo Qt draws for a window without an icon.
void expectOurIcon(const QWidget& widget, const char* what) {
    // For a widget with no icon of its own Qt falls back to an inherited or application-wide one,
    // so this checks what the window ends up with, not where it was set.
    const QIcon icon = widget.windowIcon();
    // A failed ASSERT leaves only this helper; the calling test carries on with its next line.
    ASSERT_FALSE(icon.isNull()) << what;
    EXPECT_EQ(iconImage(icon), iconImage(applicationIcon())) << what;
    // The equality above would also hold if applicationIcon() itself gave Qt's default picture, so
    // that case is ruled out separately.
    const QIcon qtDefault = widget.style()->standardIcon(QStyle::SP_TitleBarMenuButton);
    EXPECT_NE(iconImage(icon), iconImage(qtDefault)) << what;
}

// Keeps the menu's order and drops separators. Hidden or disabled actions are still listed, so an
// exact comparison also fails on those.
std::vector<std::string> visibleEntries(QMenu& menu) {
    std::vector<std::string> out;
    for (QAction* action : menu.actions()) {
        if (!action->isSeparator())
            out.push_back(action->text().toStdString());
    }
    return out;
}

TEST(OperatorLook, QtsOwnTextsAreChineseAndOursStayAsTheyAre) {
    lookedApplication();
    QMessageBox box;
    box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel | QMessageBox::Yes |
                           QMessageBox::No | QMessageBox::Close);
    const std::vector<std::pair<QMessageBox::StandardButton, const char*>> buttons = {
        {QMessageBox::Ok, "确定"},   {QMessageBox::Cancel, "取消"}, {QMessageBox::Yes, "是(&Y)"},
        {QMessageBox::No, "否(&N)"}, {QMessageBox::Close, "关闭"},
    };
    for (const auto& [which, text] : buttons) {
        ASSERT_NE(box.button(which), nullptr);
        EXPECT_EQ(box.button(which)->text().toStdString(), text);
    }

    QFileDialog dialog;
    FileChooser::configure(dialog);
    auto* dialogButtons = dialog.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
    ASSERT_NE(dialogButtons, nullptr);
    ASSERT_NE(dialogButtons->button(QDialogButtonBox::Open), nullptr);
    EXPECT_EQ(dialogButtons->button(QDialogButtonBox::Open)->text().toStdString(), "打开(&O)");
    EXPECT_EQ(dialogButtons->button(QDialogButtonBox::Cancel)->text().toStdString(), "取消");
    auto* nameLabel = dialog.findChild<QLabel*>(QStringLiteral("fileNameLabel"));
    ASSERT_NE(nameLabel, nullptr);
    EXPECT_EQ(nameLabel->text().toStdString(), "文件名称(&N)：");

    // The system's own texts are not run through Qt's translations.
    test::Shell shell;
    EXPECT_EQ(shell.window->windowTitle(), QStringLiteral("Vondrel局域网控制中心 5.0"));
    std::vector<std::string> menu;
    for (QAction* action : shell.window->popupMenu().actions())
        menu.push_back(action->text().toStdString());
    EXPECT_EQ(menu, (std::vector<std::string>{"选中", "取消", "监控", "监控全部", "选中失败",
                                              "选中异常", "自动巡检"}));
}

TEST(OperatorLook, MissingTranslationsLeaveQtsTextsAsTheyWere) {
    QApplication& application = lookedApplication();
    // A new box for each call asks for the button text afresh, so the two readings reflect the
    // translators installed at that moment.
    const auto okText = [] {
        QMessageBox box;
        box.setStandardButtons(QMessageBox::Ok);
        return box.button(QMessageBox::Ok)->text();
    };
    const QString before = okText();
    QTemporaryDir empty;
    // The directory holds no translation files, so loading must fail and be reported as false.
    EXPECT_FALSE(installQtChinese(application, empty.path()));
    EXPECT_EQ(okText(), before);
    // The one translator comes from the look itself. A failed attempt must not leave a second one
    // parented to the application.
    EXPECT_EQ(application.findChildren<QTranslator*>().size(), 1) << "only the one loaded";
}

TEST(OperatorLook, ChildSystemMenuOffersOnlyTheChildStylesCommandsInChinese) {
    lookedApplication();
    QMainWindow frame;
    frame.resize(800, 600);
    frame.show();
    MdiHost host;
    ASSERT_TRUE(host.createFrame(&frame, {.windowMenuPosition = -1}));
    QMdiSubWindow* child = host.createChild(std::string("子窗口"), 0, 0);
    ASSERT_NE(child, nullptr);
    processPending();
    QMenu* menu = child->systemMenu();
    ASSERT_NE(menu, nullptr);
    // The exact list also rejects extras such as the "Stay on Top" entry of Qt's stock sub-window
    // menu.
    EXPECT_EQ(visibleEntries(*menu),
              (std::vector<std::string>{"恢复(&R)", "移动(&M)", "大小(&S)", "最小化(&N)",
                                        "最大化(&X)", "关闭(&C)"}));
    // "Stay on Top" is checkable in Qt's stock menu, so this would catch it under a translated
    // text too.
    for (QAction* action : menu->actions())
        EXPECT_FALSE(action->isCheckable()) << action->text().toStdString();
    host.destroy();
}

TEST(OperatorLook, EveryWindowAndMonitorChildShowsOurIcon) {
    lookedApplication();
    test::Shell shell;
    expectOurIcon(*shell.window, "main window");

    // Nothing answers on these loopback addresses; the views only need to exist.
    shell.addDevice("127.0.0.2", "甲");
    shell.addDevice("127.0.0.3", "乙");
    processPending();
    // The entry is found by its text. If no entry matches, nothing is triggered and the check for
    // a monitor frame below fails.
    for (QAction* action : shell.window->popupMenu().actions()) {
        if (action->text() == QStringLiteral("监控全部"))
            action->trigger();
    }
    processPending();
    MonitorFrame* frame = currentMonitorFrame();
    ASSERT_NE(frame, nullptr);
    expectOurIcon(*frame, "monitor frame");
    const std::vector<QMdiSubWindow*> children = frame->children();
    // One child for each of the two devices added above.
    ASSERT_EQ(children.size(), 2u);
    for (QMdiSubWindow* child : children) {
        ASSERT_NE(child, nullptr);
        expectOurIcon(*child, "monitor child");
        ASSERT_NE(child->systemMenu(), nullptr);
        for (QAction* action : child->systemMenu()->actions())
            EXPECT_FALSE(action->isCheckable())
                << "monitor child offers " << action->text().toStdString();
    }
    // Closed while the shell and its devices still exist; the events that follow are handled
    // before the shell goes.
    closeMonitorFrame();
    processPending();
}

// HOME (and the XDG config that could name another desktop) pointed elsewhere for one test.
class TemporaryHome {
  public:
    // The old values are read in the initialiser list, before the body overwrites them, and dir_
    // is declared first, so the folder exists by then.
    TemporaryHome() : oldHome_(qgetenv("HOME")), oldConfig_(qgetenv("XDG_CONFIG_HOME")) {
        qputenv("HOME", dir_.path().toLocal8Bit());
        // Without this variable the configuration is looked for under HOME, which is now the empty
        // temporary folder.
        qunsetenv("XDG_CONFIG_HOME");
    }
    // Runs before dir_ is destroyed, so HOME no longer names the folder when it is deleted.
    // qgetenv gives an empty array for an unset variable, hence the unset in that case.
    ~TemporaryHome() {
        qputenv("HOME", oldHome_);
        if (oldConfig_.isEmpty())
            qunsetenv("XDG_CONFIG_HOME");
        else
            qputenv("XDG_CONFIG_HOME", oldConfig_);
    }
    QString path() const { return dir_.path(); }

  private:
    QTemporaryDir dir_;
    QByteArray oldHome_;
    QByteArray oldConfig_;
};

TEST(OperatorLook, ChooserStartsOnTheDesktopOrElseTheHomeFolder) {
    lookedApplication();
    TemporaryHome home;
    const QString homeFolder = QDir(home.path()).absolutePath();
    // This dialog is configured and gone before the Desktop folder is made, so its result can only
    // be the fallback.
    const QString dialogFolderWithoutDesktop = [] {
        QFileDialog dialog;
        FileChooser::configure(dialog);
        return QDir(dialog.directory()).absolutePath();
    }();
    // The chooser's folder ends in a separator while absolutePath() has none: for a home of /tmp/x
    // the two expectations are "/tmp/x/" and "/tmp/x".
    EXPECT_EQ(FileChooser::initialFolder(), homeFolder + QDir::separator());
    EXPECT_EQ(dialogFolderWithoutDesktop, homeFolder) << "not the working directory";

    ASSERT_TRUE(QDir(homeFolder).mkdir(QStringLiteral("Desktop")));
    const QString desktop = homeFolder + QStringLiteral("/Desktop");
    EXPECT_EQ(FileChooser::initialFolder(), desktop + QDir::separator());
    // A second dialog is needed because the start folder is set when configure() runs, and the
    // folder has appeared since the first one.
    QFileDialog dialog;
    FileChooser::configure(dialog);
    EXPECT_EQ(QDir(dialog.directory()).absolutePath(), desktop);
}

}  // namespace
}  // namespace vondrel
