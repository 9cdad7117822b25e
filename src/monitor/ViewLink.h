#pragma once

#include <functional>
#include <memory>

#include <QPointer>

class QObject;

namespace vondrel {

class MonitorView;

// A worker's way to its view: calls queued to the UI thread that run only if the view still
// exists when they arrive. The QPointer is made on the UI thread with the view and read only
// there, so a view destroyed with calls still queued simply gets none of them.
class ViewLink {
  public:
    // UI thread, from the view's constructor.
    explicit ViewLink(MonitorView* view);

    // Any thread: runs `call` on the UI thread with the view, if it is still alive by then.
    void post(std::function<void(MonitorView&)> call) const;
    // Like post, then waits until the UI thread has run it or `stopped` answers true (checked
    // every few milliseconds, since nothing here is woken by a stop).
    void postAndWait(std::function<void(MonitorView&)> call,
                     const std::function<bool()>& stopped) const;

  private:
    // Queues `call` to the UI thread; false when there is no application to run it.
    bool queue(std::function<void()> call) const;

    std::shared_ptr<const QPointer<MonitorView>> view_;
    QObject* receiver_;  // lives on the UI thread for as long as the process
};

}  // namespace vondrel
