#pragma once

#include <functional>

#include "monitor/UiThreadCall.h"

namespace vondrel {

class MonitorView;

// A worker's way to its view: calls queued to the UI thread that run only if the view still
// exists when they arrive. Made on the UI thread with the view, so a view destroyed with calls
// still queued simply gets none of them.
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
    UiThreadTarget<MonitorView> target_;
};

}  // namespace vondrel
