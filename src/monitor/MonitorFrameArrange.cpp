// The monitor frame's arrangement: fitting its client to the frame, the view sizes, tiling and
// cascading, and the keys and pop-up menu that reach them.
#include <QAction>
#include <QContextMenuEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QResizeEvent>
#include <QScreen>
#include <QScrollBar>
#include <algorithm>

#include "monitor/MonitorFrame.h"
#include "monitor/MonitorView.h"
#include "monitor/ScreenArea.h"

namespace vondrel {

namespace {

QAction* command(QWidget* owner, QMenu* menu, const QString& text, const QKeySequence& keys) {
    auto* action = new QAction(text, owner);
    action->setShortcut(keys);
    action->setShortcutContext(Qt::WindowShortcut);
    owner->addAction(action);
    if (menu != nullptr)
        menu->addAction(action);
    return action;
}

}  // namespace

void MonitorFrame::buildCommands() {
    commands_ = new QMenu(this);
    commands_->setObjectName(QStringLiteral("监控菜单"));
    QAction* save =
        command(this, commands_, QStringLiteral("保存截图"), QKeySequence(Qt::Key_Return));
    save->setShortcuts(
        {QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter), QKeySequence(Qt::Key_Space)});
    connect(save, &QAction::triggered, this, [this] { saveCurrentScreenshot(); });
    commands_->addSeparator();

    QMenu* sizes = commands_->addMenu(QStringLiteral("视图大小"));
    sizes->setObjectName(QStringLiteral("视图大小"));
    struct Choice {
        const char* text;
        ViewSize size;
        Qt::Key key;
    };
    for (const Choice& choice :
         {Choice{"原始大小", ViewSize::full, Qt::Key_1}, Choice{"一半", ViewSize::half, Qt::Key_2},
          Choice{"三分之一", ViewSize::third, Qt::Key_3}}) {
        QAction* action = command(this, sizes, QString::fromUtf8(choice.text),
                                  QKeySequence(Qt::CTRL | choice.key));
        action->setObjectName(QString::fromUtf8(choice.text));
        const ViewSize size = choice.size;
        connect(action, &QAction::triggered, this, [this, size] { setViewSize(size); });
    }
    QAction* tile = command(this, commands_, QStringLiteral("平铺"),
                            QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_T));
    tile->setObjectName(QStringLiteral("平铺"));
    connect(tile, &QAction::triggered, this, [this] { tileViews(); });
    QAction* cascade = command(this, commands_, QStringLiteral("层叠"),
                               QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C));
    cascade->setObjectName(QStringLiteral("层叠"));
    connect(cascade, &QAction::triggered, this, [this] { cascadeViews(); });
    QAction* grid = command(this, commands_, QStringLiteral("按网格排列"),
                            QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_G));
    grid->setObjectName(QStringLiteral("按网格排列"));
    connect(grid, &QAction::triggered, this, [this] { arrangeGrid(); });
    commands_->addSeparator();
    QAction* full = command(this, commands_, QStringLiteral("全屏"), QKeySequence(Qt::Key_F11));
    full->setObjectName(QStringLiteral("全屏"));
    connect(full, &QAction::triggered, this, [this] {
        if (isFullScreen())
            showNormal();
        else
            showFullScreen();
    });

    // Keys with no menu entry: moving between views and scrolling the area.
    struct Step {
        Qt::Key key;
        int columns;
        int rows;
    };
    for (const Step& step : {Step{Qt::Key_Left, -1, 0}, Step{Qt::Key_Right, 1, 0},
                             Step{Qt::Key_Up, 0, -1}, Step{Qt::Key_Down, 0, 1}}) {
        QAction* action = command(this, nullptr, QString(), QKeySequence(step.key));
        connect(action, &QAction::triggered, this,
                [this, step] { moveCurrent(step.columns, step.rows); });
    }
    struct Scroll {
        QKeySequence keys;
        bool vertical;
        int pages;  // +-1 a page, +-2 to the end
    };
    for (const Scroll& scroll :
         {Scroll{QKeySequence(Qt::Key_PageUp), true, -1},
          Scroll{QKeySequence(Qt::Key_PageDown), true, 1},
          Scroll{QKeySequence(Qt::Key_Home), true, -2}, Scroll{QKeySequence(Qt::Key_End), true, 2},
          Scroll{QKeySequence(Qt::SHIFT | Qt::Key_PageUp), false, -1},
          Scroll{QKeySequence(Qt::SHIFT | Qt::Key_PageDown), false, 1}}) {
        QAction* action = command(this, nullptr, QString(), scroll.keys);
        connect(action, &QAction::triggered, this, [this, scroll] {
            if (client_ == nullptr)
                return;
            QScrollBar* bar =
                scroll.vertical ? client_->verticalScrollBar() : client_->horizontalScrollBar();
            if (scroll.pages == 2 || scroll.pages == -2)
                bar->setValue(scroll.pages > 0 ? bar->maximum() : bar->minimum());
            else  // a page is what the area shows (the bar's own step spans the whole wall)
                bar->setValue(bar->value() + scroll.pages * (scroll.vertical
                                                                 ? client_->viewport()->height()
                                                                 : client_->viewport()->width()));
        });
    }
}

