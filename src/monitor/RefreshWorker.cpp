#include "monitor/RefreshWorker.h"

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "control/DeviceProtocol.h"
#include "monitor/MonitorSlotTable.h"
#include "monitor/MonitorView.h"
#include "monitor/PicturePool.h"
#include "monitor/ViewChannel.h"
#include "net/ReplyBudget.h"
#include "threading/Clock.h"
#include "threading/HeapPolicy.h"
#include "threading/StopToken.h"
#include "threading/ThreadPriority.h"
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

// The caption a worker last posted to its view; a cycle posts again only when it changed, since
// rewriting the same text every cycle would only cost UI-thread time.
class PostedCaption {
  public:
    void update(const ViewChannel& channel, const MonitorSlotTable::Slot& slot) {
        if (posted_ && shown_.size() == slot.name.size() + 2 + slot.ip.size() &&
            shown_.compare(0, slot.name.size(), slot.name) == 0 &&
            shown_.compare(slot.name.size() + 2, std::string::npos, slot.ip) == 0) {
            return;
        }
        shown_ = slot.name + "--" + slot.ip;
        posted_ = true;
        channel.link().post([caption = shown_](MonitorView& view) { view.setCaption(caption); });
    }

  private:
    std::string shown_;
    bool posted_ = false;
};

// Where a worker's replies come from: the view's own live-frame fetch, set up once, unless the
// setup brings a fetch of its own. The reply lands in `reply`, whose buffer is reused; true when
// it equalled `reference` (which the live fetch compares as it arrives) and so is not there.
class ReplySource {
  public:
    ReplySource(const ViewChannel& channel, MonitorFetch fetch)
        : injected_(std::move(fetch)), live_(channel.stop()) {}

    bool fetch(const std::string& address, const ViewChannel& channel, Bytes& reply,
               const Bytes* reference) {
        if (!isDeviceAddress(address)) {
            reply.clear();
        } else if (injected_) {
            reply = injected_(address, channel.stop());
        } else {
            return live_.fetch(address, reply, reference).sameAsReference;
        }
        return false;
    }

  private:
    MonitorFetch injected_;
    LiveFrameFetch live_;
};

// The reply buffer a worker keeps between frames counts in the fleet-wide budget like any other
// reply; one the budget cannot hold is let go. While a fetch runs, the fetch counts it.
class KeptBuffer {
  public:
    Bytes& forFetch() {
        hold_.release();
        return bytes_;
    }
    void keep() {
        hold_.release();
        if (!hold_.growTo(bytes_.capacity())) {
            Bytes().swap(bytes_);
        }
    }

  private:
    Bytes bytes_;
    net::BudgetHold hold_;
};

// The pause after a frame, until the next cycle may start; the view's stop and the process-wide
// one both end it early. A view that comes into sight during the slow pause of a view out of
// sight ends that pause at once: the phone's next frame is on the screen a fetch and a decode
// later.
class FramePause {
  public:
    explicit FramePause(Clock* clock) : clock_(clock != nullptr ? *clock : Clock::system()) {}

    void wait(ViewChannel& channel, const std::atomic<int>& refreshIntervalMs) {
        const std::chrono::milliseconds interval(refreshIntervalMs.load(std::memory_order_relaxed));
        // Forgotten before the view's sight is read: a view that comes into sight after the read
        // ends the slow pause; one that came before it gets the short pause anyway.
        channel.forgetSightWake();
        const bool inSight = channel.visible.load() || !channel.sightKnown();
        const std::chrono::milliseconds pause = refreshPauseFor(inSight, interval);
        const Clock::TimePoint start = clock_.now();
        if (inSight) {
            waitUntil(channel, start, pause, nullptr);
        } else {
            waitUntil(channel, start, pause, [&channel] { return channel.sightWakePending(); });
        }
    }

  private:
    // `woken`, when given, ends the wait early too.
    void waitUntil(ViewChannel& channel, Clock::TimePoint start, std::chrono::milliseconds pause,
                   const std::function<bool()>& woken) {
        const std::chrono::microseconds slack = refreshPauseSlack(pause);
        if (slack != slackAllowed_) {
            allowLateWakeups(slack);
            slackAllowed_ = slack;
        }
        const Clock::TimePoint end = refreshPauseEnd(start + pause, slack);
        if (woken) {
            channel.stop()->waitUntil(end, clock_, woken);
        } else {
            channel.stop()->waitUntil(end, clock_);
        }
    }

    Clock& clock_;
    std::chrono::microseconds slackAllowed_{0};
};

// A reply equal to the frame the view keeps, seen as it arrived: the picture on screen stays,
// unless the view is in sight and its frame waits to be decoded again (for a new canvas size).
// In sight, it is as good as the kept frame's decode was.
bool showUnchangedFrame(ViewChannel& channel) {
    channel.counters().unchanged.fetch_add(1, std::memory_order_relaxed);
    return !channel.visible.load(std::memory_order_acquire) || channel.decodeLatest();
}

