#include "app/MainWindow.h"

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QFontDatabase>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QSlider>
#include <QStatusBar>
#include <QTreeView>
#include <algorithm>
#include <chrono>
#include <mutex>

#include "app/AccessibleRoles.h"
#include "app/AppContext.h"
#include "app/BatchProgressBar.h"
#include "app/DeviceListModel.h"
#include "app/FileChooser.h"
#include "app/FleetWatch.h"
#include "app/ListFilter.h"
#include "app/RowCopy.h"
#include "app/WindowFit.h"
#include "control/BatchCommands.h"
#include "control/ListSort.h"
#include "control/PhoneCommand.h"
#include "control/ScreenshotCapture.h"
#include "discovery/SubnetScan.h"
#include "monitor/AccessibleFrame.h"
#include "monitor/MonitorFrame.h"
#include "monitor/RefreshWorker.h"
#include "threading/StopToken.h"

namespace vondrel {

namespace {

// Pixels, indexed by column. They add up to 690 of the list's 718. A column added to kColumnCount
// without a width here would get 0 and not be seen.
constexpr int kColumnWidths[kColumnCount] = {40, 180, 110, 160, 200};

// Returns the widget with its own type, so a control can be created, named, positioned and stored
// in one expression. Coordinates count from the parent's corner, so a button inside a group box
// moves with its box. The parent passed at construction owns the widget.
template <typename Widget>
Widget* place(Widget* widget, const char* name, int x, int y, int w, int h) {
    widget->setObjectName(QString::fromUtf8(name));
    widget->setGeometry(x, y, w, h);
    return widget;
}

QPushButton* button(QWidget* parent, const char* name, const char* text, int x, int y, int w,
                    int h) {
    return place(new QPushButton(QString::fromUtf8(text), parent), name, x, y, w, h);
}

QLineEdit* edit(QWidget* parent, const char* name, const QString& text, int x, int y, int w,
                int h) {
    return place(new QLineEdit(text, parent), name, x, y, w, h);
}

QLabel* label(QWidget* parent, const char* name, const char* text, int x, int y, int w, int h) {
    return place(new QLabel(QString::fromUtf8(text), parent), name, x, y, w, h);
}

QGroupBox* group(QWidget* parent, const char* name, const char* title, int x, int y, int w, int h) {
    return place(new QGroupBox(QString::fromUtf8(title), parent), name, x, y, w, h);
}

}  // namespace

QFont deviceListFont() {
    const QString family = QStringLiteral("新宋体");
    if (!QFontDatabase::hasFamily(family)) {
        // The usual CJK families first, then whatever the system has for Simplified Chinese.
        // The list keeps asking for 新宋体; Qt draws it with the substitute.
        const QStringList preferred = {
            QStringLiteral("NSimSun"),
            QStringLiteral("SimSun"),
            QStringLiteral("Noto Sans Mono CJK SC"),
            QStringLiteral("Noto Sans CJK SC"),
            QStringLiteral("WenQuanYi Micro Hei Mono"),
            QStringLiteral("WenQuanYi Micro Hei"),
        };
        // Only installed families go in, best first, because Qt tries substitutes in the order of
        // the list.
        QStringList substitutes;
        for (const QString& candidate : preferred) {
            if (QFontDatabase::hasFamily(candidate))
                substitutes << candidate;
        }
        substitutes << QFontDatabase::families(QFontDatabase::SimplifiedChinese);
        if (!substitutes.isEmpty())
            QFont::insertSubstitutions(family, substitutes);
    }
    QFont font(family);
    // Pixels rather than points, so the text height does not depend on the screen's DPI, just as
    // the rest of the layout is given in pixels.
    font.setPixelSize(16);
    return font;
}

MainWindow::MainWindow(AppContext& context, const MainWindowOptions& options, QWidget* parent)
    : QWidget(parent),
      context_(context),
      watch_(std::make_unique<FleetWatch>(context.deviceList())),
      commandContext_{context.launcher(), context.sysTools(), context.deviceList(), *this,
                      &context.batchBoard()},
      monitorContext_{context.slotTable(),
                      context.mdiHost(),
                      context.deviceList(),
                      context.refreshIntervalMs,
                      defaultScreenshotDir(),
                      {},
                      {},
                      nullptr,
                      [watch = watch_.get()](const std::string& address, const Bytes& frame) {
                          watch->offerViewFrame(address, frame);
                      }} {
    setWindowTitle(QString::fromUtf8(kTitle));
    exposeAsAccessibleFrame(this);
    buildLayout(options);
    buildStatusStrip();
    nameForScreenReaders();
    bindEvents();
    // The line of the batches and the filter sits in the band below the list, where the form has
    // no control, so the window keeps the form's size.
    fit_ = new WindowFit(*this, QSize(978, 570), QPoint(50, 50));
    fit_->fit();
    placeStatusStrip();
    // The window's created event.
    context_.refreshIntervalMs.store(kRefreshIntervalMs);
    startFleetOptions(options);
}

MainWindow::~MainWindow() {
    watch_->stop();
    // The monitor frame's workers read the slot table and the list this window works with;
    // none of them may outlive what they read.
    closeMonitorFrame();
    waitForMonitorThreads(std::chrono::seconds(5));
}

void MainWindow::buildLayout(const MainWindowOptions& options) {
    buildDeviceList();
    buildSubnetGroup(options);
    buildFileGroups();
    buildOperationsGroup();
    status_ = label(this, "标签_提示", "", 747, 498, 208, 24);
    buildMenu();
}

void MainWindow::buildDeviceList() {
    list_ = place(new QTreeView(this), "超级列表框1", 8, 8, 718, 526);
    model_ = new DeviceListModel(context_.deviceList(), this);
    // The header takes its sections from the model, so the column widths below can only be set
    // after this.
    list_->setModel(model_);
    list_->setRootIsDecorated(false);
    list_->setItemsExpandable(false);
    // Lets the view measure one row instead of all of them; it holds as long as every row has the
    // same height.
    list_->setUniformRowHeights(true);
    list_->setAllColumnsShowFocus(true);
    list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The view does no sorting of its own; headerClicked sorts the DeviceList itself.
    list_->setSortingEnabled(false);
    list_->setFont(deviceListFont());
    QHeaderView* header = list_->header();
    header->setStretchLastSection(false);
    // Must come after setSortingEnabled(false), which also turns section clicks off. Without it
    // sectionClicked would not fire and no column could be sorted.
    header->setSectionsClickable(true);
    header->setSectionsMovable(false);
    for (int c = 0; c < kColumnCount; ++c)
        header->resizeSection(c, kColumnWidths[c]);

    // Lies over the header of the tick column.
    tickAll_ = place(new QCheckBox(this), "选择框1", 12, 11, 15, 15);
    // The box is the list's sibling, not its child. It spans x 12 to 27, inside the first column,
    // which runs from about 8 to 48, so it has to stay above the list to be seen and clicked.
    tickAll_->raise();
}

// Below the form's controls, so that none of them moves: the list's filter, then the batches'
// progress with its 取消.
void MainWindow::buildStatusStrip() {
    auto* strip = new QStatusBar(this);
    strip->setObjectName(QStringLiteral("状态栏"));
    strip->setSizeGripEnabled(false);
    filter_ = new ListFilter(*list_, context_.deviceList(), strip);
    progress_ = new BatchProgressBar(context_.batchBoard(), strip);
    strip->addWidget(filter_, 2);
    strip->addWidget(progress_, 3);
    strip_ = strip;
}

void MainWindow::placeStatusStrip() {
    const QSize design = fit_->designClient();
    strip_->setGeometry(QRect(QPoint(0, design.height() - kStripHeight) - fit_->offset(),
                              QSize(design.width(), kStripHeight)));
}

void MainWindow::buildSubnetGroup(const MainWindowOptions& options) {
    QGroupBox* subnet = group(this, "分组框1", "设置网段", 742, 8, 216, 112);
    ip1_ = edit(subnet, "编辑框_ip1", options.ip1, 12, 25, 44, 24);
    label(subnet, "标签1", " .", 57, 25, 16, 24);
    ip2_ = edit(subnet, "编辑框_ip2", options.ip2, 80, 25, 44, 24);
    label(subnet, "标签2", " .", 125, 25, 16, 24);
    ip3_ = edit(subnet, "编辑框_ip3", options.ip3, 148, 25, 44, 24);
    // Kept in a member, unlike 按钮2, because setScanEnabled and the Enter key in eventFilter need
    // it later.
    scanButton_ = button(subnet, "按钮1", "扫描设备", 12, 65, 72, 32);
    button(subnet, "按钮2", "清空列表", 112, 66, 80, 32);
}

// 脚本操作 and 文件操作: the file to run and the file to upload, each with its chooser.
void MainWindow::buildFileGroups() {
    QGroupBox* script = group(this, "分组框2", "脚本操作", 742, 128, 216, 104);
    scriptFile_ = edit(script, "编辑框_脚本文件名", QString(), 16, 23, 136, 24);
    button(script, "按钮3", "...", 159, 24, 40, 24);
    button(script, "按钮4", "运行脚本", 16, 56, 80, 32);
    button(script, "按钮5", "停止脚本", 120, 56, 80, 32);
    scriptChooser_ = new FileChooser(QStringLiteral("通用对话框1"), script);

    QGroupBox* files = group(this, "分组框3", "文件操作", 742, 240, 216, 104);
    uploadFile_ = edit(files, "编辑框_要发送的脚本文件名", QString(), 16, 24, 136, 24);
    button(files, "按钮8", "...", 160, 24, 40, 24);
    button(files, "按钮7", "发送脚本", 120, 56, 80, 32);
    uploadChooser_ = new FileChooser(QStringLiteral("通用对话框2"), files);
}

void MainWindow::buildOperationsGroup() {
    QGroupBox* other = group(this, "分组框4", "其他操作", 742, 352, 216, 136);
    operations_ = place(new QComboBox(other), "组合框_其他操作", 16, 25, 184, 20);
    // The core's table gives the items their order, so an index always means one operation.
    for (const DeviceRequest item : deviceOperationItems()) {
        // A string_view need not end in a zero byte, so its length is passed along with the
        // pointer.
        const std::string_view text = requestForm(item).choice;
        operations_->addItem(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
    }
    // Nothing chosen at first, so that 操作设备 cannot reboot a fleet by accident.
    operations_->setCurrentIndex(-1);
    slider_ = place(new QSlider(Qt::Horizontal, other), "滑块条1", 8, 54, 192, 40);
    slider_->setRange(1, 10);
    // valueChanged is not connected yet, so this value does not reach sliderMirror_. The mirror
    // starts at 1 by itself; change one and the other must follow.
    slider_->setValue(1);
    slider_->setPageStep(5);
    slider_->setSingleStep(1);
    slider_->setTickInterval(1);
    slider_->setTickPosition(QSlider::TicksBothSides);
    button(other, "按钮6", "操作设备", 120, 97, 80, 32);
}

void MainWindow::buildMenu() {
    menu_ = new QMenu(this);
    menu_->setObjectName(QStringLiteral("菜单"));
    for (const char* text :
         {"选中", "取消", "监控", "监控全部", "选中失败", "选中异常", "自动巡检"}) {
        QAction* action = menu_->addAction(QString::fromUtf8(text));
        action->setObjectName(QString::fromUtf8(text));
    }
    menu_->actions().last()->setCheckable(true);
}

// Names of the controls whose form gives them no text of their own to be read by.
void MainWindow::nameForScreenReaders() {
    ip1_->setAccessibleName(QStringLiteral("网段第一段"));
    ip2_->setAccessibleName(QStringLiteral("网段第二段"));
    ip3_->setAccessibleName(QStringLiteral("网段第三段"));
    tickAll_->setAccessibleName(QStringLiteral("全选"));
    slider_->setAccessibleName(QStringLiteral("屏幕亮度"));
    list_->setAccessibleName(QStringLiteral("设备列表"));
    scriptFile_->setAccessibleName(QStringLiteral("脚本文件"));
    uploadFile_->setAccessibleName(QStringLiteral("要发送的脚本文件"));
    // The group is 其他操作 already; the box says what it chooses.
    operations_->setAccessibleName(QStringLiteral("设备操作"));
    // 标签_提示 is read by what it shows (a QLabel's own name is its text).
    for (const char* separator : {"标签1", "标签2"})
        exposeAsSeparator(findChild<QLabel*>(QString::fromUtf8(separator)));
    findChild<QPushButton*>(QStringLiteral("按钮3"))
        ->setAccessibleName(QStringLiteral("选择脚本文件"));
    findChild<QPushButton*>(QStringLiteral("按钮8"))
        ->setAccessibleName(QStringLiteral("选择要发送的脚本文件"));
    menu_->setAccessibleName(QStringLiteral("设备菜单"));
}

void MainWindow::bindEvents() {
    auto find = [this](const char* name) {
        return findChild<QPushButton*>(QString::fromUtf8(name));
    };
    connect(scanButton_, &QPushButton::clicked, this, [this] { startScanFromUi(); });
    connect(find("按钮2"), &QPushButton::clicked, this, [this] { clearList(); });
    connect(find("按钮4"), &QPushButton::clicked, this,
            [this] { startRunScripts(commandContext_, scriptFile_->text().toStdString()); });
    connect(find("按钮5"), &QPushButton::clicked, this,
            [this] { startStopScripts(commandContext_); });
    connect(find("按钮6"), &QPushButton::clicked, this,
            [this] { startDeviceOperation(commandContext_, operations_->currentIndex()); });
    connect(find("按钮7"), &QPushButton::clicked, this,
            [this] { startUpload(commandContext_, uploadFile_->text().toStdString()); });
    connect(find("按钮3"), &QPushButton::clicked, this,
            [this] { scriptChooser_->chooseInto(*scriptFile_); });
    connect(find("按钮8"), &QPushButton::clicked, this,
            [this] { uploadChooser_->chooseInto(*uploadFile_); });
    connect(tickAll_, &QCheckBox::clicked, this, [this] { tickAllClicked(); });
    connect(list_->header(), &QHeaderView::sectionClicked, this,
            [this](int column) { headerClicked(column); });
    connect(model_, &DeviceListModel::tickToggledByOperator, this,
            [this](int, int) { updateTickedLabel(); });
    connect(slider_, &QSlider::valueChanged, this,
            [this](int value) { sliderMirror_.store(value); });

    const QList<QAction*> actions = menu_->actions();
    connect(actions[0], &QAction::triggered, this, [this] { tickSelected(); });
    connect(actions[1], &QAction::triggered, this, [this] { untickSelected(); });
    connect(actions[2], &QAction::triggered, this, [this] { monitorSelected(); });
    connect(actions[3], &QAction::triggered, this, [this] { monitorAll(); });
    connect(actions[4], &QAction::triggered, this, [this] { tickFailed(); });
    connect(actions[5], &QAction::triggered, this, [this] { tickAbnormal(); });
    connect(actions[6], &QAction::toggled, this, [this](bool on) { setWatching(on); });

    list_->installEventFilter(this);
    list_->viewport()->installEventFilter(this);
    ip3_->installEventFilter(this);
}

// Returns true only for keys that listKeyPressed has handled; everything else goes on to the
// widget it was meant for, including the right click and the Enter key acted on here.
bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == list_->viewport() && event->type() == QEvent::MouseButtonPress) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::RightButton) {
            // After the view has taken the press (and moved its selection).
            const QPoint where = mouse->globalPosition().toPoint();
            QMetaObject::invokeMethod(
                this, [this, where] { menu_->popup(where); }, Qt::QueuedConnection);
        }
    } else if (watched == list_ && event->type() == QEvent::KeyPress) {
        // Stopping the event here keeps the view from also applying its own meaning to the key,
        // such as selecting on the space bar.
        if (listKeyPressed(*static_cast<QKeyEvent*>(event)))
            return true;
    } else if (watched == ip3_ && event->type() == QEvent::KeyRelease) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Acting on release and ignoring auto-repeat makes one long press start one scan. The
        // button's state is checked because Enter does not pass through the button, which would
        // refuse a click while disabled.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && !key->isAutoRepeat() &&
            scanButton_->isEnabled()) {
            startScanFromUi();
        }
    }
    return QWidget::eventFilter(watched, event);
}

