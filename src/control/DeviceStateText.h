#pragma once

#include <string_view>

namespace vondrel {

// The 设备状态 text of a phone: what the scan and the watch write into the device list, and
// what the command line's tab-separated scan lines carry, so both read alike.
inline constexpr const char* kStateScriptRunning = "正在运行脚本";
inline constexpr const char* kStateNoScript = "未运行脚本";

inline const char* deviceStateText(bool scriptRunning) {
    return scriptRunning ? kStateScriptRunning : kStateNoScript;
}

// Whether a 设备状态 text says a script runs (a listed row is then all that is known of it).
inline bool stateSaysScriptRuns(std::string_view text) {
    return text == kStateScriptRunning;
}

}  // namespace vondrel
