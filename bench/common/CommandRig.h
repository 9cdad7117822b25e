#pragma once

#include <string>

#include "control/CommandContext.h"

namespace vondrel::bench {

// A panel that shows nothing: a benchmark only counts what the commands do.
class QuietPanel : public OperatorPanel {
  public:
    explicit QuietPanel(int sliderPosition) : slider_(sliderPosition) {}
    void setStatusText(const std::string&) override {}
    int sliderPosition() const override { return slider_; }
    void showInformation(const std::string&, const std::string&) override {}

  private:
    int slider_;
};

// What a batch command or a scan runs against: an empty device list, the system tools, a
// quiet panel with its slider at `sliderPosition`, and a launcher to wait on.
struct CommandRig {
    explicit CommandRig(int sliderPosition) : panel(sliderPosition) {}
    CommandRig(const CommandRig&) = delete;
    CommandRig& operator=(const CommandRig&) = delete;

    CriticalLock lock;
    DeviceList list{lock};
    SystemTools tools;
    QuietPanel panel;
    ThreadLauncher launcher;
    CommandContext context{launcher, tools, list, panel};
};

}  // namespace vondrel::bench
