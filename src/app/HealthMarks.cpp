#include "app/HealthMarks.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <chrono>

namespace vondrel {

namespace {

QString lasting(Clock::Duration elapsed) {
    using namespace std::chrono;
    const auto seconds =
        std::max<long long>(0, duration_cast<std::chrono::seconds>(elapsed).count());
    if (seconds < 60)
        return QStringLiteral("%1 秒").arg(seconds);
    const long long minutes = seconds / 60;
    if (minutes < 60)
        return QStringLiteral("%1 分钟").arg(minutes);
    if (minutes % 60 == 0)
        return QStringLiteral("%1 小时").arg(minutes / 60);
    return QStringLiteral("%1 小时 %2 分钟").arg(minutes / 60).arg(minutes % 60);
}

// A ring struck through: the phone does not answer.
void drawOffline(QPainter& painter, const QColor& color) {
    painter.setPen(QPen(color, 2.0, Qt::SolidLine, Qt::RoundCap));
    painter.drawEllipse(QRectF(1.5, 1.5, 13, 13));
    painter.drawLine(QPointF(3.6, 12.4), QPointF(12.4, 3.6));
}

// A filled square: the script stopped.
void drawScriptStopped(QPainter& painter, const QColor& color) {
    painter.setPen(QPen(color, 1.6, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    painter.drawRect(QRectF(1.5, 1.5, 13, 13));
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawRect(QRectF(5, 5, 6, 6));
}

// A screen with a pause sign on it: the picture stands still.
void drawScreenStill(QPainter& painter, const QColor& color) {
    painter.setPen(QPen(color, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawRoundedRect(QRectF(3, 1, 10, 14), 2, 2);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawRect(QRectF(5.5, 4.5, 1.8, 7));
    painter.drawRect(QRectF(8.7, 4.5, 1.8, 7));
}

// A dashed ring with a dot: expected here, never seen.
void drawMissing(QPainter& painter, const QColor& color) {
    QPen dashed(color, 1.8, Qt::CustomDashLine, Qt::FlatCap);
    dashed.setDashPattern({2.0, 1.6});
    painter.setPen(dashed);
    painter.drawEllipse(QRectF(1.5, 1.5, 13, 13));
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawEllipse(QPointF(8, 8), 2.2, 2.2);
}

}  // namespace

QColor HealthMarks::markColor(RowHealthState state, const QPalette& palette) {
    const bool dark = isDarkBackground(palette);
    switch (state) {
        case RowHealthState::offline:
            return dark ? QColor(0xFF, 0x6E, 0x6E) : QColor(0xC6, 0x28, 0x28);
        case RowHealthState::scriptStopped:
            return dark ? QColor(0xFF, 0xC1, 0x4D) : QColor(0xA8, 0x62, 0x00);
        case RowHealthState::screenStill:
            return dark ? QColor(0x82, 0xB1, 0xFF) : QColor(0x15, 0x57, 0xC0);
        case RowHealthState::missing:
            return dark ? QColor(0xD0, 0x9C, 0xFF) : QColor(0x7B, 0x1F, 0xA2);
        case RowHealthState::unknown:
        case RowHealthState::online:
            break;
    }
    return palette.color(QPalette::Text);
}

QString HealthMarks::toolTip(const RowHealth& health, Clock::TimePoint now) {
    switch (health.state) {
        case RowHealthState::offline:
            return QStringLiteral("离线 ") + lasting(now - health.since);
        case RowHealthState::scriptStopped:
            return QStringLiteral("脚本已停止");
        case RowHealthState::screenStill:
            return QStringLiteral("画面静止 ") + lasting(now - health.since);
        case RowHealthState::missing:
            return QStringLiteral("失踪");
        case RowHealthState::unknown:
        case RowHealthState::online:
            break;
    }
    return {};
}

QIcon HealthMarks::icon(RowHealthState state, const QPalette& palette) {
    if (!isAbnormalHealth(state))
        return {};
    return icons_.get(state, palette, [&](QPainter& painter) {
        const QColor color = markColor(state, palette);
        switch (state) {
            case RowHealthState::offline:
                drawOffline(painter, color);
                break;
            case RowHealthState::scriptStopped:
                drawScriptStopped(painter, color);
                break;
            case RowHealthState::screenStill:
                drawScreenStill(painter, color);
                break;
            default:
                drawMissing(painter, color);
                break;
        }
    });
}

}  // namespace vondrel
