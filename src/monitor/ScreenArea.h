#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

class QScreen;

namespace vondrel {

// A window's outer geometry of `design` at `place`, kept within `available` (a screen's
// available area): no larger than it, moved inside it. An invalid area changes nothing.
QRect fittedToArea(QSize design, QPoint place, const QRect& available);

// How far a view showing `shown` must scroll so that `at` is in it: the whole of `at` where it
// fits, its top-left corner first where it does not.
QPoint scrollToShow(const QRect& shown, const QRect& at);

// The area a window has to fit in on `screen`: its available geometry, or none (an invalid
// rectangle) where no display stands behind it. The offscreen platform without a screen
// description makes up an 800 x 600 screen that no one looks at; a window there keeps the
// size it was designed for, as it does on any display large enough.
QRect availableArea(const QScreen* screen);

}  // namespace vondrel
