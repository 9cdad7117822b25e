#pragma once

class QWidget;

namespace vondrel {

// Makes `label` a separator to screen readers: nothing to announce (no name, marked invisible to
// them), however it is drawn, so the " ." between the subnet's octets is not read aloud.
void exposeAsSeparator(QWidget* label);

}  // namespace vondrel
