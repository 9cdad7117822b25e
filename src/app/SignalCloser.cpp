#include "app/SignalCloser.h"

#include "threading/InterruptBridge.h"

namespace vondrel {

SignalCloser::SignalCloser(std::function<void()> callback, QObject* parent)
    : QObject(parent), onSignal_(std::move(callback)) {
    // The bridge calls on a thread of its own; the queued call runs on this object's thread and
    // is dropped if the closer is gone by then.
    bridge_ = std::make_unique<InterruptBridge>([self = self_] {
        self.post([](SignalCloser& closer) {
            if (closer.onSignal_)
                closer.onSignal_();
        });
    });
}

SignalCloser::~SignalCloser() {
    // First, so that no call can be queued while the rest goes away.
    bridge_.reset();
}

}  // namespace vondrel
