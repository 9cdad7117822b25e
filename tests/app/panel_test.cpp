/*
 * Exercises the operator panel, the script choosers and the command line, mostly through a real
 * main window whose widgets are found by object name. Panel calls are made from a worker thread,
 * and the test then runs the event loop until their effect shows. Choosers get their answers in
 * advance, so a click on their button completes without an operator, while the real file dialog is
 * configured and inspected on its own. The command line is parsed directly, and its octets are
 * then handed to a window as options.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <thread>

#include "AppTestSupport.h"
#include "app/Application.h"
#include "app/FileChooser.h"

namespace vondrel {
namespace {

using test::processPending;
using test::processUntil;

TEST(OperatorPanel, CallsFromAWorkerReachTheWidgetsOnTheUiThread) {
    test::Shell shell;
    std::vector<std::pair<QString, QString>> shown;
    // Messages are collected here in place of a box; a modal box would hold the test until
    // somebody answered it.
    shell.window->recordMessagesInstead(
        [&](const QString& text, const QString& caption) { shown.emplace_back(text, caption); });
    auto* scan = shell.find<QPushButton>("按钮1");
    auto* status = shell.find<QLabel>("标签_提示");

    OperatorPanel& panel = *shell.window;
    // This thread sits in join() and handles no events meanwhile, so the three calls must return
    // without waiting for the UI thread. A blocking hand-over would deadlock here.
    std::thread([&panel] {
        panel.setScanEnabled(false);
        panel.setStatusText("正在扫描：127.0.100.7");
        panel.showInformation("请先选择脚本文件", "信息：");
    }).join();
    // The message is the last of the three calls, so its arrival is taken as the sign that the two
    // before it have been carried out.
    ASSERT_TRUE(processUntil([&] { return !shown.empty(); }));
    EXPECT_FALSE(scan->isEnabled());
    EXPECT_EQ(status->text(), QStringLiteral("正在扫描：127.0.100.7"));
    EXPECT_EQ(shown.front().first, QStringLiteral("请先选择脚本文件"));
    EXPECT_EQ(shown.front().second, QStringLiteral("信息："));

    std::thread([&panel] { panel.setScanEnabled(true); }).join();
    ASSERT_TRUE(processUntil([&] { return scan->isEnabled(); }));

    // The slider's position is readable from any thread.
    shell.find<QWidget>("滑块条1")->setProperty("value", 4);
    int seen = 0;
    // No events run during this join either, so the getter has to answer without help from the UI
    // thread. The start value 0 differs from the expected 4, so a read that never happened would
    // fail.
    std::thread([&] { seen = panel.sliderPosition(); }).join();
    EXPECT_EQ(seen, 4);
}

TEST(FileChoosers, ChosenPathFillsTheBoxAndCancelLeavesIt) {
    test::Shell shell;
    struct Pair {
        const char* button;
        const char* chooser;
        const char* edit;
    };
    for (const Pair& p : {Pair{"按钮3", "通用对话框1", "编辑框_脚本文件名"},
                          Pair{"按钮8", "通用对话框2", "编辑框_要发送的脚本文件名"}}) {
        auto* chooser = shell.window->findChild<FileChooser*>(QString::fromUtf8(p.chooser));
        auto* edit = shell.find<QLineEdit>(p.edit);
        auto* button = shell.find<QPushButton>(p.button);
        // Old text, fully selected, gives both later checks something to detect: the path must
        // replace it and no selection may remain.
        edit->setText(QStringLiteral("old.lua"));
        edit->selectAll();

        // The answer has to be in place before the click. mouseClick delivers its events directly,
        // so the box can be read on the next line.
        chooser->answerNext(QStringLiteral("/home/op/脚本/跑图.lua"));
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_EQ(edit->text(), QStringLiteral("/home/op/脚本/跑图.lua")) << p.button;
        EXPECT_FALSE(edit->hasSelectedText()) << p.button;

        chooser->answerNext(std::nullopt);  // the operator cancels
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_EQ(edit->text(), QStringLiteral("/home/op/脚本/跑图.lua")) << p.button;
        // One question was answered with a path and one cancelled; a cancelled question counts
        // too. Each pair has its own chooser, so the count starts afresh in the second round.
        EXPECT_EQ(chooser->timesAsked(), 2) << p.button;
    }
}

TEST(FileChoosers, DialogStartsOnTheDesktopWithTheOneScriptFilter) {
    test::application();
    const QString folder = FileChooser::initialFolder();
    QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    // The empty test comes first because QDir takes an empty path as the current directory, which
    // exists.
    if (desktop.isEmpty() || !QDir(desktop).exists())
        desktop = QDir::homePath();
    EXPECT_EQ(folder, QDir::toNativeSeparators(desktop) + QDir::separator());

    QFileDialog dialog;
    FileChooser::configure(dialog);
    EXPECT_EQ(dialog.acceptMode(), QFileDialog::AcceptOpen);
    EXPECT_EQ(dialog.fileMode(), QFileDialog::ExistingFile);
    EXPECT_EQ(dialog.nameFilters().size(), 1);
    auto* types = dialog.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
    ASSERT_NE(types, nullptr);
    ASSERT_EQ(types->count(), 1);
    // Qt reads patterns from ASCII brackets, and these are full-width, so the label alone does not
    // prove what is filtered. The listing below checks that.
    EXPECT_EQ(types->itemText(0), QStringLiteral("lua,vdl文件（*.lua;*.vdl）"));
    if (QDir(desktop).exists()) {
        EXPECT_EQ(QDir(dialog.directory()).absolutePath(), QDir(desktop).absolutePath());
    }

    // What the filter lets through: the two script kinds only.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // "d.lua.bak" contains .lua without ending in it, so it tells a match on the ending from a
    // match anywhere in the name.
    for (const char* name : {"a.lua", "b.vdl", "c.txt", "d.lua.bak"}) {
        QFile file(dir.filePath(QString::fromUtf8(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // Replaces the start folder that configure() chose, so the listing depends only on the four
    // files just made.
    dialog.setDirectory(dir.path());
    dialog.show();
    auto* files = dialog.findChild<QListView*>(QStringLiteral("listView"));
    ASSERT_NE(files, nullptr);
    // The root index is fetched on each call because it can change while the folder loads. Hidden
    // rows are skipped, and sorting makes the result independent of the view's order.
    auto names = [&] {
        QStringList out;
        const QModelIndex root = files->rootIndex();
        for (int r = 0; r < files->model()->rowCount(root); ++r) {
            const QModelIndex index = files->model()->index(r, 0, root);
            if (!files->isRowHidden(r))
                out << index.data().toString();
        }
        out.sort();
        return out;
    };
    // Qt's file system model gathers entries in the background, so the listing fills in only while
    // events run.
    EXPECT_TRUE(processUntil([&] { return names().size() >= 2; }));
    // Two names already satisfy the wait; another round of events gives an unwanted third one the
    // chance to appear before the exact comparison.
    processPending();
    EXPECT_EQ(names(), (QStringList{"a.lua", "b.vdl"}));
    dialog.reject();
}

TEST(CommandLine, SubnetOnlyPrefillsTheOctetBoxes) {
    // The first element is the program name, as in argv. With no option the octets default to 192,
    // 168 and 100.
    auto parsed = parseCommandLine({"vondrel-center"});
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->ip1, QStringLiteral("192"));
    EXPECT_EQ(parsed->ip2, QStringLiteral("168"));
    EXPECT_EQ(parsed->ip3, QStringLiteral("100"));

    // Both spellings must split into 127, 0 and 0. All three differ from the defaults, so an
    // option that was accepted but ignored would fail.
    for (const QStringList& args : {QStringList{"vondrel-center", "--subnet", "127.0.0"},
                                    QStringList{"vondrel-center", "--subnet=127.0.0"}}) {
        parsed = parseCommandLine(args);
        ASSERT_TRUE(parsed) << args.join(' ').toStdString();
        EXPECT_EQ(parsed->ip1, QStringLiteral("127"));
        EXPECT_EQ(parsed->ip2, QStringLiteral("0"));
        EXPECT_EQ(parsed->ip3, QStringLiteral("0"));
    }
    // Refused in turn: four octets where three are expected, an option without its value, and an
    // unknown option.
    EXPECT_FALSE(parseCommandLine({"vondrel-center", "--subnet", "127.0.0.1"}));
    EXPECT_FALSE(parseCommandLine({"vondrel-center", "--subnet"}));
    EXPECT_FALSE(parseCommandLine({"vondrel-center", "--verbose"}));

    MainWindowOptions options;
    options.ip1 = "127";
    options.ip2 = "0";
    options.ip3 = "0";
    test::Shell shell(options);
    EXPECT_EQ(shell.find<QLineEdit>("编辑框_ip1")->text(), QStringLiteral("127"));
    EXPECT_EQ(shell.find<QLineEdit>("编辑框_ip3")->text(), QStringLiteral("0"));
}

}  // namespace
}  // namespace vondrel
