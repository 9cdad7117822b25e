#pragma once

#include "control/DeviceList.h"
#include "control/OperatorPanel.h"
#include "threading/SystemTools.h"
#include "threading/ThreadLauncher.h"

namespace vondrel {

class BatchBoard;

// The process-wide objects a command's detached driver uses. Each scan and each batch creates
// its own ThreadPool, so operations never share posts or counts.
struct CommandContext {
    ThreadLauncher& launcher;
    SystemTools& tools;
    DeviceList& list;
    OperatorPanel& panel;
    // Where batches show their progress and hear a cancel; none: they run untracked.
    BatchBoard* board = nullptr;
};

}  // namespace vondrel
