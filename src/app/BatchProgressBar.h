#pragma once

#include <QString>
#include <QWidget>
#include <atomic>
#include <memory>
#include <optional>
#include <vector>

#include "control/BatchBoard.h"
#include "monitor/UiThreadCall.h"

class QLabel;
class QPushButton;

namespace vondrel {

// The line that tells how the window's batches go: while any runs, each one's command, rows
// done of its total and failures ("停止脚本：完成 120 / 254，失败 3", several joined by "；");
// once all have ended, how the last one ended, until the next begins. Its 取消 button (enabled
// while a batch runs) cancels every running batch. It reads the board on the UI thread only;
// the board's changes reach it as one queued refresh however many come at once.
class BatchProgressBar : public QWidget {
    Q_OBJECT
  public:
    BatchProgressBar(BatchBoard& board, QWidget* parent = nullptr);
    ~BatchProgressBar() override;

    // The line's text for what the board says now.
    static QString lineText(const std::vector<BatchProgress>& running,
                            const std::optional<BatchProgress>& lastEnded);
    // The name a batch's command goes by in the line.
    static QString commandName(DeviceRequest command);

    QString text() const;
    QPushButton* cancelButton() const { return cancel_; }
    // Reads the board now (normally queued after each change).
    void refresh();

  private:
    BatchBoard& board_;
    QLabel* line_ = nullptr;
    QPushButton* cancel_ = nullptr;
    // Shared with the board's listener, which a driver may still be running as this goes.
    std::shared_ptr<std::atomic<bool>> refreshQueued_ = std::make_shared<std::atomic<bool>>(false);
    UiThreadTarget<BatchProgressBar> self_{this};
};

}  // namespace vondrel
