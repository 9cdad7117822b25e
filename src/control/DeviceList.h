#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "control/ListSort.h"
#include "control/RowHealth.h"
#include "control/RowOutcome.h"
#include "threading/CriticalLock.h"

namespace vondrel {

// Column indices of the device list (DeviceEntry).
enum DeviceColumn : int {
    kColumnTick = 0,
    kColumnIp = 1,     // 设备IP: the row's identity
    kColumnName = 2,   // 设备名
    kColumnState = 3,  // 设备状态
    kColumnLog = 4,    // 操作日志
    kColumnCount = 5,
};

// What the UI is told after every change; called on the changing thread with the list's lock
// held, so an observer must only queue work for its own thread, never call back into a widget.
class DeviceListObserver {
  public:
    virtual ~DeviceListObserver() = default;
    virtual void rowAppended(int row) = 0;
    virtual void cellChanged(int row, int column) = 0;
    virtual void tickChanged(int row) = 0;
    virtual void allChanged() = 0;  // cleared or sorted: re-read everything
};

// The device list's rows: the system's only store of devices, guarded by `listLock`.
// Every operation takes the lock itself; callers hold it (it is re-entrant) around a compound
// read-modify-write. Ticks set here raise no tick event: only the operator's toggle does,
// and that belongs to the view. As a ReportList it can be sorted; the sort holds the lock from
// snapshot to rewrite.
class DeviceList : public ReportList {
  public:
    explicit DeviceList(CriticalLock& lock);

    CriticalLock& lock() { return lock_; }
    void setObserver(DeviceListObserver* observer);

    int rowCount() const override;
    int columnCount() const override { return kColumnCount; }
    std::string cellText(int row, int column) const override;  // "" out of range
    bool setCellText(int row, int column, const std::string& text) override;
    int tickState(int row) const;  // 1 ticked, 0 not (0 out of range)
    bool setTickState(int row, int state);
    int appendRow();                                         // unticked, empty cells; its index
    int findRow(int column, const std::string& text) const;  // first exact match, or -1
    void deleteAll();
    void setAllTicks(int state);
    int tickedCount() const;

    // Writes `text` into `column` of the first row whose 设备IP is `address`; false, and nothing
    // written, when no row holds that address any more. Results of running commands use this,
    // so sorting or clearing never lands a result on another phone's row.
    bool setCellTextByAddress(const std::string& address, int column, const std::string& text);

    // How the row's last command ended (none out of range). The outcome belongs to the phone, as
    // its 操作日志 text does: a sort moves it with the row's address.
    RowOutcome rowOutcome(int row) const;
    bool setRowOutcome(int row, RowOutcome outcome);
    // A finished task's 操作日志 text and outcome, written together to the row holding `address`
    // (nowhere when none does), so the view never shows one without the other.
    bool setRowResultByAddress(const std::string& address, const RowResult& result);

    // The phone's health as last learned (unknown out of range). Like the outcome it belongs to
    // the phone: a sort moves it with the row's address.
    RowHealth rowHealth(int row) const;
    // Sets the health of the row holding `address`; false when none does.
    bool setRowHealthByAddress(const std::string& address, const RowHealth& health);

    // Whole snapshot of the cells (row-major) and ticks, for the view.
    struct Row {
        std::string cells[kColumnCount];
        int tick = 0;
        RowOutcome outcome = RowOutcome::none;
        RowHealth health;
    };
    std::vector<Row> snapshot() const;
    // Counts deleteAll calls, so a view can tell "cleared" (forget selection) from "sorted"
    // (selection stays with positions) when it is told allChanged.
    std::uint64_t clearGeneration() const;
    // Replaces every cell text in place (ticks stay with positions, outcomes go with the
    // addresses); used by sorting.
    void rewriteCells(const std::vector<std::vector<std::string>>& cells);

    void rewriteAllCells(const std::vector<std::vector<std::string>>& cells) override {
        rewriteCells(cells);
    }
    void holdRows() override { lock_.enter(); }
    void releaseRows() override { lock_.leave(); }

  private:
    CriticalLock& lock_;
    DeviceListObserver* observer_ = nullptr;
    std::vector<Row> rows_;
    std::uint64_t clearGeneration_ = 0;
};

}  // namespace vondrel
