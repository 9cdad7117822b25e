#pragma once

#include <QStringList>
#include <chrono>
#include <optional>

#include "app/MainWindow.h"

namespace vondrel {

// The command line: `--subnet A.B.C` pre-fills the three octet boxes, nothing else.
// Answers nothing (after saying why on stderr) for a command line it does not understand.
std::optional<MainWindowOptions> parseCommandLine(const QStringList& arguments);

// How long shutdown waits for running work to obey the stop before the process ends anyway.
inline constexpr std::chrono::milliseconds kShutdownGrace{1500};

// The process: start-up, the main window's message loop, shutdown. Answers the exit status.
int runApplication(int argc, char** argv);

}  // namespace vondrel
