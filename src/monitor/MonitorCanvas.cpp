#include "monitor/MonitorCanvas.h"

#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>

namespace vondrel {

MonitorCanvas::MonitorCanvas(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("画板1"));
    setGeometry(0, 0, kWidth, kHeight);
    // Every pixel is painted from the picture once there is one; before that, the palette.
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    setAutoFillBackground(true);
}

void MonitorCanvas::setPicture(QImage picture) {
    picture_ = std::move(picture);
    setAttribute(Qt::WA_OpaquePaintEvent, !picture_.isNull());
    update();
}

void MonitorCanvas::paintEvent(QPaintEvent* event) {
    if (picture_.isNull()) {
        return;
    }
    QPainter painter(this);
    if (picture_.size() == size()) {
        painter.drawImage(event->rect().topLeft(), picture_, event->rect());
    } else {
        painter.drawImage(rect(), picture_);
    }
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
