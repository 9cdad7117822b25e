#include "monitor/ViewLink.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

#include <QCoreApplication>
#include <QMetaObject>

#include "monitor/MonitorView.h"

#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void* address);
extern "C" void __tsan_release(void* address);
#endif

namespace vondrel {
namespace {

// A queued call is handed to the UI thread through Qt's event queue, whose lock lives in
// uninstrumented Qt code; a thread-sanitizer build is told of the hand-over here, so that what
// the worker built the call from counts as published to the UI thread.
void handOverFromHere([[maybe_unused]] const void* call) {
#if defined(__SANITIZE_THREAD__)
    __tsan_release(const_cast<void*>(call));
#endif
}
void handOverToHere([[maybe_unused]] const void* call) {
#if defined(__SANITIZE_THREAD__)
    __tsan_acquire(const_cast<void*>(call));
#endif
}

}  // namespace

ViewLink::ViewLink(MonitorView* view)
    : view_(std::make_shared<const QPointer<MonitorView>>(view)) {}

bool ViewLink::queue(std::function<void(MonitorView&)> call) const {
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr) {
        return false;
    }
    auto handed = std::make_shared<std::function<void(MonitorView&)>>(std::move(call));
    handOverFromHere(handed.get());
    QMetaObject::invokeMethod(
        app,
        [view = view_, handed] {
            handOverToHere(handed.get());
            if (MonitorView* alive = view->data()) {
                (*handed)(*alive);
            }
        },
        Qt::QueuedConnection);
    return true;
}

void ViewLink::post(std::function<void(MonitorView&)> call) const {
    queue(std::move(call));
}

void ViewLink::postAndWait(std::function<void(MonitorView&)> call,
                           const std::function<bool()>& stopped) const {
    struct Done {
        std::mutex mutex;
        std::condition_variable changed;
        bool done = false;
    };
    auto done = std::make_shared<Done>();
    if (!queue(std::move(call))) {
        return;
    }
    // Events posted to one receiver run in posting order, so the marker runs right after the
    // call, whether or not the view was still there; the wait below always ends.
    const bool marked = QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [done] {
            {
                std::lock_guard<std::mutex> guard(done->mutex);
                done->done = true;
            }
            done->changed.notify_all();
        },
        Qt::QueuedConnection);
    if (!marked) {
        return;
    }
    std::unique_lock<std::mutex> guard(done->mutex);
    while (!done->done && !stopped()) {
        done->changed.wait_for(guard, std::chrono::milliseconds(20));
    }
}

}  // namespace vondrel
