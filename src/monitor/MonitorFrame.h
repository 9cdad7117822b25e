#pragma once

#include <memory>
#include <vector>

#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPoint>
#include <QPointer>
#include <QWidget>

#include "monitor/MonitorContext.h"
#include "monitor/ViewGrid.h"

class QMenu;

namespace vondrel {

class DemandDecoder;
class MonitorView;

// The monitor frame `监控主窗口`: an MDI frame (through the process-wide MdiHost) showing one
// MonitorView per filled slot in a six-column grid, each with its refresh worker.
//
// Entry point for the main window (监控 / 监控全部): fill the MonitorSlotTable, then call
// openMonitorFrame(context). It is not modal and returns once the grid is built; an open frame
// is closed (its workers stopped, its views freed) and a new one built from the table. The
// context's referenced objects must outlive every frame (they are the process-wide ones);
// closeMonitorFrame() at shutdown, then waitForMonitorThreads() (RefreshWorker.h).
//
// Only the views in sight (some of them left to see in the scrolled area, not covered by a
// maximised sibling, the frame not minimised) decode their frames; the others are fetched at the
// slow cadence and decode their latest frame the moment they come into sight, when their worker
// also fetches a fresh one at once. A view whose phone shows a still screen decodes and
// paints nothing until the screen changes. Building the grid stops early at the process-wide
// stop.
//
// The frame opens no larger than its screen's available area, and its client then fills it, so
// its scroll bars (and the wheel, both ways) reach every view. Its pop-up menu and keys choose
// the view size (Ctrl+1, Ctrl+2, Ctrl+3), tile (Ctrl+Shift+T), cascade (Ctrl+Shift+C) or put
// the views back in their grid (Ctrl+Shift+G), and switch full screen (F11); the arrow keys
// move between views, Page Up/Down, Home and End scroll, and Return or Space saves the current
// view's screenshot as a double-click does.
class MonitorFrame : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kOuterWidth = 1782;
    static constexpr int kOuterHeight = 1040;
    static constexpr int kClientWidth = 1776;
    static constexpr int kColumns = 6;
    static constexpr int kColumnPitch = 291;
    static constexpr int kRowPitch = 538;

    explicit MonitorFrame(const MonitorContext& context);
    ~MonitorFrame() override;

    // Grid position of slot i (1-based) in the client's area.
    static QPoint gridPosition(int slot);

    QMdiArea* client() const { return client_; }
    // Views in slot order (slot 1 first); null where a view is already gone.
    std::vector<MonitorView*> views() const;
    std::vector<QMdiSubWindow*> children() const;
    bool building() const { return building_; }

    // Stops every worker now; the views go with the frame.
    void stopWorkers();
    // Recomputes which views can be seen (normally done on every scroll, move and resize).
    void updateVisibility();

    ViewSize viewSize() const { return viewSize_; }
    // Lays the views out in the grid of `size`; a smaller size takes the whole available area.
    void setViewSize(ViewSize size);
    // The views back in the grid of the current size, the area scrolled to its start.
    void arrangeGrid();
    void tileViews();
    void cascadeViews();
    // Activates the view `columns` across and `rows` down from the current one in slot order
    // (a row is the grid's column count), and scrolls it into view.
    void moveCurrent(int columns, int rows);
    // Saves the current view's screenshot; false when no view is current.
    bool saveCurrentScreenshot();
    // Scrolls the client's area so that `child` is in view.
    void ensureVisible(QMdiSubWindow* child);
    QMenu* commandMenu() const { return commands_; }
    // The grid's column count now.
    int gridColumns() const;

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    friend MonitorFrame* openMonitorFrame(MonitorContext& context);
    friend void closeMonitorFrame();
    // The frame's created event: client, then views 1..monitorCount.
    void build();
    void scheduleVisibilityUpdate();
    void watchAncestorsOfClient();
    void buildCommands();
    void fitClient();
    QMdiSubWindow* currentChild() const;

    struct Cell {
        QPointer<QMdiSubWindow> child;
        QPointer<MonitorView> view;
    };

    MonitorContext context_;
    QPointer<QMdiArea> client_;
    std::vector<Cell> cells_;
    std::unique_ptr<DemandDecoder> demand_;
    bool building_ = false;
    bool closing_ = false;
    bool visibilityPending_ = false;
    ViewSize viewSize_ = ViewSize::full;
    QMenu* commands_ = nullptr;
};

// Opens the frame (closing an open one first) and builds its grid; answers the new frame, or
// null if it was closed while its grid was being built.
MonitorFrame* openMonitorFrame(MonitorContext& context);
// The open frame, if any.
MonitorFrame* currentMonitorFrame();
// Closes the open frame, stopping its workers and freeing its views.
void closeMonitorFrame();

}  // namespace vondrel
