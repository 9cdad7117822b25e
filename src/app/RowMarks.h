#pragma once

#include <QColor>
#include <QIcon>
#include <QPalette>
#include <QString>
#include "app/MarkIcons.h"
#include "control/RowOutcome.h"

namespace vondrel {

// How a row's outcome is shown beside its 操作日志 text: an icon whose shape alone tells the
// outcomes apart (a cross in a ring for a failure, a triangle with a bar for a reply without
// a message, an hourglass while pending, a ring with a bar for a cancelled request), coloured so
// that it reads on a light and on a dark palette, and a tooltip that names the reason. Answered and
// unmarked rows show nothing.
class RowMarks {
  public:
    // Empty for outcomes that carry no mark.
    QIcon icon(RowOutcome outcome, const QPalette& palette);
    static QString toolTip(RowOutcome outcome);
    // The colour of the mark, chosen against the palette's base (the list's background).
    static QColor markColor(RowOutcome outcome, const QPalette& palette);
    // The colour pending text is drawn in: the palette's own greyed text.
    static QColor pendingTextColor(const QPalette& palette);

  private:
    MarkIconCache<RowOutcome> icons_;
};

}  // namespace vondrel
