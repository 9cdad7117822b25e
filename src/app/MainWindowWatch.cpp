// The main window's part in watching the fleet: 自动巡检, 选中异常 and the options that start
// them. The watch itself is FleetWatch; this only wires it to the window's controls.
#include <QAction>
#include <QMenu>
#include <chrono>
#include <mutex>

#include "app/AppContext.h"
#include "app/DeviceListModel.h"
#include "app/FleetWatch.h"
#include "app/ListFilter.h"
#include "app/MainWindow.h"

namespace vondrel {

void MainWindow::startFleetOptions(const MainWindowOptions& options) {
    if (!options.expected.empty()) {
        watch_->expect(options.expected);
        model_->refresh();
    }
    if (options.watchSeconds > 0) {
        // The menu's check mark shows the state; checking it starts the watch.
        watch_->start(std::chrono::seconds(options.watchSeconds));
        for (QAction* action : menu_->actions()) {
            if (action->objectName() == QStringLiteral("自动巡检"))
                action->setChecked(true);
        }
    }
}

void MainWindow::setWatching(bool on) {
    if (on)
        watch_->start();
    else
        watch_->stop();
}

void MainWindow::tickAbnormal() {
    DeviceList& list = context_.deviceList();
    {
        std::lock_guard<CriticalLock> guard(list.lock());
        for (int row = 0; row < list.rowCount(); ++row)
            list.setTickState(row, isAbnormalHealth(list.rowHealth(row).state) ? 1 : 0);
    }
    model_->refresh();
    updateTickedLabel();
    showFirstTickedRow();
}

}  // namespace vondrel
