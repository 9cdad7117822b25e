#include "monitor/ScreenArea.h"

#include <QGuiApplication>
#include <QScreen>
#include <algorithm>

namespace vondrel {

QRect fittedToArea(QSize design, QPoint place, const QRect& available) {
    if (!available.isValid())
        return QRect(place, design);
    const QSize size = design.boundedTo(available.size());
    int x = std::min(place.x(), available.right() + 1 - size.width());
    int y = std::min(place.y(), available.bottom() + 1 - size.height());
    x = std::max(x, available.left());
    y = std::max(y, available.top());
    return QRect(QPoint(x, y), size);
}

QPoint scrollToShow(const QRect& shown, const QRect& at) {
    int dx = at.right() > shown.right() ? at.right() - shown.right() : 0;
    if (at.left() - dx < shown.left())
        dx = at.left() - shown.left();
    int dy = at.bottom() > shown.bottom() ? at.bottom() - shown.bottom() : 0;
    if (at.top() - dy < shown.top())
        dy = at.top() - shown.top();
    return QPoint(dx, dy);
}

QRect availableArea(const QScreen* screen) {
    if (screen == nullptr)
        return QRect();
    if (QGuiApplication::platformName() == QLatin1String("offscreen") &&
        !qEnvironmentVariable("QT_QPA_PLATFORM").contains(QLatin1String("configfile")))
        return QRect();
    return screen->availableGeometry();
}

}  // namespace vondrel
