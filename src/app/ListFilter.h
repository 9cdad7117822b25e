#pragma once

#include <QString>
#include <QWidget>

class QLineEdit;
class QToolButton;
class QTreeView;

namespace vondrel {

class DeviceList;

// Narrows what the device list shows: to the rows whose address, name, state or log contains
// the typed text (case-insensitive), and with 只看失败 (F8) to the rows 选中失败 would tick. It
// only hides rows in the view: ticks, selection counts and commands still see every row. Rows
// that come in or change are judged again as they arrive.
class ListFilter : public QWidget {
    Q_OBJECT
  public:
    ListFilter(QTreeView& view, DeviceList& list, QWidget* parent = nullptr);

    QLineEdit* box() const { return box_; }
    QToolButton* failedOnlyButton() const { return failedOnly_; }
    void setText(const QString& text);
    void setFailedOnly(bool on);
    // Nothing typed and not failed-only: every row shows.
    bool narrowing() const;
    void clear();
    // Judges every row again.
    void apply();

  private:
    bool rowShown(int row) const;

    QTreeView& view_;
    DeviceList& list_;
    QLineEdit* box_ = nullptr;
    QToolButton* failedOnly_ = nullptr;
    bool applyQueued_ = false;
};

}  // namespace vondrel
