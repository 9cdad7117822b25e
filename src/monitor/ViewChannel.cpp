#include "monitor/ViewChannel.h"

#include <condition_variable>

#include "monitor/FrameImage.h"
#include "monitor/MonitorView.h"

namespace vondrel {

void ViewChannel::attachView(MonitorView* view) {
    std::lock_guard<std::mutex> guard(viewMutex_);
    view_ = view;
}

void ViewChannel::detachView() {
    std::lock_guard<std::mutex> guard(viewMutex_);
    view_ = nullptr;
}

void ViewChannel::post(std::function<void(MonitorView*)> call) {
    std::lock_guard<std::mutex> guard(viewMutex_);
    if (view_ == nullptr) {
        return;
    }
    MonitorView* view = view_;
    QMetaObject::invokeMethod(
        view, [view, call = std::move(call)] { call(view); }, Qt::QueuedConnection);
}

void ViewChannel::postAndWait(std::function<void(MonitorView*)> call) {
    struct Done {
        std::mutex mutex;
        std::condition_variable changed;
        bool done = false;
    };
    auto done = std::make_shared<Done>();
    post([done, call = std::move(call)](MonitorView* view) {
        call(view);
        {
            std::lock_guard<std::mutex> guard(done->mutex);
            done->done = true;
        }
        done->changed.notify_all();
    });
    std::unique_lock<std::mutex> guard(done->mutex);
    while (!done->done && !stopped()) {
        done->changed.wait_for(guard, std::chrono::milliseconds(20));
    }
}

void ViewChannel::setCanvasSize(QSize size) {
    canvasWidth_.store(size.width(), std::memory_order_relaxed);
    canvasHeight_.store(size.height(), std::memory_order_relaxed);
}

QSize ViewChannel::canvasSize() const {
    return {canvasWidth_.load(std::memory_order_relaxed),
            canvasHeight_.load(std::memory_order_relaxed)};
}

void ViewChannel::storeFrame(std::shared_ptr<const Bytes> bytes) {
    std::lock_guard<std::mutex> guard(frameMutex_);
    latest_.bytes = std::move(bytes);
    ++latest_.sequence;
}

ViewChannel::Frame ViewChannel::claimUndecoded() {
    std::lock_guard<std::mutex> guard(frameMutex_);
    if (latest_.bytes == nullptr || latest_.sequence == claimedSequence_) {
        return {};
    }
    claimedSequence_ = latest_.sequence;
    return latest_;
}

bool ViewChannel::hasUndecoded() const {
    std::lock_guard<std::mutex> guard(frameMutex_);
    return latest_.bytes != nullptr && latest_.sequence != claimedSequence_;
}

void ViewChannel::decodeLatest() {
    Frame frame = claimUndecoded();
    if (frame.bytes == nullptr) {
        return;
    }
    QImage picture = decodeFrameImage(*frame.bytes, canvasSize());
    if (picture.isNull() || stopped()) {
        return;
    }
    decodedFrames.fetch_add(1, std::memory_order_relaxed);
    const std::uint64_t sequence = frame.sequence;
    post([picture = std::move(picture), sequence](MonitorView* view) {
        view->showFrame(picture, sequence);
    });
}

}  // namespace vondrel
