#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vondrel::bench {

// The plainest decode libjpeg allows, the yardstick the product's decoder is set against: a
// fresh decompress object for every frame, the DCT scale the product would choose for the
// canvas, whole BGRX rows into `out`, no stretch. False when the bytes are not a JPEG frame it
// could decode.
bool plainDecode(const std::uint8_t* data, std::size_t size, int canvasWidth, int canvasHeight,
                 std::vector<std::uint8_t>& out);
// The same at a given DCT scale (numerator of 8).
bool plainDecodeAtScale(const std::uint8_t* data, std::size_t size, int numerator,
                        std::vector<std::uint8_t>& out);

}  // namespace vondrel::bench
