#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include <QWidget>

namespace vondrel {

class DeviceList;
class MonitorCanvas;
struct MonitorSlotTable;
class ViewChannel;
struct RefreshWorkerSetup;

// One monitor view: the form for slot i (designed 290 x 540, empty caption) holding the canvas
// `画板1`. start() is its created event: it starts the refresh worker. Destroying the view is
// its will-be-destroyed event: the worker's stop is requested (aborting a fetch in flight), and
// what the worker still posts finds no view and is dropped. A double-click on the canvas saves
// a screenshot on a thread of its own, one at a time.
class MonitorView : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kDesignWidth = 290;
    static constexpr int kDesignHeight = 540;

    MonitorView(int slot, const MonitorSlotTable& slotTable, DeviceList& list,
                std::filesystem::path screenshotDir, QWidget* parent = nullptr);
    ~MonitorView() override;

    int slot() const { return slot_; }
    MonitorCanvas* canvas() const { return canvas_; }
    const std::shared_ptr<ViewChannel>& channel() const { return channel_; }
    std::string caption() const { return caption_; }

    void start(const RefreshWorkerSetup& setup);
    void stop();

    // UI thread only; called through the channel by the worker and the on-demand decoder.
    void setCaption(const std::string& caption);
    void showFrame(const QImage& picture, std::uint64_t sequence);
    // Brings the canvas's liveness mark and the accessible description up to date with the
    // worker's last good reply. Paint work only: it reads what the worker noted.
    void updateLiveness();

    // Starts the screenshot capture (what a double-click does), unless one of this view's is
    // still running.
    void captureScreenshot();
    bool captureRunning() const { return captureRunning_; }

  protected:
    void resizeEvent(QResizeEvent* event) override;

  signals:
    // The screenshot was written to `path`; empty when none was (the phone sent no PNG image,
    // or the file could not be made).
    void screenshotSaved(const QString& path);

  private:
    const int slot_;
    const MonitorSlotTable& slotTable_;
    DeviceList& list_;
    const std::filesystem::path screenshotDir_;
    MonitorCanvas* canvas_;
    std::shared_ptr<ViewChannel> channel_;
    std::string caption_;
    std::uint64_t shownSequence_ = 0;
    bool captureRunning_ = false;
};

}  // namespace vondrel
