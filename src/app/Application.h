#pragma once

#include <QIcon>
#include <QStringList>
#include <chrono>
#include <optional>

#include "app/MainWindow.h"

class QApplication;
class QCoreApplication;

namespace vondrel {

// The command line: `--subnet A.B.C` pre-fills the three octet boxes, nothing else.
// Answers nothing (after saying why on stderr) for a command line it does not understand.
std::optional<MainWindowOptions> parseCommandLine(const QStringList& arguments);

// What `vondrel-center --help` prints: the usage line and the options.
const char* helpText();

// Loads Qt's Simplified Chinese texts (buttons, dialogs, MDI menus, tooltips) into `application`
// whatever the system locale; our own texts are Chinese already and untouched by it. `folder`
// is where the translations lie (empty: Qt's own translations folder). False when they are not
// there: the program then runs with Qt's defaults.
bool installQtChinese(QCoreApplication& application, const QString& folder = QString());

// The program's own icon at every size it ships (16 to 256 px).
QIcon applicationIcon();

// What every window of the process looks like before the first one is made: Qt's texts in
// Chinese and the program's icon as the default window icon.
void applyOperatorLook(QApplication& application);

// How long shutdown waits for running work to obey the stop before the process ends anyway.
inline constexpr std::chrono::milliseconds kShutdownGrace{1500};

// The process: start-up, the main window's message loop, shutdown. Answers the exit status.
int runApplication(int argc, char** argv);

}  // namespace vondrel
