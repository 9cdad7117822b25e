#include "monitor/ViewLink.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "monitor/MonitorView.h"

namespace vondrel {

ViewLink::ViewLink(MonitorView* view) : target_(view) {}

void ViewLink::post(std::function<void(MonitorView&)> call) const {
    target_.post(std::move(call));
}

void ViewLink::postAndWait(std::function<void(MonitorView&)> call,
                           const std::function<bool()>& stopped) const {
    struct Done {
        std::mutex mutex;
        std::condition_variable changed;
        bool done = false;
    };
    auto done = std::make_shared<Done>();
    if (!target_.post(std::move(call))) {
        return;
    }
    // Calls run in posting order, so the mark runs right after the call, whether or not the
    // view was still there; the wait below always ends.
    const bool marked = postToUiThread([done] {
        {
            std::lock_guard<std::mutex> guard(done->mutex);
            done->done = true;
        }
        done->changed.notify_all();
    });
    if (!marked) {
        return;
    }
    std::unique_lock<std::mutex> guard(done->mutex);
    while (!done->done && !stopped()) {
        done->changed.wait_for(guard, std::chrono::milliseconds(20));
    }
}

}  // namespace vondrel
