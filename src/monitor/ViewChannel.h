#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include <QMetaObject>
#include <QSize>

#include "net/Bytes.h"
#include "threading/StopToken.h"

namespace vondrel {

class MonitorView;

// What a MonitorView shares with its refresh worker and the on-demand decoder. Workers never
// touch the view; they post to it through post(), which holds the link's lock, and the view
// cuts the link in its destructor under the same lock, so a post either reaches a live view
// (Qt drops queued calls to an object deleted before delivery) or is not made at all.
class ViewChannel {
  public:
    explicit ViewChannel(int slot) : slot_(slot), stop_(std::make_shared<StopToken>()) {}

    int slot() const { return slot_; }
    const std::shared_ptr<StopToken>& stop() const { return stop_; }
    bool stopped() const { return stop_->requested() || StopToken::global().requested(); }

    void attachView(MonitorView* view);
    void detachView();
    // Runs `call` on the UI thread with the view, if the view still exists then.
    void post(std::function<void(MonitorView*)> call);
    // Like post, then waits until the UI thread has run it (or the channel is stopped, which
    // also covers a view destroyed before the call was delivered).
    void postAndWait(std::function<void(MonitorView*)> call);

    // Canvas size, written by the UI thread whenever the canvas changes size.
    void setCanvasSize(QSize size);
    QSize canvasSize() const;

    std::atomic<bool> visible{false};

    // The latest fetched reply and whether it has been handed to a decoder yet.
    struct Frame {
        std::shared_ptr<const Bytes> bytes;
        std::uint64_t sequence = 0;
    };
    void storeFrame(std::shared_ptr<const Bytes> bytes);
    // The latest frame if no decoder took it yet (marking it taken), else an empty Frame.
    Frame claimUndecoded();
    bool hasUndecoded() const;
    // Decodes the undecoded frame, if any, for the current canvas size and posts the picture to
    // the view. Called on the worker or the on-demand decoder, never on the UI thread.
    void decodeLatest();

    // Counters for the benchmark and tests.
    std::atomic<std::uint64_t> fetchedFrames{0};
    std::atomic<std::uint64_t> decodedFrames{0};
    std::atomic<std::uint64_t> drawnFrames{0};

  private:
    const int slot_;
    std::shared_ptr<StopToken> stop_;
    std::mutex viewMutex_;
    MonitorView* view_ = nullptr;
    std::atomic<int> canvasWidth_{0};
    std::atomic<int> canvasHeight_{0};
    mutable std::mutex frameMutex_;
    Frame latest_;
    std::uint64_t claimedSequence_ = 0;
};

}  // namespace vondrel
