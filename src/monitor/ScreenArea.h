#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

namespace vondrel {

// A window's outer geometry of `design` at `place`, kept within `available` (a screen's
// available area): no larger than it, moved inside it. An invalid area changes nothing.
QRect fittedToArea(QSize design, QPoint place, const QRect& available);

}  // namespace vondrel
