#pragma once

#include <cstdint>
#include <functional>

#include "net/Bytes.h"

namespace vondrel::test {

// Encodes a width x height picture whose pixel (x, y) is colour(x, y) (0xRRGGBB) as a
// baseline JPEG.
Bytes encodeTestJpeg(int width, int height, const std::function<std::uint32_t(int, int)>& colour,
                     int quality = 90);
// A grey picture as a progressive JPEG cut into `scans` scans (at least 2, at most 127).
Bytes encodeProgressiveGrey(int width, int height, int scans);

}  // namespace vondrel::test
