#include "control/DeviceList.h"

#include <algorithm>
#include <map>
#include <mutex>

namespace vondrel {

namespace {

// Guards the fixed-size cells array; kColumnCount itself is already out of range.
bool validColumn(int column) {
    return column >= 0 && column < kColumnCount;
}

}  // namespace

DeviceList::DeviceList(CriticalLock& lock) : lock_(lock) {}

// The pointer is not owned: the observer must outlive the list or be replaced with null first.
// Taking the lock means no notification is under way on another thread when this returns.
void DeviceList::setObserver(DeviceListObserver* observer) {
    std::lock_guard<CriticalLock> guard(lock_);
    observer_ = observer;
}

// The count may be out of date once the lock is released, so the row methods check their index
// again.
int DeviceList::rowCount() const {
    std::lock_guard<CriticalLock> guard(lock_);
    return static_cast<int>(rows_.size());
}

std::string DeviceList::cellText(int row, int column) const {
    std::lock_guard<CriticalLock> guard(lock_);
    if (row < 0 || row >= static_cast<int>(rows_.size()) || !validColumn(column))
        return {};
    return rows_[static_cast<std::size_t>(row)].cells[column];
}

bool DeviceList::setCellText(int row, int column, const std::string& text) {
    std::lock_guard<CriticalLock> guard(lock_);
    if (row < 0 || row >= static_cast<int>(rows_.size()) || !validColumn(column))
        return false;
    rows_[static_cast<std::size_t>(row)].cells[column] = text;
    if (observer_)
        observer_->cellChanged(row, column);
    return true;
}

int DeviceList::tickState(int row) const {
    std::lock_guard<CriticalLock> guard(lock_);
    if (row < 0 || row >= static_cast<int>(rows_.size()))
        return 0;
    return rows_[static_cast<std::size_t>(row)].tick;
}

// Any non-zero state is stored as 1, which lets tickedCount and callers compare with exactly 1.
bool DeviceList::setTickState(int row, int state) {
    std::lock_guard<CriticalLock> guard(lock_);
    if (row < 0 || row >= static_cast<int>(rows_.size()))
        return false;
    rows_[static_cast<std::size_t>(row)].tick = state != 0 ? 1 : 0;
    if (observer_)
        observer_->tickChanged(row);
    return true;
}

int DeviceList::appendRow() {
    std::lock_guard<CriticalLock> guard(lock_);
    rows_.emplace_back();
    const int row = static_cast<int>(rows_.size()) - 1;
    if (observer_)
        observer_->rowAppended(row);
    return row;
}

int DeviceList::findRow(int column, const std::string& text) const {
    std::lock_guard<CriticalLock> guard(lock_);
    if (!validColumn(column))
        return -1;
    for (std::size_t r = 0; r < rows_.size(); ++r) {
        if (rows_[r].cells[column] == text)
            return static_cast<int>(r);
    }
    return -1;
}

void DeviceList::deleteAll() {
    std::lock_guard<CriticalLock> guard(lock_);
    rows_.clear();
    // Raised before the observer is told, so an observer that reads the generation during
    // allChanged already sees the clear.
    ++clearGeneration_;
    if (observer_)
        observer_->allChanged();
}

void DeviceList::setAllTicks(int state) {
    std::lock_guard<CriticalLock> guard(lock_);
    for (std::size_t r = 0; r < rows_.size(); ++r) {
        rows_[r].tick = state != 0 ? 1 : 0;
        // Sent for each row, including those whose tick was already in the wanted state.
        if (observer_)
            observer_->tickChanged(static_cast<int>(r));
    }
}

int DeviceList::tickedCount() const {
    std::lock_guard<CriticalLock> guard(lock_);
    int count = 0;
    for (const Row& row : rows_)
        count += row.tick == 1 ? 1 : 0;
    return count;
}

bool DeviceList::setCellTextByAddress(const std::string& address, int column,
                                      const std::string& text) {
    // Held across the search and the write, so the row found cannot move or vanish between them.
    std::lock_guard<CriticalLock> guard(lock_);
    const int row = findRow(kColumnIp, address);
    if (row < 0)
        return false;
    return setCellText(row, column, text);
}

RowOutcome DeviceList::rowOutcome(int row) const {
    std::lock_guard<CriticalLock> guard(lock_);
    if (row < 0 || row >= static_cast<int>(rows_.size()))
        return RowOutcome::none;
    return rows_[static_cast<std::size_t>(row)].outcome;
}

bool DeviceList::setRowOutcome(int row, RowOutcome outcome) {
    std::lock_guard<CriticalLock> guard(lock_);
    if (row < 0 || row >= static_cast<int>(rows_.size()))
        return false;
    rows_[static_cast<std::size_t>(row)].outcome = outcome;
    // The observer has no event for outcomes, so the change is reported as one to the log cell,
    // whose outcome this is.
    if (observer_)
        observer_->cellChanged(row, kColumnLog);
    return true;
}

bool DeviceList::setRowResultByAddress(const std::string& address, const RowResult& result) {
    std::lock_guard<CriticalLock> guard(lock_);
    const int row = findRow(kColumnIp, address);
    if (row < 0)
        return false;
    // Set before the text, because setCellText sends the one notification that covers both.
    rows_[static_cast<std::size_t>(row)].outcome = result.outcome;
    return setCellText(row, kColumnLog, result.text);
}

RowHealth DeviceList::rowHealth(int row) const {
    std::lock_guard<CriticalLock> guard(lock_);
    if (row < 0 || row >= static_cast<int>(rows_.size()))
        return {};
    return rows_[static_cast<std::size_t>(row)].health;
}

bool DeviceList::setRowHealthByAddress(const std::string& address, const RowHealth& health) {
    std::lock_guard<CriticalLock> guard(lock_);
    const int row = findRow(kColumnIp, address);
    if (row < 0)
        return false;
    RowHealth& kept = rows_[static_cast<std::size_t>(row)].health;
    if (kept == health)
        return true;
    kept = health;
    if (observer_)
        observer_->cellChanged(row, kColumnState);
    return true;
}

std::vector<DeviceList::Row> DeviceList::snapshot() const {
    std::lock_guard<CriticalLock> guard(lock_);
    return rows_;
}

std::uint64_t DeviceList::clearGeneration() const {
    std::lock_guard<CriticalLock> guard(lock_);
    return clearGeneration_;
}

void DeviceList::rewriteCells(const std::vector<std::vector<std::string>>& cells) {
    std::lock_guard<CriticalLock> guard(lock_);
    // Outcomes and health by address, each taken once, so that rows sharing an address keep one
    // each.
    struct Marks {
        RowOutcome outcome;
        RowHealth health;
    };
    std::multimap<std::string, Marks> outcomes;
    for (const Row& row : rows_)
        outcomes.emplace(row.cells[kColumnIp], Marks{row.outcome, row.health});
    const std::size_t rows = std::min(cells.size(), rows_.size());
    for (std::size_t r = 0; r < rows; ++r) {
        const std::size_t columns = std::min<std::size_t>(cells[r].size(), kColumnCount);
        for (std::size_t c = 0; c < columns; ++c)
            rows_[r].cells[c] = cells[r][c];
        const auto found = outcomes.find(rows_[r].cells[kColumnIp]);
        const Marks marks = found == outcomes.end() ? Marks{} : found->second;
        rows_[r].outcome = marks.outcome;
        rows_[r].health = marks.health;
        if (found != outcomes.end())
            outcomes.erase(found);
    }
    if (observer_)
        observer_->allChanged();
}

}  // namespace vondrel
