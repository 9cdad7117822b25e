#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

#include <QSize>

#include "monitor/FrameCounters.h"
#include "monitor/LatestFrame.h"
#include "monitor/ViewLink.h"
#include "threading/StopToken.h"

namespace vondrel {

class MonitorView;

// What a MonitorView shares with its refresh worker and the on-demand decoder: the link to the
// view, the latest frame, the counters, and the little state the UI thread publishes (whether
// the view can be seen, the canvas size). Made on the UI thread by the view; workers hold it
// by shared_ptr and never touch the view except through the link.
class ViewChannel {
  public:
    ViewChannel(int slot, MonitorView* view)
        : slot_(slot), stop_(std::make_shared<StopToken>()), link_(view) {}

    int slot() const { return slot_; }
    const std::shared_ptr<StopToken>& stop() const { return stop_; }
    bool stopped() const { return stop_->requested() || StopToken::global().requested(); }

    const ViewLink& link() const { return link_; }
    LatestFrame& latest() { return latest_; }
    FrameCounters& counters() { return counters_; }
    const FrameCounters& counters() const { return counters_; }

    // Canvas size, written by the UI thread whenever the canvas changes size.
    void setCanvasSize(QSize size);
    QSize canvasSize() const;

    // Whether the view can be seen, written by the UI thread: only a view in sight decodes, and
    // one out of sight is fetched at the slow cadence.
    std::atomic<bool> visible{false};
    // The UI thread's verdict on the view's sight (setSight, after every look): it stores
    // `visible`, and a view that has just come into sight has a slow pause of its worker's end
    // now, so that a fresh frame is fetched at once. Answers whether it came into sight.
    bool setSight(bool inSight);
    // Until the UI thread's first verdict the view counts as in sight for its pauses, so that a
    // view that turns out to be in sight is not held to a slow pause it then cuts short.
    bool sightKnown() const { return sightKnown_.load(); }
    // The worker's: whether the view came into sight since it last forgot it; forgetting it is
    // done before the worker chooses its next pause, which then sees the view in sight.
    // All of it sequentially consistent with `visible`: a worker that forgets a wake-up it did
    // not see must see the view in sight.
    bool sightWakePending() const { return sightWake_.load(); }
    void forgetSightWake() { sightWake_.store(false); }

    // A view whose replies have all been bad for this long is shown as offline.
    static constexpr std::chrono::milliseconds kOfflineAfter{2000};
    // The worker's verdict on each reply: good is a JPEG frame (a still screen's unchanged one
    // too) that did not fail to decode. noteGoodReply answers whether the view was offline
    // until now, so that the worker can tell it at once.
    bool noteGoodReply();
    // When the last good reply came, or nothing before the first; read by the UI thread.
    std::optional<std::chrono::steady_clock::time_point> lastGoodReply() const;
    // Since when the view has been waiting for a good reply: the last one, or, before the
    // first, the moment the view was made, so that a phone that never sent a frame is shown
    // offline as soon as one that stopped sending would be.
    std::chrono::steady_clock::time_point goodReplyAwaitedSince() const;

    // Decodes the pending frame, if any, for the current canvas size and posts the picture to
    // the view. Called on the worker or the on-demand decoder, never on the UI thread.
    // False when the pending frame could not be decoded or, with none pending, when the kept
    // frame could not be when it last was.
    bool decodeLatest();

  private:
    const int slot_;
    std::shared_ptr<StopToken> stop_;
    ViewLink link_;
    LatestFrame latest_;
    FrameCounters counters_;
    std::atomic<bool> sightWake_{false};
    std::atomic<bool> sightKnown_{false};
    // Width in the high half, height in the low: one value, so that a decode never pairs the
    // new width with the old height.
    std::atomic<std::uint64_t> canvasSize_{0};
    // Steady-clock ticks of the last good reply; 0 before the first.
    std::atomic<std::chrono::steady_clock::rep> lastGood_{0};
    const std::chrono::steady_clock::time_point made_ = std::chrono::steady_clock::now();
};

}  // namespace vondrel
