#include "monitor/MonitorCanvas.h"

#include <QColor>
#include <QFont>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <algorithm>

namespace vondrel {

MonitorCanvas::MonitorCanvas(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("画板1"));
    setGeometry(0, 0, kWidth, kHeight);
    // Every pixel is painted from the picture once there is one; before that, the palette.
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    setAutoFillBackground(true);
    noticeTimer_.setSingleShot(true);
    noticeTimer_.setInterval(kNoticeTime);
    connect(&noticeTimer_, &QTimer::timeout, this, [this] {
        notice_.clear();
        update();
    });
}

void MonitorCanvas::setLiveness(Liveness liveness, int offlineSeconds) {
    if (liveness != Liveness::offline)
        offlineSeconds = 0;
    if (liveness == liveness_ && offlineSeconds == offlineSeconds_)
        return;
    liveness_ = liveness;
    offlineSeconds_ = offlineSeconds;
    update();
}

QString MonitorCanvas::livenessText() const {
    switch (liveness_) {
        case Liveness::offline:
            return QStringLiteral("离线 %1 秒").arg(offlineSeconds_);
        case Liveness::waiting:
            return QStringLiteral("等待画面");
        case Liveness::live:
            break;
    }
    return {};
}

void MonitorCanvas::showNotice(const QString& text) {
    notice_ = text;
    noticeTimer_.start();
    update();
}

void MonitorCanvas::setPicture(QImage picture) {
    picture_ = std::move(picture);
    setAttribute(Qt::WA_OpaquePaintEvent, !picture_.isNull());
    update();
}

void MonitorCanvas::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    if (!picture_.isNull()) {
        if (picture_.size() == size()) {
            painter.drawImage(event->rect().topLeft(), picture_, event->rect());
        } else {
            painter.drawImage(rect(), picture_);
        }
    }
    if (liveness_ != Liveness::live)
        paintLiveness(painter);
    if (!notice_.isEmpty())
        paintNotice(painter);
}

// Offline: the picture dimmed, the state in large light text over it. Waiting: the state in
// the palette's own text colour on the empty canvas.
void MonitorCanvas::paintLiveness(QPainter& painter) {
    QFont font = painter.font();
    font.setPixelSize(26);
    font.setBold(true);
    painter.setFont(font);
    const QString text = livenessText();
    if (liveness_ == Liveness::waiting) {
        painter.setPen(palette().color(QPalette::Disabled, QPalette::WindowText));
        painter.drawText(rect(), Qt::AlignCenter, text);
        return;
    }
    // On a plate of its own, so that no picture underneath can make it hard to read.
    painter.fillRect(rect(), QColor(0, 0, 0, 150));
    const QRect plate =
        painter.fontMetrics().boundingRect(rect(), Qt::AlignCenter, text).adjusted(-14, -8, 14, 8);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x20, 0x20, 0x20, 235));
    painter.drawRoundedRect(plate, 6, 6);
    painter.setPen(QColor(0xF2, 0xF2, 0xF2));
    painter.drawText(rect(), Qt::AlignCenter, text);
}

// A band across the lower part of the canvas, readable over any picture.
void MonitorCanvas::paintNotice(QPainter& painter) {
    QFont font = painter.font();
    // The notice names the saved file, so it wraps, in a size that suits a small view too.
    font.setPixelSize(std::max(9, 20 * width() / kWidth));
    font.setBold(true);
    painter.setFont(font);
    const int flags = Qt::AlignCenter | Qt::TextWrapAnywhere;
    const QRect room(4, 0, std::max(1, width() - 8), height());
    const QRect needed = painter.fontMetrics().boundingRect(room, flags, notice_);
    const int bandHeight = std::min(height(), needed.height() + 16);
    const QRect band(0, std::max(0, height() * 13 / 16 - bandHeight), width(), bandHeight);
    painter.fillRect(band, QColor(0, 0, 0, 190));
    painter.setPen(Qt::white);
    painter.drawText(band.adjusted(4, 0, -4, 0), flags, notice_);
}

void MonitorCanvas::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        emit doubleClicked();
    }
    QWidget::mouseDoubleClickEvent(event);
}

void MonitorCanvas::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    emit resized(event->size());
}

}  // namespace vondrel
