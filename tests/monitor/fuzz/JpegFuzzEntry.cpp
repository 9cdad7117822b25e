#include <cstddef>
#include <cstdint>
#include <vector>

#include "monitor/JpegFrameDecoder.h"

// Decodes the input for the monitor's canvas and for a tiny one (so the up-scaling path runs
// too); a crash, hang or sanitizer report is the only failure.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static std::vector<std::uint32_t> canvas(278 * 512);
    vondrel::decodeJpegToCanvas(data, size, 278, 512, canvas.data(), 278 * 4);
    std::uint32_t tiny[3 * 5];
    vondrel::decodeJpegToCanvas(data, size, 3, 5, tiny, 3 * 4);
    return 0;
}
