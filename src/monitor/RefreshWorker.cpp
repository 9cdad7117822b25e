#include "monitor/RefreshWorker.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "control/DeviceProtocol.h"
#include "monitor/MonitorSlotTable.h"
#include "monitor/MonitorView.h"
#include "monitor/ViewChannel.h"
#include "net/WebFetch.h"

namespace vondrel {
namespace {

std::mutex& threadsMutex() {
    static std::mutex mutex;
    return mutex;
}
std::condition_variable& threadsChanged() {
    static std::condition_variable changed;
    return changed;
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
                    : MonitorFetch([](const std::string& url, std::shared_ptr<StopToken> stop) {
                          return webFetch(url, std::move(stop));
                      });
    std::string shownCaption;
    bool captionPosted = false;
    // The reply of this cycle, kept until the next one replaces it.
    std::shared_ptr<const Bytes> reply;
    while (!channel->stopped()) {
        const MonitorSlotTable::Slot slot = setup.slotTable.slot(channel->slot());
        std::string caption = slot.name + "--" + slot.ip;
        if (!captionPosted || caption != shownCaption) {
            // Rewriting the same text every cycle would only cost UI-thread time.
            shownCaption = caption;
            captionPosted = true;
            channel->post(
                [caption = std::move(caption)](MonitorView* view) { view->setCaption(caption); });
        }
        reply = std::make_shared<const Bytes>(
            isDeviceAddress(slot.ip)
                ? fetch(requestUrl(slot.ip, DeviceRequest::liveFrame), channel->stop())
                : Bytes{});
        if (channel->stopped()) {
            break;
        }
        if (!reply->empty()) {
            channel->fetchedFrames.fetch_add(1, std::memory_order_relaxed);
        }
        switch (setup.decodeMode) {
            case MonitorDecodeMode::OnDemand:
            case MonitorDecodeMode::Everything:
                if (looksLikeJpeg(*reply)) {
                    channel->storeFrame(reply);
                }
                if (setup.decodeMode == MonitorDecodeMode::Everything ||
                    channel->visible.load(std::memory_order_acquire)) {
                    channel->decodeLatest();
                }
                break;
            case MonitorDecodeMode::NaiveUiThread:
                // Drawing waits for the UI thread, as a window system that carries a worker's
                // drawing to the window would; without that the queue would grow without bound.
                if (!reply->empty()) {
                    channel->postAndWait(
                        [bytes = reply](MonitorView* view) { view->showReply(*bytes); });
                }
                break;
        }
        if (channel->stopped()) {
            break;
        }
        // The pause ends early only for a stop: the view's own, or (checked in slices, since
        // nothing wakes this token for it) the process-wide one.
        const auto resume = std::chrono::steady_clock::now() +
                            std::chrono::milliseconds(std::max(
                                0, setup.refreshIntervalMs.load(std::memory_order_relaxed)));
        while (!channel->stopped()) {
            const auto now = std::chrono::steady_clock::now();
            if (now >= resume) {
                break;
            }
            channel->stop()->waitFor(std::min<std::chrono::milliseconds>(
                std::chrono::duration_cast<std::chrono::milliseconds>(resume - now) +
                    std::chrono::milliseconds(1),
                std::chrono::milliseconds(50)));
        }
    }
}

}  // namespace

MonitorThreadScope::MonitorThreadScope() {
    std::lock_guard<std::mutex> guard(threadsMutex());
    ++threadsAlive();
}

MonitorThreadScope::~MonitorThreadScope() {
    {
        std::lock_guard<std::mutex> guard(threadsMutex());
        --threadsAlive();
    }
    threadsChanged().notify_all();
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
