#include "monitor/FrameImage.h"

#include "monitor/JpegFrameDecoder.h"
#include "monitor/PicturePool.h"

namespace vondrel {

QImage decodeFrameImage(const Bytes& bytes, QSize canvas, DecodeGate& gate) {
    if (bytes.empty() || canvas.isEmpty()) {
        return {};
    }
    QImage image = PicturePool::shared().take(canvas);
    if (image.isNull()) {
        return {};
    }
    const DecodeGate::Pass pass(gate);
    if (!decodeJpegToCanvas(bytes.data(), bytes.size(), canvas.width(), canvas.height(),
                            reinterpret_cast<std::uint32_t*>(image.bits()),
                            static_cast<std::size_t>(image.bytesPerLine()))) {
        return {};
    }
    return image;
}

}  // namespace vondrel
