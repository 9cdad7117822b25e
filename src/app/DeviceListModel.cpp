#include "app/DeviceListModel.h"

#include <QBrush>
#include <QGuiApplication>
#include <QMetaObject>
#include <mutex>

namespace vondrel {

DeviceListModel::DeviceListModel(DeviceList& list, QObject* parent)
    : QAbstractTableModel(parent), list_(list) {
    // One lock spans the snapshot, its clear generation and the observer's registration.
    // Registering after unlocking would leave a gap in which a change is neither in the copy nor
    // reported.
    std::lock_guard<CriticalLock> guard(list_.lock());
    rows_ = list_.snapshot();
    clearGeneration_ = list_.clearGeneration();
    list_.setObserver(this);
}

DeviceListModel::~DeviceListModel() {
    list_.setObserver(nullptr);
}

const char* DeviceListModel::columnTitle(int column) {
    static const char* const kTitles[kColumnCount] = {"", "设备IP", "设备名", "设备状态",
                                                      "操作日志"};
    return column >= 0 && column < kColumnCount ? kTitles[column] : "";
}

int DeviceListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int DeviceListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kColumnCount;
}

QVariant DeviceListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= static_cast<int>(rows_.size()))
        return {};
    const DeviceList::Row& row = rows_[static_cast<std::size_t>(index.row())];
    if (index.column() == kColumnTick) {
        if (role == Qt::CheckStateRole)
            return row.tick == 1 ? Qt::Checked : Qt::Unchecked;
        if (role == Qt::AccessibleTextRole)
            return QStringLiteral("勾选");
        return {};
    }
    if (role == Qt::DisplayRole)
        return QString::fromStdString(row.cells[index.column()]);
    if (index.column() == kColumnLog)
        return outcomeData(row.outcome, role);
    if (index.column() == kColumnState)
        return healthData(row.health, role);
    return {};
}

// The 设备状态 cell's mark: the text is what the phone last said, the health is beside it.
QVariant DeviceListModel::healthData(const RowHealth& health, int role) const {
    switch (role) {
        case Qt::DecorationRole: {
            const QIcon icon = healthMarks_.icon(health.state, QGuiApplication::palette());
            return icon.isNull() ? QVariant() : QVariant(icon);
        }
        case Qt::ToolTipRole:
        case Qt::AccessibleDescriptionRole: {
            const QString tip = HealthMarks::toolTip(health, Clock::system().now());
            return tip.isEmpty() ? QVariant() : QVariant(tip);
        }
        default:
            return {};
    }
}

// The 操作日志 cell's mark: its text stays as written, the outcome is shown beside it.
QVariant DeviceListModel::outcomeData(RowOutcome outcome, int role) const {
    const QPalette palette = QGuiApplication::palette();
    switch (role) {
        case Qt::DecorationRole: {
            const QIcon icon = marks_.icon(outcome, palette);
            return icon.isNull() ? QVariant() : QVariant(icon);
        }
        case Qt::ToolTipRole:
        case Qt::AccessibleDescriptionRole: {
            const QString tip = RowMarks::toolTip(outcome);
            return tip.isEmpty() ? QVariant() : QVariant(tip);
        }
        case Qt::ForegroundRole:
            if (outcome == RowOutcome::pending)
                return QBrush(RowMarks::pendingTextColor(palette));
            return {};
        default:
            return {};
    }
}

QVariant DeviceListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole) {
        return QString::fromUtf8(columnTitle(section));
    }
    // The tick column has no title to show; a screen reader still needs one.
    if (orientation == Qt::Horizontal && role == Qt::AccessibleTextRole) {
        return section == kColumnTick ? QStringLiteral("勾选")
                                      : QString::fromUtf8(columnTitle(section));
    }
    return {};
}

Qt::ItemFlags DeviceListModel::flags(const QModelIndex& index) const {
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (index.column() == kColumnTick)
        f |= Qt::ItemIsUserCheckable;
    return f;
}

// Only views call this, and only for the operator's click on a tick box.
bool DeviceListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (role != Qt::CheckStateRole || index.column() != kColumnTick || !index.isValid() ||
        index.row() >= static_cast<int>(rows_.size())) {
        return false;
    }
    // Qt::Checked is 2 while the list stores 1, so the value is translated: 2 becomes 1, and 0 or
    // a partial check (1) becomes 0.
    setOperatorTick(index.row(), value.toInt() == Qt::Checked ? 1 : 0);
    return true;
}

void DeviceListModel::operatorToggle(int row) {
    if (row < 0 || row >= static_cast<int>(rows_.size()))
        return;
    setOperatorTick(row, rows_[static_cast<std::size_t>(row)].tick == 1 ? 0 : 1);
}

void DeviceListModel::setOperatorTick(int row, int state) {
    // Both callers have checked the row against the copy. Updating the copy here shows the tick at
    // once, and a later refresh that reads the same tick finds nothing to repaint for it. The
    // signal goes out last, so its receivers see the new state in both places.
    list_.setTickState(row, state);
    rows_[static_cast<std::size_t>(row)].tick = state;
    const QModelIndex cell = index(row, kColumnTick);
    emit dataChanged(cell, cell, {Qt::CheckStateRole});
    emit tickToggledByOperator(row, state);
}

void DeviceListModel::refresh() {
    refreshQueued_.store(false);
    std::vector<DeviceList::Row> fresh;
    std::uint64_t generation = 0;
    {
        std::lock_guard<CriticalLock> guard(list_.lock());
        fresh = list_.snapshot();
        generation = list_.clearGeneration();
    }
    // Cleared (or shrunk): the old rows and their selection are gone.
    if (generation != clearGeneration_ || fresh.size() < rows_.size()) {
        beginResetModel();
        rows_ = std::move(fresh);
        clearGeneration_ = generation;
        endResetModel();
        return;
    }
    // Same rows in place (cells, ticks or a sort rewrote them), possibly more at the end.
    const std::size_t kept = rows_.size();
    for (std::size_t r = 0; r < kept; ++r) {
        DeviceList::Row& mine = rows_[r];
        const DeviceList::Row& theirs = fresh[r];
        bool changed = mine.tick != theirs.tick || mine.outcome != theirs.outcome ||
                       mine.health != theirs.health;
        for (int c = 0; c < kColumnCount && !changed; ++c)
            changed = mine.cells[c] != theirs.cells[c];
        if (!changed)
            continue;
        mine = theirs;
        emit dataChanged(index(static_cast<int>(r), 0),
                         index(static_cast<int>(r), kColumnCount - 1));
    }
    if (fresh.size() > kept) {
        beginInsertRows(QModelIndex(), static_cast<int>(kept), static_cast<int>(fresh.size()) - 1);
        rows_.insert(rows_.end(), fresh.begin() + static_cast<std::ptrdiff_t>(kept), fresh.end());
        endInsertRows();
    }
}

// Called with the list's lock held, on any thread: queue, never touch the view here.
void DeviceListModel::queueRefresh() {
    // The exchange returns the previous value, so of many callers just the first one posts. A
    // hundred changes before the UI thread gets round to it cost one refresh.
    if (refreshQueued_.exchange(true))
        return;
    self_.post([](DeviceListModel& model) { model.refresh(); });
}

// The row number is dropped, here and in the callbacks below, because the refresh compares whole
// rows and finds what changed by itself.
void DeviceListModel::rowAppended(int) {
    queueRefresh();
}
void DeviceListModel::cellChanged(int, int) {
    queueRefresh();
}
void DeviceListModel::tickChanged(int) {
    queueRefresh();
}
void DeviceListModel::allChanged() {
    queueRefresh();
}

}  // namespace vondrel
