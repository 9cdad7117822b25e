#pragma once

#include <mutex>
#include <string>

#include "control/OperatorPanel.h"

namespace vondrel {

// The operator panel of the command line: the status line (when verbose) and messages go to
// stderr, one whole line at a time whichever thread writes, and the brightness position is fixed
// when the tool starts. The command line has no scan button to enable.
class ConsolePanel : public OperatorPanel {
  public:
    explicit ConsolePanel(int sliderPosition, bool verbose)
        : sliderPosition_(sliderPosition), verbose_(verbose) {}

    void setStatusText(const std::string& text) override;
    int sliderPosition() const override { return sliderPosition_; }
    void showInformation(const std::string& text, const std::string& caption) override;

  private:
    int sliderPosition_;
    bool verbose_;
    std::mutex outputMutex_;
};

}  // namespace vondrel