// The list's own keys: the space bar toggles the focused row's tick, the Menu key and Shift+F10
// open the pop-up menu, Ctrl+A and Ctrl+C select and copy whole rows. True when handled.
bool MainWindow::listKeyPressed(const QKeyEvent& key) {
    // The keypad flag is dropped so that a key on the numeric pad counts like its twin on the main
    // block.
    const Qt::KeyboardModifiers modifiers = key.modifiers() & ~Qt::KeypadModifier;
    if (key.key() == Qt::Key_Space && modifiers == Qt::NoModifier) {
        if (list_->currentIndex().isValid())
            model_->operatorToggle(list_->currentIndex().row());
        // Handled even without a current row, so the view never sees a plain space.
        return true;
    }
    if ((key.key() == Qt::Key_Menu && modifiers == Qt::NoModifier) ||
        (key.key() == Qt::Key_F10 && modifiers == Qt::ShiftModifier)) {
        popupAtCurrentRow();
        return true;
    }
    if (key.matches(QKeySequence::SelectAll)) {
        list_->selectAll();
        return true;
    }
    if (key.matches(QKeySequence::Copy)) {
        copySelectedRows();
        return true;
    }
    return false;
}

// Under the current row's address cell, or the list's top corner when there is no current row.
void MainWindow::popupAtCurrentRow() {
    QPoint where(0, 0);
    const QModelIndex current = list_->currentIndex();
    if (current.isValid()) {
        // visualRect answers in viewport coordinates, which is why the point is mapped through the
        // viewport, not the list, below.
        const QRect cell = list_->visualRect(list_->model()->index(current.row(), kColumnIp));
        where = cell.isValid() ? cell.bottomLeft() : where;
    }
    menu_->popup(list_->viewport()->mapToGlobal(where));
    // Highlights the first entry, so the arrow keys and Enter work at once for someone who opened
    // the menu from the keyboard.
    if (!menu_->actions().isEmpty())
        menu_->setActiveAction(menu_->actions().first());
}

