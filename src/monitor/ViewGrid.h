#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

namespace vondrel {

// The monitor's three view sizes: the design's own grid pitch (291 x 538, six columns), half of
// it and a third of it. The smaller ones take as many columns as the area's width holds (at
// least six), so a third shows 108 phones on one 1920 x 1080 screen.
enum class ViewSize { full, half, third };

struct ViewGrid {
    static constexpr int kColumns = 6;

    // The distance between neighbouring views' corners.
    static QSize pitch(ViewSize size);
    // An MDI child's outer size: one pixel narrower than the pitch, as the design's 290 of 291.
    static QSize childSize(ViewSize size);
    // Columns for an area `areaWidth` wide.
    static int columns(ViewSize size, int areaWidth);
    // Where slot `slot` (1-based) goes.
    static QPoint position(int slot, ViewSize size, int columns);
};

}  // namespace vondrel
