#pragma once

class QWidget;

namespace vondrel {

// Makes a top-level window known to screen readers as a frame carrying its title, as a main
// window is, rather than as an anonymous client area.
void exposeAsAccessibleFrame(QWidget* window);

}  // namespace vondrel
