#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace vondrel {

// Decodes one JPEG screen frame straight into a canvas-sized XRGB buffer (0xffRRGGBB per pixel,
// the layout of QImage::Format_RGB32), stretched without keeping the aspect ratio by nearest
// sampling. It never trusts the bytes: errors and warnings (a truncated file) both answer false,
// sides above kMaxSide are refused before anything is allocated, and a progressive file may
// carry at most kMaxScans scans. The DCT does the coarse downscale, at the cheapest scale that
// serves (jpegScaleNumeratorFor), so a 750 x 1334 frame for a 278 x 512 canvas decodes at 1/2.
// On false the buffer may hold partial rows and must be discarded.
struct JpegDecodeLimits {
    static constexpr int kMaxSide = 8192;
    static constexpr int kMaxScans = 64;
};

// The decoder as an object one thread keeps from frame to frame, so that the libjpeg set-up,
// the row buffers and the stretch tables are made once rather than for every frame. Not
// thread-safe: one per thread.
class JpegFrameDecoder {
  public:
    JpegFrameDecoder();
    ~JpegFrameDecoder();
    JpegFrameDecoder(const JpegFrameDecoder&) = delete;
    JpegFrameDecoder& operator=(const JpegFrameDecoder&) = delete;

    bool decode(const std::uint8_t* data, std::size_t size, int canvasWidth, int canvasHeight,
                std::uint32_t* pixels, std::size_t strideBytes);

  private:
    struct State;
    std::unique_ptr<State> state_;
};

// Decodes with the calling thread's own JpegFrameDecoder. Thread-safe.
bool decodeJpegToCanvas(const std::uint8_t* data, std::size_t size, int canvasWidth,
                        int canvasHeight, std::uint32_t* pixels, std::size_t strideBytes);

// How much of a canvas side 2/8 may leave to the stretch, in percent of that side.
inline constexpr int kJpegNearlyCoversPercent = 94;

// The DCT scale numerator (denominator 8) chosen for a picture of the given size: of 1/8, 2/8,
// 4/8 and 8/8 (the scales libjpeg-turbo decodes fast), the smallest that covers the canvas, or
// 2/8 when it covers at least kJpegNearlyCoversPercent of each side. Exposed for tests and the
// benchmarks.
int jpegScaleNumeratorFor(int width, int height, int canvasWidth, int canvasHeight);

}  // namespace vondrel
