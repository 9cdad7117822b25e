#pragma once

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "control/CommandContext.h"
#include "control/DeviceList.h"
#include "control/OperatorPanel.h"
#include "threading/CriticalLock.h"
#include "threading/SystemTools.h"
#include "threading/ThreadLauncher.h"

namespace vondrel::test {

// An operator panel without a window: records what the commands show and lets a test set
// the slider. Callable from any thread, like the real one.
class RecordingPanel : public OperatorPanel {
  public:
    void setStatusText(const std::string& text) override {
        std::lock_guard guard(mutex_);
        statuses_.push_back(text);
    }
    void setScanEnabled(bool enabled) override {
        std::lock_guard guard(mutex_);
        scanEnabled_.push_back(enabled);
    }
    int sliderPosition() const override { return slider.load(); }
    void showInformation(const std::string& text, const std::string& caption) override {
        std::lock_guard guard(mutex_);
        informations_.emplace_back(text, caption);
    }

    std::vector<std::string> statuses() const {
        std::lock_guard guard(mutex_);
        return statuses_;
    }
    std::vector<bool> scanEnabled() const {
        std::lock_guard guard(mutex_);
        return scanEnabled_;
    }
    std::vector<std::pair<std::string, std::string>> informations() const {
        std::lock_guard guard(mutex_);
        return informations_;
    }

    std::atomic<int> slider{1};

  private:
    mutable std::mutex mutex_;
    std::vector<std::string> statuses_;
    std::vector<bool> scanEnabled_;
    std::vector<std::pair<std::string, std::string>> informations_;
};

// The process-wide objects a command uses, as start-up creates them, minus the window. The
// launcher is declared last so that its threads are waited for before the list goes away.
struct CommandRig {
    CriticalLock listLock;
    DeviceList list{listLock};
    SystemTools tools;
    RecordingPanel panel;
    ThreadLauncher launcher;
    CommandContext context{launcher, tools, list, panel};

    ~CommandRig() { launcher.waitForAll(std::chrono::seconds(30)); }

    // Waits for every driver started so far; true when they all ended in time.
    bool finish(std::chrono::seconds limit = std::chrono::seconds(60)) {
        return launcher.waitForAll(limit);
    }

    int addRow(const std::string& address, bool ticked, const std::string& log = "") {
        std::lock_guard guard(listLock);
        const int row = list.appendRow();
        list.setCellText(row, kColumnIp, address);
        list.setCellText(row, kColumnName, "row" + std::to_string(row));
        list.setCellText(row, kColumnLog, log);
        list.setTickState(row, ticked ? 1 : 0);
        return row;
    }
};

}  // namespace vondrel::test
