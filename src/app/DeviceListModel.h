#pragma once

#include <QAbstractTableModel>
#include <atomic>
#include <cstdint>
#include <vector>

#include "app/HealthMarks.h"
#include "app/RowMarks.h"
#include "control/DeviceList.h"
#include "monitor/UiThreadCall.h"

namespace vondrel {

// Shows the DeviceList in a view. The list tells of changes on whatever thread made them; this
// model only queues a refresh onto its own (UI) thread, where it copies the rows. rowCount and
// data read that copy alone, so the view never sees a row count change behind its back.
// The tick column is checkable: a toggle by the operator (click, space bar) goes through
// operatorToggle and is announced by tickToggledByOperator; ticks set by the program through
// the DeviceList only change what is shown.
class DeviceListModel : public QAbstractTableModel, private DeviceListObserver {
    Q_OBJECT

  public:
    explicit DeviceListModel(DeviceList& list, QObject* parent = nullptr);
    ~DeviceListModel() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;

    // The operator flipped the tick of `row` (space bar on the focused row).
    void operatorToggle(int row);

    // Brings the copy up to date now; the UI thread calls it after changing the list itself.
    void refresh();

    static const char* columnTitle(int column);

  signals:
    void tickToggledByOperator(int row, int state);

  private:
    void rowAppended(int row) override;
    void cellChanged(int row, int column) override;
    void tickChanged(int row) override;
    void allChanged() override;
    void queueRefresh();
    void setOperatorTick(int row, int state);
    QVariant outcomeData(RowOutcome outcome, int role) const;
    QVariant healthData(const RowHealth& health, int role) const;

    DeviceList& list_;
    std::vector<DeviceList::Row> rows_;
    std::uint64_t clearGeneration_ = 0;
    std::atomic<bool> refreshQueued_{false};
    mutable RowMarks marks_;
    mutable HealthMarks healthMarks_;
    UiThreadTarget<DeviceListModel> self_{this};  // how other threads reach this model
};

}  // namespace vondrel
