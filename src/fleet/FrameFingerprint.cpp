#include "fleet/FrameFingerprint.h"

#include <turbojpeg.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>

namespace vondrel {

namespace {

constexpr int kMaxSide = 8192;

struct HandleCloser {
    void operator()(void* handle) const { tjDestroy(handle); }
};
using Handle = std::unique_ptr<void, HandleCloser>;

// One decompressor per thread, made once: the watch fingerprints a frame per phone per period.
tjhandle threadDecompressor() {
    thread_local Handle handle(tjInitDecompress());
    return handle.get();
}

}  // namespace

std::optional<FrameFingerprint> fingerprintJpeg(const std::uint8_t* data, std::size_t size,
                                                const FingerprintCompare& compare) {
    tjhandle handle = threadDecompressor();
    if (handle == nullptr || data == nullptr || size == 0 || size > 0xffffffffu)
        return std::nullopt;
    int width = 0;
    int height = 0;
    int subsampling = 0;
    int colourspace = 0;
    if (tjDecompressHeader3(handle, data, static_cast<unsigned long>(size), &width, &height,
                            &subsampling, &colourspace) != 0 ||
        width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide)
        return std::nullopt;
    const tjscalingfactor eighth{1, 8};
    const int scaledWidth = TJSCALED(width, eighth);
    const int scaledHeight = TJSCALED(height, eighth);
    std::vector<std::uint8_t> whole(static_cast<std::size_t>(scaledWidth) * scaledHeight);
    // A warning (a truncated frame) is as bad as an error: the picture is partly made up.
    if (tjDecompress2(handle, data, static_cast<unsigned long>(size), whole.data(), scaledWidth,
                      scaledWidth, scaledHeight, TJPF_GRAY,
                      TJFLAG_FASTDCT | TJFLAG_STOPONWARNING) != 0)
        return std::nullopt;
    const int skipped = std::clamp(
        static_cast<int>(std::ceil(scaledHeight * std::clamp(compare.statusBarShare, 0.0, 0.9))), 0,
        scaledHeight - 1);
    // Kept at half that again, each pixel the mean of a 2 x 2 block: a watch holds one per
    // phone whose script runs, and a tile's mean difference hardly moves.
    const int rows = scaledHeight - skipped;
    FrameFingerprint print;
    print.width = std::max(1, scaledWidth / 2);
    print.height = std::max(1, rows / 2);
    print.grey.resize(static_cast<std::size_t>(print.width) * print.height);
    for (int y = 0; y < print.height; ++y) {
        const std::uint8_t* top =
            whole.data() +
            static_cast<std::size_t>(skipped + std::min(2 * y, rows - 1)) * scaledWidth;
        const std::uint8_t* bottom =
            whole.data() +
            static_cast<std::size_t>(skipped + std::min(2 * y + 1, rows - 1)) * scaledWidth;
        for (int x = 0; x < print.width; ++x) {
            const int left = std::min(2 * x, scaledWidth - 1);
            const int right = std::min(2 * x + 1, scaledWidth - 1);
            print.grey[static_cast<std::size_t>(y) * print.width + x] = static_cast<std::uint8_t>(
                (top[left] + top[right] + bottom[left] + bottom[right] + 2) / 4);
        }
    }
    return print;
}

double largestTileDifference(const FrameFingerprint& a, const FrameFingerprint& b,
                             const FingerprintCompare& compare) {
    if (a.width != b.width || a.height != b.height || a.grey.size() != b.grey.size() ||
        a.width <= 0 || a.height <= 0)
        return 255.0;
    const int columns = std::clamp(compare.tileColumns, 1, a.width);
    const int rows = std::clamp(compare.tileRows, 1, a.height);
    double largest = 0;
    for (int tileY = 0; tileY < rows; ++tileY) {
        const int y0 = a.height * tileY / rows;
        const int y1 = a.height * (tileY + 1) / rows;
        for (int tileX = 0; tileX < columns; ++tileX) {
            const int x0 = a.width * tileX / columns;
            const int x1 = a.width * (tileX + 1) / columns;
            long sum = 0;
            for (int y = y0; y < y1; ++y) {
                const std::size_t row = static_cast<std::size_t>(y) * a.width;
                for (int x = x0; x < x1; ++x)
                    sum += std::abs(int(a.grey[row + x]) - int(b.grey[row + x]));
            }
            const long pixels = static_cast<long>(y1 - y0) * (x1 - x0);
            if (pixels > 0)
                largest = std::max(largest, static_cast<double>(sum) / pixels);
        }
    }
    return largest;
}

bool screenChanged(const FrameFingerprint& before, const FrameFingerprint& after,
                   const FingerprintCompare& compare) {
    return largestTileDifference(before, after, compare) > compare.tileThreshold;
}

}  // namespace vondrel
