#pragma once

#include <QString>
#include <vector>

#include "control/DeviceList.h"

namespace vondrel {

// What Ctrl+C on the device list puts on the clipboard: a header line, then one line per row of
// `which` (indices into `rows`, in that order): 设备IP, 设备名, 设备状态, 操作日志, the outcome
// of the row's last command and its reason, tab-separated, each line ending in a newline. A
// failed row pastes as failed, not as a good row without a message. Empty when `which` is.
QString copiedRowsText(const std::vector<DeviceList::Row>& rows, const std::vector<int>& which);

// The outcome's word in the copied text ("成功", "失败", ...); empty for a row never commanded.
QString outcomeWord(RowOutcome outcome);

}  // namespace vondrel