void runWorker(const std::shared_ptr<ViewChannel>& channel, const RefreshWorkerSetup& setup) {
    // A view's next frame can wait a moment; the operator's clicks and repaints cannot.
    putThreadInBackground();
    // The control centre's own handling compares each reply with the kept frame as it arrives;
    // a handler brought by the setup gets every reply whole.
    const bool ownHandling = !setup.handleReply;
    const ReplyHandler handle =
        ownHandling ? ReplyHandler(offerAndDecodeInSight) : setup.handleReply;
    PostedCaption caption;
    ReplySource source(*channel, setup.fetch);
    KeptBuffer buffer;
    FramePause pause(setup.clock);
    while (!channel->stopped()) {
        const MonitorSlotTable::Slot slot = setup.slotTable.slot(channel->slot());
        caption.update(*channel, slot);
        Bytes& reply = buffer.forFetch();
        std::shared_ptr<const Bytes> kept = ownHandling ? channel->latest().kept() : nullptr;
        const bool same = source.fetch(slot.ip, *channel, reply, kept.get());
        const std::size_t size = same ? kept->size() : reply.size();
        if (setup.frameTap && !channel->stopped()) {
            if (same) {
                setup.frameTap(slot.ip, *kept);
            } else if (looksLikeJpeg(reply)) {
                setup.frameTap(slot.ip, reply);
            }
        }
        kept.reset();  // a frame no one else holds hands its buffer back when it is replaced
        if (channel->stopped()) {
            break;
        }
        if (size > 0) {
            channel->counters().fetched.fetch_add(1, std::memory_order_relaxed);
            channel->counters().bytes.fetch_add(size, std::memory_order_relaxed);
        }
        const bool good = same ? showUnchangedFrame(*channel) : handle(*channel, reply);
        buffer.keep();
        if (channel->stopped()) {
            break;
        }
        if (good && channel->noteGoodReply()) {
            // Back from offline (or the first frame): shown now, not at the view's next look.
            channel->link().post([](MonitorView& view) { view.updateLiveness(); });
        }
        pause.wait(*channel, setup.refreshIntervalMs);
    }
    // The kept frame is not needed once the view stops; its bytes go back now, not when the
    // last holder of the channel lets go.
    channel->latest().release();
}

}  // namespace

bool looksLikeJpeg(const Bytes& bytes) {
    return bytes.size() >= 4 && bytes[0] == 0xFF && bytes[1] == 0xD8;
}

bool offerAndDecodeInSight(ViewChannel& channel, Bytes& reply) {
    bool good = looksLikeJpeg(reply);
    // A still screen ends here: same bytes, same picture, nothing to do.
    if (good && channel.latest().offer(reply) == LatestFrame::Offer::unchanged) {
        channel.counters().unchanged.fetch_add(1, std::memory_order_relaxed);
    }
    if (channel.visible.load(std::memory_order_acquire)) {
        good = channel.decodeLatest() && good;
    }
    return good;
}

std::chrono::milliseconds refreshPauseFor(bool inSight, std::chrono::milliseconds interval) {
    const std::chrono::milliseconds pause = std::max(interval, std::chrono::milliseconds(0));
    return inSight ? pause : std::max(pause, kOutOfSightPause);
}

std::chrono::microseconds refreshPauseSlack(std::chrono::milliseconds pause) {
    // A 150 ms pause may end 4.7 ms late: a view loses 3 % of its frame rate at most, and the
    // wake-ups of a hundred views, which would otherwise come one by one, bunch together.
    // Longer pauses gain nothing from more.
    constexpr std::chrono::microseconds kMostSlack = std::chrono::milliseconds(20);
    return std::min(std::chrono::duration_cast<std::chrono::microseconds>(pause) / 32, kMostSlack);
}

// Views opened one after another keep the phases they opened at, and the timer slack alone does
// not gather them: an idle core then wakes for nearly every view's pause on its own, never stops
// its tick, and the same frames cost up to half as much CPU again (measured on a virtual machine,
// where each wake-up of an idle core is dear). Pauses therefore end on a grid that every view
// shares, its step the pause's slack, so that the views whose pauses end within one step wake
// together; the slack then lets the system gather neighbouring steps as well.
Clock::TimePoint refreshPauseEnd(Clock::TimePoint due, std::chrono::microseconds step) {
    const auto grid = std::chrono::duration_cast<Clock::Duration>(step);
    if (grid <= Clock::Duration::zero()) {
        return due;
    }
    const Clock::Duration since = due.time_since_epoch();
    return Clock::TimePoint(((since + grid - Clock::Duration(1)) / grid) * grid);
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
    std::thread([counted, channel = std::move(channel), setup = std::move(setup)] {
        runWorker(channel, setup);
    }).detach();
}

}  // namespace vondrel
