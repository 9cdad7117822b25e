#include "monitor/ViewGrid.h"

#include <algorithm>

namespace vondrel {

QSize ViewGrid::pitch(ViewSize size) {
    switch (size) {
        case ViewSize::half:
            return {146, 269};
        case ViewSize::third:
            return {97, 179};
        case ViewSize::full:
            break;
    }
    return {291, 538};
}

QSize ViewGrid::childSize(ViewSize size) {
    return pitch(size) - QSize(1, 0);
}

int ViewGrid::columns(ViewSize size, int areaWidth) {
    if (size == ViewSize::full)
        return kColumns;
    return std::max(kColumns, areaWidth / pitch(size).width());
}

QPoint ViewGrid::position(int slot, ViewSize size, int columns) {
    const QSize step = pitch(size);
    const int index = slot - 1;
    const int across = std::max(1, columns);
    return {step.width() * (index % across), step.height() * (index / across)};
}

}  // namespace vondrel
