#pragma once

#include <functional>
#include <memory>

#include <QPointer>

namespace vondrel {

// Runs `call` on the UI thread, in posting order, after everything the posting thread did
// before it; any thread. False, dropping the call, when there is no application to run it.
// Worker threads hand their results to widgets only this way: the call is built whole before
// Qt's event queue takes it, and a thread-sanitizer build is told of the hand-over, which the
// queue's own lock (inside Qt) does not show it.
bool postToUiThread(std::function<void()> call);

// A UI-thread object that other threads post calls to: made on the UI thread with the object,
// its calls run only if the object still exists when they arrive.
template <typename T>
class UiThreadTarget {
  public:
    // UI thread.
    explicit UiThreadTarget(T* object) : object_(new QPointer<T>(object), letGoOnUiThread) {}

    // Any thread: runs `call` with the object on the UI thread, if it is still there then.
    bool post(std::function<void(T&)> call) const {
        return postToUiThread([object = object_, call = std::move(call)] {
            if (T* alive = object->data()) {
                call(*alive);
            }
        });
    }

  private:
    // The pointer is made and read on the UI thread, and let go there too, whichever thread
    // drops the last reference (a worker, often): its weak count is shared with the object,
    // which the UI thread deletes.
    static void letGoOnUiThread(const QPointer<T>* pointer) {
        std::shared_ptr<const QPointer<T>> owner(pointer);
        postToUiThread([owner = std::move(owner)] {});
    }

    std::shared_ptr<const QPointer<T>> object_;
};

}  // namespace vondrel
