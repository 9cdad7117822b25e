/*
 * Turns one screen description into encoded images: JPEG requests walk a ring that is filled once,
 * while each PNG request renders and encodes afresh.
 */
#include "sim/FrameRing.h"

#include "sim/ImageEncoder.h"

namespace vondrel::sim {

FrameRing::FrameRing(ScreenSpec spec, int frameCount, int quality)
    : spec_(std::move(spec)), frameCount_(frameCount), quality_(quality) {}

ScreenSpec FrameRing::specFor(std::uint64_t counter) const {
    ScreenSpec spec = spec_;
    // With 4 frames, counter 10 gives index 2, the same frame that jpeg(10) picks from the ring.
    spec.frameIndex = int(counter % std::uint64_t(frameCount_));
    spec.frameCount = frameCount_;
    return spec;
}

void FrameRing::prepare() {
    std::call_once(once_, [this] {
        frames_.reserve(frameCount_);
        for (int i = 0; i < frameCount_; ++i) {
            frames_.push_back(std::make_shared<const std::string>(
                encodeJpeg(renderScreen(specFor(std::uint64_t(i))), quality_)));
        }
    });
}

std::shared_ptr<const std::string> FrameRing::jpeg(std::uint64_t counter) {
    // Callers racing here wait in call_once, so frames_ is full and unchanging when read.
    prepare();
    return frames_[counter % frames_.size()];
}

std::string FrameRing::png(std::uint64_t counter) const {
    return encodePng(renderScreen(specFor(counter)));
}

}  // namespace vondrel::sim
