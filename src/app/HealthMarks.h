#pragma once

#include <QColor>
#include <QIcon>
#include <QPalette>
#include <QString>
#include "app/MarkIcons.h"
#include "control/RowHealth.h"

namespace vondrel {

// How a phone's health is shown beside its 设备状态 text, in the manner of the 操作日志 marks:
// an icon whose shape alone tells the states apart (a slashed ring for offline, a square for a
// stopped script, a pause sign for a still screen, a dashed ring for a missing phone),
// coloured to read on a light and on a dark palette, and a tooltip that says how long. Online
// and unknown rows show nothing.
class HealthMarks {
  public:
    // Empty for states that carry no mark.
    QIcon icon(RowHealthState state, const QPalette& palette);
    // "离线 3 分钟", "脚本已停止", "画面静止 7 分钟", "失踪"; empty for no mark. Durations are
    // counted from the state's `since` to `now`: seconds under a minute, minutes under an
    // hour, then hours and minutes.
    static QString toolTip(const RowHealth& health, Clock::TimePoint now);
    static QColor markColor(RowHealthState state, const QPalette& palette);

  private:
    MarkIconCache<RowHealthState> icons_;
};

}  // namespace vondrel
