#include "monitor/RefreshWorker.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "control/DeviceProtocol.h"
#include "monitor/MonitorSlotTable.h"
#include "monitor/MonitorView.h"
#include "monitor/PicturePool.h"
#include "monitor/ViewChannel.h"
#include "threading/HeapPolicy.h"
#include "threading/TimerSlack.h"

namespace vondrel {
namespace {

// Never destroyed: workers are detached, and the last of them may still be leaving its scope
// while the process runs its exit handlers.
std::mutex& threadsMutex() {
    static auto* mutex = new std::mutex;
    return *mutex;
}
std::condition_variable& threadsChanged() {
    static auto* changed = new std::condition_variable;
    return *changed;
}
int& threadsAlive() {
    static int alive = 0;
    return alive;
}

bool looksLikeJpeg(const Bytes& bytes) {
    return bytes.size() >= 4 && bytes[0] == 0xFF && bytes[1] == 0xD8;
}

void runWorker(std::shared_ptr<ViewChannel> channel, RefreshWorkerSetup setup) {
    const MonitorFetch fetch =
        setup.fetch ? setup.fetch
                    : MonitorFetch([](const std::string& address, std::shared_ptr<StopToken> stop) {
                          return sendDeviceRequest(address, DeviceRequest::liveFrame, std::nullopt,
                                                   std::move(stop));
                      });
    FrameCounters& counters = channel->counters();
    LatestFrame& latest = channel->latest();
    const LatestFrame::Compare compare = setup.decodeMode == MonitorDecodeMode::Everything
                                             ? LatestFrame::Compare::storeAlways
                                             : LatestFrame::Compare::skipEqual;
    std::string shownCaption;
    bool captionPosted = false;
    std::chrono::microseconds slackAllowed{0};
    while (!channel->stopped()) {
        const MonitorSlotTable::Slot slot = setup.slotTable.slot(channel->slot());
        std::string caption = slot.name + "--" + slot.ip;
        if (!captionPosted || caption != shownCaption) {
            // Rewriting the same text every cycle would only cost UI-thread time.
            shownCaption = caption;
            captionPosted = true;
            channel->link().post(
                [caption = std::move(caption)](MonitorView& view) { view.setCaption(caption); });
        }
        Bytes reply = isDeviceAddress(slot.ip) ? fetch(slot.ip, channel->stop()) : Bytes{};
        if (channel->stopped()) {
            break;
        }
        if (!reply.empty()) {
            counters.fetched.fetch_add(1, std::memory_order_relaxed);
        }
        bool good = looksLikeJpeg(reply);
        switch (setup.decodeMode) {
            case MonitorDecodeMode::OnDemand:
            case MonitorDecodeMode::Everything:
                if (good) {
                    // A still screen ends here: same bytes, same picture, nothing to do.
                    if (latest.offer(std::make_shared<const Bytes>(std::move(reply)), compare) ==
                        LatestFrame::Offer::unchanged) {
                        counters.unchanged.fetch_add(1, std::memory_order_relaxed);
                    }
                }
                if (setup.decodeMode == MonitorDecodeMode::Everything ||
                    channel->visible.load(std::memory_order_acquire)) {
                    good = channel->decodeLatest() && good;
                }
                break;
            case MonitorDecodeMode::NaiveUiThread:
                // Drawing waits for the UI thread, as a window system that carries a worker's
                // drawing to the window would; without that the queue would grow without bound.
                if (!reply.empty()) {
                    channel->link().postAndWait(
                        [bytes = std::make_shared<const Bytes>(std::move(reply))](
                            MonitorView& view) { view.showReply(*bytes); },
                        [&channel] { return channel->stopped(); });
                }
                break;
        }
        if (channel->stopped()) {
            break;
        }
        if (good && channel->noteGoodReply()) {
            // Back from offline (or the first frame): shown now, not at the view's next look.
            channel->link().post([](MonitorView& view) { view.updateLiveness(); });
        }
        const std::chrono::milliseconds pause(
            std::max(0, setup.refreshIntervalMs.load(std::memory_order_relaxed)));
        const std::chrono::microseconds slack = refreshPauseSlack(pause);
        if (slack != slackAllowed) {
            allowLateWakeups(slack);
            slackAllowed = slack;
        }
        // One wait for the whole pause; the view's stop and the process-wide one both end it.
        channel->stop()->waitFor(pause);
    }
    // The kept frame is not needed once the view stops; its bytes go back now, not when the
    // last holder of the channel lets go.
    latest.release();
}

}  // namespace

std::chrono::microseconds refreshPauseSlack(std::chrono::milliseconds pause) {
    // A 150 ms pause may end 4.7 ms late: a view loses 3 % of its frame rate at most, and the
    // wake-ups of a hundred views, which would otherwise come one by one, bunch together.
    // Longer pauses gain nothing from more.
    constexpr std::chrono::microseconds kMostSlack = std::chrono::milliseconds(20);
    return std::min(std::chrono::duration_cast<std::chrono::microseconds>(pause) / 32, kMostSlack);
}

MonitorThreadScope::MonitorThreadScope() {
    std::lock_guard<std::mutex> guard(threadsMutex());
    ++threadsAlive();
}

MonitorThreadScope::~MonitorThreadScope() {
    bool last = false;
    {
        std::lock_guard<std::mutex> guard(threadsMutex());
        last = --threadsAlive() == 0;
        // Under the lock, so that a waiter that sees the count reach 0 and lets the process end
        // cannot do so while this thread is still inside the notification.
        threadsChanged().notify_all();
    }
    if (last) {
        // The frames' reply buffers are gone by now; give the heap they used back, with the
        // picture buffers kept for them.
        PicturePool::shared().clear();
        returnFreeHeap();
    }
}

int liveMonitorThreads() {
    std::lock_guard<std::mutex> guard(threadsMutex());
    return threadsAlive();
}

bool waitForMonitorThreads(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> guard(threadsMutex());
    return threadsChanged().wait_for(guard, timeout, [] { return threadsAlive() == 0; });
}

void startRefreshWorker(std::shared_ptr<ViewChannel> channel, RefreshWorkerSetup setup) {
    // Counted before the thread exists, so a waiter never sees a started worker as gone.
    auto counted = std::make_shared<MonitorThreadScope>();
    std::thread([counted, channel = std::move(channel), setup = std::move(setup)]() mutable {
        runWorker(std::move(channel), std::move(setup));
    }).detach();
}

}  // namespace vondrel