// The client keeps the design's size where the frame has room for it, and fills the frame
// where it has not, so its scroll bars are always on screen. Smaller views use the whole frame.
void MonitorFrame::fitClient() {
    if (client_ == nullptr)
        return;
    QSize area = size();
    if (viewSize_ == ViewSize::full) {
        // A frame at its designed size keeps the designed client, whose last rows its own
        // scroll bar reaches; only a frame the screen made smaller fits the client inside it.
        const QSize outer = frameGeometry().size();
        const bool shrunk = outer.width() < kOuterWidth || outer.height() < kOuterHeight;
        area = shrunk ? area.boundedTo(QSize(kClientWidth, kOuterHeight))
                      : QSize(kClientWidth, kOuterHeight);
    }
    if (client_->size() != area)
        client_->setGeometry(QRect(QPoint(0, 0), area));
}

void MonitorFrame::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    fitClient();
    scheduleVisibilityUpdate();
}

int MonitorFrame::gridColumns() const {
    const int width = client_ != nullptr ? client_->viewport()->width() : kClientWidth;
    return ViewGrid::columns(viewSize_, width);
}

void MonitorFrame::setViewSize(ViewSize size) {
    viewSize_ = size;
    if (size != ViewSize::full && !isFullScreen()) {
        // The wall wants all the room the screen gives it.
        if (const QScreen* screen = this->screen()) {
            const QRect available = screen->availableGeometry();
            const QSize decorations = frameGeometry().size() - this->size();
            move(available.topLeft());
            resize(available.size() - decorations);
        }
    }
    fitClient();
    arrangeGrid();
}

void MonitorFrame::arrangeGrid() {
    if (client_ == nullptr)
        return;
    client_->horizontalScrollBar()->setValue(0);
    client_->verticalScrollBar()->setValue(0);
    const int columns = gridColumns();
    const QSize childSize = ViewGrid::childSize(viewSize_);
    for (std::size_t i = 0; i < cells_.size(); ++i) {
        QMdiSubWindow* child = cells_[i].child;
        if (child == nullptr)
            continue;
        if (child->isMaximized() || child->isMinimized())
            child->showNormal();
        child->setGeometry(
            QRect(ViewGrid::position(static_cast<int>(i) + 1, viewSize_, columns), childSize));
    }
    scheduleVisibilityUpdate();
}

void MonitorFrame::tileViews() {
    if (client_ != nullptr)
        client_->tileSubWindows();
    scheduleVisibilityUpdate();
}

void MonitorFrame::cascadeViews() {
    if (client_ != nullptr)
        client_->cascadeSubWindows();
    scheduleVisibilityUpdate();
}

QMdiSubWindow* MonitorFrame::currentChild() const {
    if (client_ == nullptr)
        return nullptr;
    if (QMdiSubWindow* active = client_->activeSubWindow())
        return active;
    return client_->currentSubWindow();
}

void MonitorFrame::moveCurrent(int columns, int rows) {
    std::vector<QMdiSubWindow*> order;
    for (const Cell& cell : cells_) {
        if (cell.child != nullptr)
            order.push_back(cell.child);
    }
    if (order.empty() || client_ == nullptr)
        return;
    const auto found = std::find(order.begin(), order.end(), currentChild());
    int index = found == order.end() ? 0 : static_cast<int>(found - order.begin());
    if (found != order.end()) {
        const int next = index + columns + rows * gridColumns();
        // At the wall's edge the current view stays.
        if (next >= 0 && next < static_cast<int>(order.size()))
            index = next;
    }
    client_->setActiveSubWindow(order[static_cast<std::size_t>(index)]);
    ensureVisible(order[static_cast<std::size_t>(index)]);
}

void MonitorFrame::ensureVisible(QMdiSubWindow* child) {
    if (client_ == nullptr || child == nullptr)
        return;
    const QPoint delta = scrollToShow(client_->viewport()->rect(), child->geometry());
    QScrollBar* across = client_->horizontalScrollBar();
    QScrollBar* down = client_->verticalScrollBar();
    across->setValue(across->value() + delta.x());
    down->setValue(down->value() + delta.y());
}

bool MonitorFrame::saveCurrentScreenshot() {
    QMdiSubWindow* child = currentChild();
    if (child == nullptr)
        return false;
    for (const Cell& cell : cells_) {
        if (cell.child == child && cell.view != nullptr) {
            cell.view->captureScreenshot();
            return true;
        }
    }
    return false;
}

}  // namespace vondrel
