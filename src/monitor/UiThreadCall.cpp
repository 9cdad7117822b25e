#include "monitor/UiThreadCall.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QThread>

#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void* address);
extern "C" void __tsan_release(void* address);
#endif

namespace vondrel {
namespace {

// The hand-over of every call, for a thread-sanitizer build: each post is marked once its call
// is built, each delivery (or drop) before anything of the event is read.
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

// Runs the calls on the UI thread. Never destroyed, since any thread may post to it until the
// process ends; events still queued when the application goes are dropped with its queue.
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

// Made by the first post, on whichever thread, and handed to the application's thread.
CallReceiver* receiver(QCoreApplication& app) {
    static CallReceiver* const made = [&app] {
        auto* object = new CallReceiver;
        if (object->thread() != app.thread()) {
            object->moveToThread(app.thread());
        }
        return object;
    }();
    return made;
}

}  // namespace

bool postToUiThread(std::function<void()> call) {
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr) {
        return false;
    }
    QCoreApplication::postEvent(receiver(*app), new CallEvent(std::move(call)));
    return true;
}

}  // namespace vondrel
