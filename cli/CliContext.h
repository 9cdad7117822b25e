#pragma once

#include "control/OperatorPanel.h"
#include "fleet/FleetModel.h"
#include "threading/SystemTools.h"
#include "threading/ThreadLauncher.h"

namespace vondrel {

// The objects one run of the tool works with: its threads, its waits, the status lines on
// standard error and the fleet it learns of (its own model, under a lock of its own). No
// device list: the tool keeps no rows.
struct CliContext {
    ThreadLauncher& launcher;
    SystemTools& tools;
    OperatorPanel& panel;
    FleetModel& fleet;
};

}  // namespace vondrel
