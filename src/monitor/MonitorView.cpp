#include "monitor/MonitorView.h"

#include <QDir>
#include <QResizeEvent>
#include <chrono>
#include <optional>
#include <thread>

#include "control/ScreenshotCapture.h"
#include "monitor/AccessibleView.h"
#include "monitor/MonitorCanvas.h"
#include "monitor/MonitorSlotTable.h"
#include "monitor/RefreshWorker.h"
#include "monitor/ViewChannel.h"

namespace vondrel {

namespace {

// The saved file as the operator knows the folder: the home folder written as "~".
QString shownPath(const QString& path) {
    const QString home = QDir::homePath();
    if (!home.isEmpty() && path.startsWith(home + QLatin1Char('/')))
        return QStringLiteral("~") + path.mid(home.size());
    return path;
}

}  // namespace

void MonitorView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The canvas keeps its designed size in a view of about the designed size (the MDI child's
    // frame takes a few pixels of it); a smaller view shows it scaled down whole, the phone's
    // proportions kept, so the decoder covers no more than is shown.
    const QSize design(MonitorCanvas::kWidth, MonitorCanvas::kHeight);
    if (width() >= design.width() * 3 / 4 && height() >= design.height() * 3 / 4) {
        canvas_->setGeometry(QRect(QPoint(0, 0), design));
        return;
    }
    const QSize fitted = design.scaled(size().expandedTo(QSize(1, 1)), Qt::KeepAspectRatio);
    canvas_->setGeometry(QRect(QPoint((width() - fitted.width()) / 2, 0), fitted));
}

MonitorView::MonitorView(int slot, const MonitorSlotTable& slotTable, DeviceList& list,
                         std::filesystem::path screenshotDir, QWidget* parent)
    : QWidget(parent),
      slot_(slot),
      slotTable_(slotTable),
      list_(list),
      screenshotDir_(std::move(screenshotDir)),
      canvas_(new MonitorCanvas(this)),
      channel_(std::make_shared<ViewChannel>(slot, this)) {
    setObjectName(QStringLiteral("MonitorView%1").arg(slot));
    exposeAsScreenView(this);
    setAccessibleName(
        QString::fromStdString(slotTable_.slot(slot_).name + " " + slotTable_.slot(slot_).ip));
    resize(kDesignWidth, kDesignHeight);
    setAccessibleDescription(canvas_->livenessText());
    channel_->setCanvasSize(canvas_->size());
    connect(canvas_, &MonitorCanvas::resized, this,
            [this](QSize size) { channel_->setCanvasSize(size); });
    connect(canvas_, &MonitorCanvas::doubleClicked, this, &MonitorView::captureScreenshot);
}

MonitorView::~MonitorView() {
    stop();
}

void MonitorView::start(const RefreshWorkerSetup& setup) {
    startRefreshWorker(channel_, setup);
}

void MonitorView::stop() {
    channel_->stop()->request();
}

void MonitorView::setCaption(const std::string& caption) {
    caption_ = caption;
    setWindowTitle(QString::fromStdString(caption));
    const MonitorSlotTable::Slot slot = slotTable_.slot(slot_);
    setAccessibleName(QString::fromStdString(slot.name + " " + slot.ip));
}

void MonitorView::updateLiveness() {
    using std::chrono::steady_clock;
    const std::optional<steady_clock::time_point> last = channel_->lastGoodReply();
    MonitorCanvas::Liveness liveness = MonitorCanvas::Liveness::live;
    int seconds = 0;
    const steady_clock::duration since = steady_clock::now() - channel_->goodReplyAwaitedSince();
    if (since >= ViewChannel::kOfflineAfter && (last || canvas_->picture().isNull())) {
        // Offline whether or not a picture ever came; a picture drawn just before its reply
        // was noted as good is not.
        liveness = MonitorCanvas::Liveness::offline;
        seconds = static_cast<int>(std::chrono::floor<std::chrono::seconds>(since).count());
    } else if (canvas_->picture().isNull()) {
        liveness = MonitorCanvas::Liveness::waiting;
    }
    canvas_->setLiveness(liveness, seconds);
    const QString text = canvas_->livenessText();
    const QString description = text.isEmpty() ? QStringLiteral("在线") : text;
    if (accessibleDescription() != description)
        setAccessibleDescription(description);
}

void MonitorView::showFrame(const QImage& picture, std::uint64_t sequence) {
    // The on-demand decoder and the worker may finish out of order; never step back in time.
    if (sequence <= shownSequence_) {
        return;
    }
    shownSequence_ = sequence;
    canvas_->setPicture(picture);
    channel_->counters().drawn.fetch_add(1, std::memory_order_relaxed);
    updateLiveness();
}

void MonitorView::captureScreenshot() {
    // A second double-click while the first capture runs would only open another connection to
    // a phone that is already slow to answer.
    if (captureRunning_) {
        return;
    }
    captureRunning_ = true;
    // The address is read now, as the double-click sees it; the fetch runs off the UI thread.
    std::string ip = slotTable_.slot(slot_).ip;
    auto counted = std::make_shared<MonitorThreadScope>();
    std::thread([counted, ip = std::move(ip), list = &list_, dir = screenshotDir_,
                 channel = channel_] {
        // No stop token of the view: a capture that began is finished even if the frame closes,
        // so the file is never cut short; only the process-wide stop aborts it.
        const std::filesystem::path path = vondrel::captureScreenshot(ip, *list, dir, nullptr);
        channel->link().post([text = QString::fromStdString(path.string())](MonitorView& view) {
            view.captureRunning_ = false;
            view.canvas_->showNotice(text.isEmpty() ? QStringLiteral("截图失败")
                                                    : QStringLiteral("已保存：") + shownPath(text));
            emit view.screenshotSaved(text);
        });
    }).detach();
}

}  // namespace vondrel
