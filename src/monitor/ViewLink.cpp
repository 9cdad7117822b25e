#include "monitor/ViewLink.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

#include "monitor/MonitorView.h"

#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void* address);
extern "C" void __tsan_release(void* address);
#endif

namespace vondrel {
namespace {

// The hand-over of every call, for a thread-sanitizer build. Qt's posted-event queue, which
// carries a call across, is locked inside Qt, where such a build cannot see the lock; marking
// each post once the call is built, and each delivery before anything of the event is read,
// gives it the ordering the queue provides.
[[maybe_unused]] char handOver;

void handedOver() {
#if defined(__SANITIZE_THREAD__)
    __tsan_release(&handOver);
#endif
}

void takenOver() {
#if defined(__SANITIZE_THREAD__)
    __tsan_acquire(&handOver);
#endif
}

// One call for the UI thread, built whole on the posting thread before Qt sees it.
class CallEvent final : public QEvent {
  public:
    static QEvent::Type type() {
        static const auto registered = static_cast<QEvent::Type>(QEvent::registerEventType());
        return registered;
    }

    explicit CallEvent(std::function<void()> call) : QEvent(type()), call_(std::move(call)) {
        handedOver();
    }
    // Qt also drops events it never delivers (their receiver's queue going at exit), on the
    // receiver's thread, without a delivery.
    ~CallEvent() override { takenOver(); }
    CallEvent(const CallEvent&) = delete;
    CallEvent& operator=(const CallEvent&) = delete;

    void run() { call_(); }

  private:
    std::function<void()> call_;
};

// Runs the calls on the UI thread. Made there with the first view and never destroyed, since a
// worker may post to it at any time until the process ends; events still queued when the
// application goes are dropped with its queue.
class CallReceiver final : public QObject {
  public:
    bool event(QEvent* event) override {
        takenOver();
        if (event->type() == CallEvent::type()) {
            static_cast<CallEvent*>(event)->run();
            return true;
        }
        return QObject::event(event);
    }
};

CallReceiver* receiverMadeOnUiThread() {
    static auto* receiver = new CallReceiver;
    return receiver;
}

}  // namespace

ViewLink::ViewLink(MonitorView* view)
    : view_(std::make_shared<const QPointer<MonitorView>>(view)),
      receiver_(receiverMadeOnUiThread()) {}

bool ViewLink::queue(std::function<void()> call) const {
    if (QCoreApplication::instance() == nullptr) {
        return false;
    }
    // Calls posted to one receiver run in posting order.
    QCoreApplication::postEvent(receiver_, new CallEvent(std::move(call)));
    return true;
}

void ViewLink::post(std::function<void(MonitorView&)> call) const {
    queue([view = view_, call = std::move(call)] {
        if (MonitorView* alive = view->data()) {
            call(*alive);
        }
    });
}

void ViewLink::postAndWait(std::function<void(MonitorView&)> call,
                           const std::function<bool()>& stopped) const {
    struct Done {
        std::mutex mutex;
        std::condition_variable changed;
        bool done = false;
    };
    auto done = std::make_shared<Done>();
    // The call and the mark after it run whether or not the view is still there, so the wait
    // below always ends.
    const bool queued = queue([view = view_, call = std::move(call), done] {
        if (MonitorView* alive = view->data()) {
            call(*alive);
        }
        {
            std::lock_guard<std::mutex> guard(done->mutex);
            done->done = true;
        }
        done->changed.notify_all();
    });
    if (!queued) {
        return;
    }
    std::unique_lock<std::mutex> guard(done->mutex);
    while (!done->done && !stopped()) {
        done->changed.wait_for(guard, std::chrono::milliseconds(20));
    }
}

}  // namespace vondrel
