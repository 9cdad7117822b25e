#pragma once

#include <string>

namespace vondrel {

// The brightness level for a slider position (1 to 10): position / 10 as a 32-bit float.
float brightnessLevel(int sliderPosition);

// The level with at most six significant digits and no trailing zeros: 0.1, 0.2, ... 0.9, 1.
// Independent of the process locale.
std::string brightnessLevelText(float level);

// The set-brightness body: "{\"level\":1}" with its "1" replaced by the level text.
std::string brightnessBody(float level);

}  // namespace vondrel
