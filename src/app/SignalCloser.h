#pragma once

#include <QObject>
#include <functional>
#include <memory>

#include "monitor/UiThreadCall.h"

namespace vondrel {

class InterruptBridge;

// Turns an interrupt from outside (SIGTERM and SIGINT on POSIX; Ctrl+C, Ctrl+Break and closing
// the console on Windows) into a call of `onSignal` on the UI thread, so that a terminal's
// Ctrl+C or a service stop closes the main window the same way the operator would. One closer
// per process takes the interrupts; the previous handling comes back on destruction.
class SignalCloser : public QObject {
    Q_OBJECT

  public:
    explicit SignalCloser(std::function<void()> onSignal, QObject* parent = nullptr);
    ~SignalCloser() override;

  private:
    std::function<void()> onSignal_;
    UiThreadTarget<SignalCloser> self_{this};  // the bridge's thread calls through it
    std::unique_ptr<InterruptBridge> bridge_;
};

}  // namespace vondrel
