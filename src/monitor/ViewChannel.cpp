#include "monitor/ViewChannel.h"

#include "monitor/FrameImage.h"
#include "monitor/MonitorView.h"

namespace vondrel {

void ViewChannel::setCanvasSize(QSize size) {
    const QSize before = canvasSize();
    canvasWidth_.store(size.width(), std::memory_order_relaxed);
    canvasHeight_.store(size.height(), std::memory_order_relaxed);
    if (before != size && before.isValid()) {
        // The picture on screen was made for the old size; a still screen must be redone.
        latest_.markPending();
    }
}

QSize ViewChannel::canvasSize() const {
    return {canvasWidth_.load(std::memory_order_relaxed),
            canvasHeight_.load(std::memory_order_relaxed)};
}

void ViewChannel::decodeLatest() {
    LatestFrame::Claim frame = latest_.claim();
    if (frame.bytes == nullptr) {
        return;
    }
    QImage picture = decodeFrameImage(*frame.bytes, canvasSize());
    if (picture.isNull() || stopped()) {
        return;
    }
    counters_.decoded.fetch_add(1, std::memory_order_relaxed);
    link_.post([picture = std::move(picture), sequence = frame.sequence](MonitorView& view) {
        view.showFrame(picture, sequence);
    });
}

}  // namespace vondrel