void MainWindow::copySelectedRows() {
    const QString text = copiedRowsText(context_.deviceList().snapshot(), selectedRows());
    if (!text.isEmpty())
        QGuiApplication::clipboard()->setText(text);
}

void MainWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Once per window: a later hide and show must not move it back to its starting place. The call
    // is queued because the frame's size may not be known while the show event is still being
    // handled.
    if (!outerSizeFitted_) {
        outerSizeFitted_ = true;
        QMetaObject::invokeMethod(
            this, [this] { fitOuterSize(); }, Qt::QueuedConnection);
    }
}

// The layout gives the outer size, within the screen; a window manager's frame comes out of
// the client area.
void MainWindow::fitOuterSize() {
    fit_->fit();
    placeStatusStrip();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // Work still running must stop before anything it uses goes away; the monitor frame, if
    // open, must not keep the process alive either.
    StopToken::global().request();
    event->accept();
    QCoreApplication::quit();
}

// The text is converted on the calling thread and moved into the lambda as a copy, so the caller's
// string may go away before the label is set.
void MainWindow::setStatusText(const std::string& text) {
    self_.post(
        [t = QString::fromStdString(text)](MainWindow& window) { window.status_->setText(t); });
}

void MainWindow::setScanEnabled(bool enabled) {
    self_.post([enabled](MainWindow& window) { window.scanButton_->setEnabled(enabled); });
}

