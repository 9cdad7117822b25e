#pragma once

#include <string>

#include "control/CommandContext.h"

namespace vondrel {

// The button handlers' entry points: each starts its driver on a detached thread and returns.
void startStopScripts(CommandContext& context);                                // 按钮5
void startRunScripts(CommandContext& context, const std::string& scriptPath);  // 按钮4
void startDeviceOperation(CommandContext& context, int comboIndex);            // 按钮6
void startUpload(CommandContext& context, const std::string& filePath);        // 按钮7

}  // namespace vondrel
