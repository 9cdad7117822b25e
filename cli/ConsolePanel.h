#pragma once

#include <atomic>
#include <mutex>
#include <string>

#include "control/OperatorPanel.h"

namespace vondrel {

// The operator panel of the command line: the status line and messages go to stderr, the
// brightness position is fixed when the tool starts, and the scan's button state is kept so
// the tool knows when the scan has ended.
class ConsolePanel : public OperatorPanel {
  public:
    explicit ConsolePanel(int sliderPosition, bool verbose)
        : sliderPosition_(sliderPosition), verbose_(verbose) {}

    void setStatusText(const std::string& text) override;
    void setScanEnabled(bool enabled) override;
    int sliderPosition() const override { return sliderPosition_; }
    void showInformation(const std::string& text, const std::string& caption) override;

    bool informationShown() const { return informationShown_.load(); }

  private:
    int sliderPosition_;
    bool verbose_;
    std::mutex outputMutex_;
    std::atomic<bool> informationShown_{false};
};

}  // namespace vondrel
