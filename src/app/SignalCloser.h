#pragma once

#include <QObject>
#include <functional>

class QSocketNotifier;

namespace vondrel {

// Turns SIGTERM and SIGINT into a call of `onSignal` on the UI thread (a self-pipe the signal
// handler writes to), so that a terminal's Ctrl+C or a service stop closes the main window the
// same way the operator would. The previous handlers come back on destruction.
class SignalCloser : public QObject {
    Q_OBJECT

  public:
    explicit SignalCloser(std::function<void()> onSignal, QObject* parent = nullptr);
    ~SignalCloser() override;

  private:
    void readSignal();

    std::function<void()> onSignal_;
    QSocketNotifier* notifier_ = nullptr;
    bool installed_ = false;
};

}  // namespace vondrel
