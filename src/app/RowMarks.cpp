#include "app/RowMarks.h"

#include <QPainter>
#include <QPainterPath>

namespace vondrel {

namespace {

void drawFailed(QPainter& painter, const QColor& color) {
    painter.setPen(QPen(color, 2.0));
    // The pen is 2 wide and adds 1 on each side, so the ring spans 0.5 to 15.5 and just fits the
    // 16-pixel icon.
    painter.drawEllipse(QRectF(1.5, 1.5, 13, 13));
    painter.drawLine(QPointF(5.2, 5.2), QPointF(10.8, 10.8));
    painter.drawLine(QPointF(10.8, 5.2), QPointF(5.2, 10.8));
}

void drawNoMessage(QPainter& painter, const QColor& color) {
    QPainterPath triangle;
    triangle.moveTo(8, 1.5);
    triangle.lineTo(15, 14.5);
    triangle.lineTo(1, 14.5);
    triangle.closeSubpath();
    painter.setPen(QPen(color, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPath(triangle);
    painter.setPen(QPen(color, 2.0, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(8, 6), QPointF(8, 9.5));
    painter.drawPoint(QPointF(8, 12));
}

// A ring with a bar across: the request was called off, not answered and not failed.
void drawCancelled(QPainter& painter, const QColor& color) {
    painter.setPen(QPen(color, 2.0, Qt::SolidLine, Qt::RoundCap));
    painter.drawEllipse(QRectF(1.5, 1.5, 13, 13));
    painter.drawLine(QPointF(4.5, 8), QPointF(11.5, 8));
}

void drawPending(QPainter& painter, const QColor& color) {
    painter.setPen(QPen(color, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawLine(QPointF(3, 1.5), QPointF(13, 1.5));
    painter.drawLine(QPointF(3, 14.5), QPointF(13, 14.5));
    QPainterPath glass;
    glass.moveTo(4, 2);
    glass.lineTo(12, 2);
    glass.lineTo(8, 8);
    glass.lineTo(12, 14);
    glass.lineTo(4, 14);
    glass.lineTo(8, 8);
    glass.closeSubpath();
    painter.drawPath(glass);
    // Set only now, so the glass above stays an outline and just the sand at the bottom is filled.
    painter.setBrush(color);
    painter.drawPolygon(QPolygonF({QPointF(5.5, 13.5), QPointF(10.5, 13.5), QPointF(8, 10.5)}));
}

}  // namespace

QColor RowMarks::markColor(RowOutcome outcome, const QPalette& palette) {
    const bool dark = isDarkBackground(palette);
    if (isFailedOutcome(outcome))
        return dark ? QColor(0xFF, 0x6E, 0x6E) : QColor(0xC6, 0x28, 0x28);
    if (outcome == RowOutcome::noMessage)
        return dark ? QColor(0xFF, 0xC1, 0x4D) : QColor(0xA8, 0x62, 0x00);
    return pendingTextColor(palette);
}

QColor RowMarks::pendingTextColor(const QPalette& palette) {
    // The disabled text colour is made to be read on the base, dark or light.
    return palette.color(QPalette::Disabled, QPalette::Text);
}

QString RowMarks::toolTip(RowOutcome outcome) {
    switch (outcome) {
        case RowOutcome::refused:
            return QStringLiteral("连接被拒绝");
        case RowOutcome::unreachable:
            return QStringLiteral("无法连接");
        case RowOutcome::timedOut:
            return QStringLiteral("超时");
        case RowOutcome::tooLarge:
            return QStringLiteral("回复过大");
        case RowOutcome::badAddress:
            return QStringLiteral("地址无效");
        case RowOutcome::noMessage:
            return QStringLiteral("回复中没有消息");
        case RowOutcome::pending:
            return QStringLiteral("等待回复");
        case RowOutcome::cancelled:
            return QStringLiteral("已取消");
        case RowOutcome::none:
        case RowOutcome::answered:
            break;
    }
    return {};
}

QIcon RowMarks::icon(RowOutcome outcome, const QPalette& palette) {
    if (outcome == RowOutcome::none || outcome == RowOutcome::answered)
        return {};
    return icons_.get(outcome, palette, [&](QPainter& painter) {
        const QColor color = markColor(outcome, palette);
        if (isFailedOutcome(outcome))
            drawFailed(painter, color);
        else if (outcome == RowOutcome::noMessage)
            drawNoMessage(painter, color);
        else if (outcome == RowOutcome::cancelled)
            drawCancelled(painter, color);
        else
            drawPending(painter, color);
    });
}

}  // namespace vondrel
