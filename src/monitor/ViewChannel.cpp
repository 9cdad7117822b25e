#include "monitor/ViewChannel.h"

#include "monitor/FrameImage.h"
#include "monitor/MonitorView.h"

namespace vondrel {

namespace {

std::uint64_t packedSize(QSize size) {
    return static_cast<std::uint64_t>(static_cast<std::uint32_t>(size.width())) << 32 |
           static_cast<std::uint32_t>(size.height());
}

QSize unpackedSize(std::uint64_t packed) {
    return {static_cast<int>(static_cast<std::uint32_t>(packed >> 32)),
            static_cast<int>(static_cast<std::uint32_t>(packed))};
}

}  // namespace

void ViewChannel::setCanvasSize(QSize size) {
    const QSize before =
        unpackedSize(canvasSize_.exchange(packedSize(size), std::memory_order_relaxed));
    if (before != size && before.isValid()) {
        // The picture on screen was made for the old size; a still screen must be redone.
        latest_.markPending();
    }
}

QSize ViewChannel::canvasSize() const {
    return unpackedSize(canvasSize_.load(std::memory_order_relaxed));
}

bool ViewChannel::setSight(bool inSight) {
    const bool was = visible.exchange(inSight);
    sightKnown_.store(true);
    if (!inSight || was) {
        return false;
    }
    sightWake_.store(true);
    stop_->wake();
    return true;
}

bool ViewChannel::noteGoodReply() {
    const auto now = std::chrono::steady_clock::now();
    const auto before = lastGood_.exchange(now.time_since_epoch().count());
    const std::chrono::steady_clock::time_point then{std::chrono::steady_clock::duration(before)};
    return before == 0 || now - then >= kOfflineAfter;
}

std::optional<std::chrono::steady_clock::time_point> ViewChannel::lastGoodReply() const {
    const auto ticks = lastGood_.load();
    if (ticks == 0)
        return std::nullopt;
    return std::chrono::steady_clock::time_point{std::chrono::steady_clock::duration(ticks)};
}

std::chrono::steady_clock::time_point ViewChannel::goodReplyAwaitedSince() const {
    return lastGoodReply().value_or(made_);
}

bool ViewChannel::decodeLatest() {
    LatestFrame::Claim frame = latest_.claim();
    if (frame.bytes == nullptr) {
        // Nothing new (a still screen): the kept frame's own verdict stands, so a frame that
        // cannot be decoded stays bad however often it comes again.
        return !frame.undecodable;
    }
    QImage picture = decodeFrameImage(*frame.bytes, canvasSize());
    if (picture.isNull()) {
        latest_.markUndecodable(frame.sequence);
        return false;
    }
    if (stopped()) {
        return true;
    }
    counters_.decoded.fetch_add(1, std::memory_order_relaxed);
    link_.post([picture = std::move(picture), sequence = frame.sequence](MonitorView& view) {
        view.showFrame(picture, sequence);
    });
    return true;
}

}  // namespace vondrel
