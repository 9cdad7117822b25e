#include "monitor/MonitorView.h"

#include <thread>

#include "monitor/MonitorCanvas.h"
#include "monitor/MonitorSlotTable.h"
#include "monitor/RefreshWorker.h"
#include "monitor/ScreenshotCapture.h"
#include "monitor/ViewChannel.h"

namespace vondrel {

MonitorView::MonitorView(int slot, const MonitorSlotTable& slotTable, DeviceList& list,
                         std::filesystem::path screenshotDir, QWidget* parent)
    : QWidget(parent),
      slot_(slot),
      slotTable_(slotTable),
      list_(list),
      screenshotDir_(std::move(screenshotDir)),
      canvas_(new MonitorCanvas(this)),
      channel_(std::make_shared<ViewChannel>(slot)) {
    setObjectName(QStringLiteral("MonitorView%1").arg(slot));
    resize(kDesignWidth, kDesignHeight);
    channel_->setCanvasSize(canvas_->size());
    channel_->attachView(this);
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
    channel_->detachView();
}

void MonitorView::setCaption(const std::string& caption) {
    caption_ = caption;
    setWindowTitle(QString::fromStdString(caption));
}

void MonitorView::showFrame(const QImage& picture, std::uint64_t sequence) {
    // The on-demand decoder and the worker may finish out of order; never step back in time.
    if (sequence <= shownSequence_) {
        return;
    }
    shownSequence_ = sequence;
    canvas_->setPicture(picture);
    channel_->drawnFrames.fetch_add(1, std::memory_order_relaxed);
}

void MonitorView::showReply(const Bytes& reply) {
    QImage picture;
    if (!picture.loadFromData(reply.data(), static_cast<int>(reply.size()))) {
        return;
    }
    canvas_->setPicture(
        picture.scaled(canvas_->size(), Qt::IgnoreAspectRatio, Qt::FastTransformation));
    channel_->decodedFrames.fetch_add(1, std::memory_order_relaxed);
    channel_->drawnFrames.fetch_add(1, std::memory_order_relaxed);
}

void MonitorView::captureScreenshot() {
    // The address is read now, as the double-click sees it; the fetch runs off the UI thread.
    std::string ip = slotTable_.slot(slot_).ip;
    auto counted = std::make_shared<MonitorThreadScope>();
    std::thread([counted, ip = std::move(ip), list = &list_, dir = screenshotDir_,
                 channel = channel_] {
        // No stop token of the view: a capture that began is finished even if the frame closes,
        // so the file is never cut short; only the process-wide stop aborts it.
        const std::filesystem::path path = vondrel::captureScreenshot(ip, *list, dir, nullptr);
        channel->post([text = QString::fromStdString(path.string())](MonitorView* view) {
            emit view->screenshotSaved(text);
        });
    }).detach();
}

}  // namespace vondrel
