#pragma once

#include <QString>
#include <QWidget>
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "control/CommandContext.h"
#include "control/OperatorPanel.h"
#include "monitor/MonitorContext.h"
#include "monitor/UiThreadCall.h"

class QCheckBox;
class QComboBox;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QSlider;
class QTreeView;

namespace vondrel {

class AppContext;
class BatchProgressBar;
class DeviceListModel;
class FileChooser;
class FleetWatch;
class ListFilter;
class WindowFit;

// What the window starts with besides its fixed layout.
struct MainWindowOptions {
    QString ip1 = QStringLiteral("192");
    QString ip2 = QStringLiteral("168");
    QString ip3 = QStringLiteral("100");
    int watchSeconds = 0;               // above 0: 自动巡检 on from the start, at that period
    std::vector<std::string> expected;  // phones an inventory expects, listed as 失踪 at once
};

// The operator's workplace: the device list on the left, the four control groups on the right,
// the status line. Every control carries its form name as objectName. Worker threads reach the
// window only through OperatorPanel, whose calls are queued onto the UI thread.
class MainWindow : public QWidget, public OperatorPanel {
    Q_OBJECT

  public:
    static constexpr const char* kTitle = "Vondrel局域网控制中心 5.0";
    // The monitor workers' pause between two refreshes, set when the window is created.
    static constexpr int kRefreshIntervalMs = 150;
    // The line below the form's controls (filter, batch progress): the window grows by it.
    static constexpr int kStripHeight = 30;

    explicit MainWindow(AppContext& context, const MainWindowOptions& options = {},
                        QWidget* parent = nullptr);
    ~MainWindow() override;

    // OperatorPanel: safe from any thread.
    void setStatusText(const std::string& text) override;
    void setScanEnabled(bool enabled) override;
    int sliderPosition() const override { return sliderMirror_.load(); }
    void showInformation(const std::string& text, const std::string& caption) override;

    // The handlers, also reachable from tests.
    void updateTickedLabel();
    void tickSelected();        // 选中
    void untickSelected();      // 取消
    void monitorSelected();     // 监控
    void monitorAll();          // 监控全部
    void tickFailed();          // 选中失败
    void tickAbnormal();        // 选中异常
    void setWatching(bool on);  // 自动巡检
    // Scrolls the first ticked row into view and makes it current (the filter is cleared if it
    // hid that row); what a command that ticks rows for the operator ends with.
    void showFirstTickedRow();
    void clearList();  // 清空列表
    void headerClicked(int column);
    void tickAllClicked();                  // 选择框1
    std::vector<int> selectedRows() const;  // ascending

    DeviceListModel& model() { return *model_; }
    FleetWatch& watch() { return *watch_; }
    BatchProgressBar& batchProgress() { return *progress_; }
    ListFilter& listFilter() { return *filter_; }
    WindowFit& windowFit() { return *fit_; }
    QMenu& popupMenu() { return *menu_; }
    CommandContext& commandContext() { return commandContext_; }
    // Where double-clicked screenshots go (default ~/Screenshot/); tests pass their own.
    void setScreenshotDir(std::filesystem::path dir) {
        monitorContext_.screenshotDir = std::move(dir);
    }

    // Test seam: message boxes are handed to `recorder` instead of being shown.
    using MessageRecorder = std::function<void(const QString& text, const QString& caption)>;
    void recordMessagesInstead(MessageRecorder recorder) { messageRecorder_ = std::move(recorder); }

  protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    void buildLayout(const MainWindowOptions& options);
    void buildDeviceList();
    void buildSubnetGroup(const MainWindowOptions& options);
    void buildFileGroups();
    void buildOperationsGroup();
    void buildMenu();
    void bindEvents();
    void startScanFromUi();
    void fitOuterSize();
    void presentMessage(const QString& text, const QString& caption);

    void startFleetOptions(const MainWindowOptions& options);
    void fillSlots(const std::vector<int>& rows);
    void openMonitor();
    void nameForScreenReaders();
    bool listKeyPressed(const QKeyEvent& key);
    void popupAtCurrentRow();
    void copySelectedRows();
    void buildStatusStrip();
    void placeStatusStrip();
    void syncTickAll();

    AppContext& context_;
    std::unique_ptr<FleetWatch> watch_;  // before the monitor context, whose frames it takes
    CommandContext commandContext_;
    MonitorContext monitorContext_;
    DeviceListModel* model_ = nullptr;
    QTreeView* list_ = nullptr;
    QCheckBox* tickAll_ = nullptr;
    QLineEdit* ip1_ = nullptr;
    QLineEdit* ip2_ = nullptr;
    QLineEdit* ip3_ = nullptr;
    QPushButton* scanButton_ = nullptr;
    QLineEdit* scriptFile_ = nullptr;
    QLineEdit* uploadFile_ = nullptr;
    QComboBox* operations_ = nullptr;
    QSlider* slider_ = nullptr;
    QLabel* status_ = nullptr;
    QMenu* menu_ = nullptr;
    FileChooser* scriptChooser_ = nullptr;
    FileChooser* uploadChooser_ = nullptr;
    QWidget* strip_ = nullptr;
    ListFilter* filter_ = nullptr;
    BatchProgressBar* progress_ = nullptr;
    WindowFit* fit_ = nullptr;
    std::atomic<int> sliderMirror_{1};
    MessageRecorder messageRecorder_;
    bool outerSizeFitted_ = false;
    UiThreadTarget<MainWindow> self_{this};  // how worker threads reach the window
};

// The list font: 新宋体 at 16 px, or an installed CJK font of that size when it is missing.
QFont deviceListFont();

}  // namespace vondrel