// Returns without waiting for the operator; the box opens later, on the UI thread.
void MainWindow::showInformation(const std::string& text, const std::string& caption) {
    self_.post([t = QString::fromStdString(text), c = QString::fromStdString(caption)](
                   MainWindow& window) { window.presentMessage(t, c); });
}

void MainWindow::presentMessage(const QString& text, const QString& caption) {
    if (messageRecorder_) {
        messageRecorder_(text, caption);
        return;
    }
    QMessageBox box(QMessageBox::Information, caption, text, QMessageBox::Ok, this);
    // exec runs its own event loop, so posted calls and other events are still handled while the
    // box is open. State may have changed by the time it returns.
    box.exec();
}

void MainWindow::updateTickedLabel() {
    status_->setText(QStringLiteral("已选中：") +
                     QString::number(context_.deviceList().tickedCount()));
    syncTickAll();
}

// 选择框1 shows whether every row is ticked, so its next click always changes something. With
// no rows it keeps what the operator last set.
void MainWindow::syncTickAll() {
    DeviceList& list = context_.deviceList();
    std::lock_guard<CriticalLock> guard(list.lock());
    const int rows = list.rowCount();
    if (rows > 0)
        tickAll_->setChecked(list.tickedCount() == rows);
}

std::vector<int> MainWindow::selectedRows() const {
    std::vector<int> rows;
    for (const QModelIndex& index : list_->selectionModel()->selectedRows()) {
        // A row the filter hides is not what the operator sees selected.
        if (!list_->isRowHidden(index.row(), QModelIndex()))
            rows.push_back(index.row());
    }
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

// Rows outside the selection keep their ticks.
void MainWindow::tickSelected() {
    for (int row : selectedRows())
        context_.deviceList().setTickState(row, 1);
    // The ticks were written to the list behind the model's back; without this the view would go
    // on showing the old ones.
    model_->refresh();
    updateTickedLabel();
}

void MainWindow::untickSelected() {
    for (int row : selectedRows())
        context_.deviceList().setTickState(row, 0);
    model_->refresh();
    updateTickedLabel();
}

void MainWindow::tickAllClicked() {
    // clicked is emitted after the box has changed, so isChecked already gives the new state.
    context_.deviceList().setAllTicks(tickAll_->isChecked() ? 1 : 0);
    model_->refresh();
    updateTickedLabel();
}

void MainWindow::clearList() {
    context_.deviceList().deleteAll();
    model_->refresh();
    // Clears the line instead of showing a count of zero.
    status_->setText(QString());
}

// Sorts by the clicked column, at the price of all ticks.
void MainWindow::headerClicked(int column) {
    DeviceList& list = context_.deviceList();
    if (list.rowCount() == 0)
        return;
    // Only the columns from kColumnIp to kColumnState sort. A click on any other leaves both order
    // and ticks alone.
    if (column < kColumnIp || column > kColumnState)
        return;
    {
        // One hold for untick and sort, so no worker's write falls between the two.
        std::lock_guard<CriticalLock> guard(list.lock());
        list.setAllTicks(0);
        sortListByColumn(list, column);
    }
    // After the hold has ended, so workers need not wait for the view.
    model_->refresh();
    // Every row is unticked now; the label says so, as after any other untick.
    updateTickedLabel();
}

void MainWindow::tickFailed() {
    DeviceList& list = context_.deviceList();
    {
        std::lock_guard<CriticalLock> guard(list.lock());
        for (int row = 0; row < list.rowCount(); ++row)
            list.setTickState(row, needsRetry(list.rowOutcome(row)) ? 1 : 0);
    }
    model_->refresh();
    updateTickedLabel();
    showFirstTickedRow();
}

// The first ticked row may be far down a long list: bring it into view and make it current.
void MainWindow::showFirstTickedRow() {
    for (int row = 0; row < model_->rowCount(); ++row) {
        if (context_.deviceList().tickState(row) != 1)
            continue;
        if (list_->isRowHidden(row, QModelIndex()))
            filter_->clear();
        const QModelIndex first = model_->index(row, kColumnIp);
        list_->selectionModel()->setCurrentIndex(first, QItemSelectionModel::NoUpdate);
        list_->scrollTo(first, QAbstractItemView::PositionAtCenter);
        break;
    }
}

void MainWindow::monitorSelected() {
    const std::vector<int> rows = selectedRows();
    std::vector<std::int32_t>& selection = context_.monitorSelection();
    // Replaces the earlier selection, also with an empty one when no row is selected. monitorAll
    // leaves this list as it is.
    selection.assign(rows.begin(), rows.end());
    fillSlots(rows);
    openMonitor();
}

void MainWindow::monitorAll() {
    std::vector<int> rows;
    {
        DeviceList& list = context_.deviceList();
        std::lock_guard<CriticalLock> guard(list.lock());
        // Rows beyond the table's size are left out: with 130 devices and 108 slots, rows 0 to 107
        // are shown.
        const int count = std::min(list.rowCount(), MonitorSlotTable::kSlots);
        for (int row = 0; row < count; ++row) {
            rows.push_back(row);
        }
    }
    fillSlots(rows);
    openMonitor();
}

// Slot i from the i-th of `rows`, up to the table's 108 slots; the names and addresses are
// read in one hold of the list, so a worker's write cannot fall between two of them.
void MainWindow::fillSlots(const std::vector<int>& rows) {
    std::vector<MonitorSlotTable::Slot> devices;
    {
        DeviceList& list = context_.deviceList();
        std::lock_guard<CriticalLock> guard(list.lock());
        const std::size_t count = std::min<std::size_t>(rows.size(), MonitorSlotTable::kSlots);
        for (std::size_t i = 0; i < count; ++i) {
            devices.push_back(
                {list.cellText(rows[i], kColumnName), list.cellText(rows[i], kColumnIp)});
        }
    }
    // Called after the list's lock is released, so this thread does not hold that lock while the
    // table takes its own.
    context_.slotTable().assign(devices);
}

// The frame reads the slot table while it builds its grid, so the table's locks are released
// before it opens.
void MainWindow::openMonitor() {
    // Once closeEvent has asked everything to stop, no new monitor frame may open during the
    // shutdown.
    if (StopToken::global().requested())
        return;
    openMonitorFrame(monitorContext_);
}

// Shared by 按钮1 and the Enter key in ip3_. The three parts go on exactly as typed; nothing is
// checked here.
void MainWindow::startScanFromUi() {
    // Answers false while a scan runs; 按钮1 is disabled then anyway.
    startScan(commandContext_, ip1_->text().toStdString(), ip2_->text().toStdString(),
              ip3_->text().toStdString());
}

}  // namespace vondrel
