#pragma once

#include <string>

#include "sim/PixelFont.h"

namespace vondrel::sim {

// Encoders for the two snapshot formats. Both answer the file's bytes; both throw
// std::runtime_error when the library fails.
std::string encodeJpeg(const RgbImage& image, int quality);
std::string encodePng(const RgbImage& image);

}  // namespace vondrel::sim
