#pragma once

#include <string>

namespace vondrel {

// What the scan and the batch commands need of the main window. Every call may come from a
// driver or worker thread: the window implements each by queueing the change to the UI thread
// (setStatusText, setScanEnabled, showInformation) or by reading a value it mirrors atomically
// (sliderPosition), so no worker ever touches a widget.
class OperatorPanel {
  public:
    virtual ~OperatorPanel() = default;
    virtual void setStatusText(const std::string& text) = 0;  // caption of 标签_提示
    // 按钮1; a front end without a scan button has nothing to change.
    virtual void setScanEnabled(bool /*enabled*/) {}
    virtual int sliderPosition() const = 0;  // 滑块条1, 1..10
    virtual void showInformation(const std::string& text, const std::string& caption) = 0;
};

}  // namespace vondrel
