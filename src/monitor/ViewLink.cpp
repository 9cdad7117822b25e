#include "monitor/ViewLink.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

#include <QCoreApplication>
#include <QMetaObject>

#include "monitor/MonitorView.h"

namespace vondrel {

ViewLink::ViewLink(MonitorView* view)
    : view_(std::make_shared<const QPointer<MonitorView>>(view)) {}

void ViewLink::post(std::function<void(MonitorView&)> call) const {
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr) {
        return;
    }
    QMetaObject::invokeMethod(
        app,
        [view = view_, call = std::move(call)] {
            if (MonitorView* alive = view->data()) {
                call(*alive);
            }
        },
        Qt::QueuedConnection);
}

void ViewLink::postAndWait(std::function<void(MonitorView&)> call,
                           const std::function<bool()>& stopped) const {
    struct Done {
        std::mutex mutex;
        std::condition_variable changed;
        bool done = false;
    };
    auto done = std::make_shared<Done>();
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr) {
        return;
    }
    QMetaObject::invokeMethod(
        app,
        [view = view_, done, call = std::move(call)] {
            if (MonitorView* alive = view->data()) {
                call(*alive);
            }
            {
                std::lock_guard<std::mutex> guard(done->mutex);
                done->done = true;
            }
            done->changed.notify_all();
        },
        Qt::QueuedConnection);
    std::unique_lock<std::mutex> guard(done->mutex);
    while (!done->done && !stopped()) {
        done->changed.wait_for(guard, std::chrono::milliseconds(20));
    }
}

}  // namespace vondrel
