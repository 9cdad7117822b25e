#include "app/RowMarks.h"

#include <gtest/gtest.h>

#include <QImage>
#include <cmath>

#include "AppTestSupport.h"
#include "app/HealthMarks.h"

namespace vondrel {
namespace {

double luminance(const QColor& colour) {
    const auto channel = [](double c) {
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) +
           0.0722 * channel(colour.blueF());
}

double contrast(const QColor& a, const QColor& b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QPalette paletteWithBase(const QColor& base, const QColor& text) {
    QPalette palette;
    palette.setColor(QPalette::Base, base);
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Disabled, QPalette::Text,
                     text.lightnessF() > 0.5 ? text.darker(170) : text.lighter(250));
    return palette;
}

// Where the icon has paint: the shape alone, whatever its colour.
QImage shapeOf(const QIcon& icon) {
    return icon.pixmap(16, 16).toImage().convertToFormat(QImage::Format_Alpha8);
}

// The marks stand out from the list's background on a light and on a dark palette, and their
// shapes tell them apart without colour.
TEST(RowMarks, ReadableOnLightAndDarkPalettesAndDistinctInShape) {
    test::application();
    const QPalette palettes[] = {
        paletteWithBase(Qt::white, Qt::black),
        paletteWithBase(QColor(0x1E, 0x1E, 0x1E), QColor(0xE0, 0xE0, 0xE0))};
    const RowOutcome marked[] = {RowOutcome::refused, RowOutcome::noMessage, RowOutcome::pending};
    for (const QPalette& palette : palettes) {
        const QColor base = palette.color(QPalette::Base);
        RowMarks marks;
        for (RowOutcome outcome : marked) {
            EXPECT_GE(contrast(RowMarks::markColor(outcome, palette), base), 3.0)
                << static_cast<int>(outcome) << " on " << base.name().toStdString();
            EXPECT_FALSE(marks.icon(outcome, palette).isNull());
        }
        EXPECT_NE(shapeOf(marks.icon(RowOutcome::refused, palette)),
                  shapeOf(marks.icon(RowOutcome::noMessage, palette)));
        EXPECT_NE(shapeOf(marks.icon(RowOutcome::noMessage, palette)),
                  shapeOf(marks.icon(RowOutcome::pending, palette)));
        // Every failure wears the one failure mark; answered rows wear none.
        EXPECT_EQ(shapeOf(marks.icon(RowOutcome::timedOut, palette)),
                  shapeOf(marks.icon(RowOutcome::badAddress, palette)));
        EXPECT_TRUE(marks.icon(RowOutcome::answered, palette).isNull());
        EXPECT_TRUE(marks.icon(RowOutcome::none, palette).isNull());
    }
}

// The health marks beside 设备状态 read on both palettes, differ in shape from each other and
// from the 操作日志 failure mark, and say how long a state has lasted.
TEST(HealthMarks, ReadableDistinctInShapeAndTellHowLong) {
    test::application();
    const QPalette palettes[] = {
        paletteWithBase(Qt::white, Qt::black),
        paletteWithBase(QColor(0x1E, 0x1E, 0x1E), QColor(0xE0, 0xE0, 0xE0))};
    const RowHealthState marked[] = {RowHealthState::offline, RowHealthState::scriptStopped,
                                     RowHealthState::screenStill, RowHealthState::missing};
    for (const QPalette& palette : palettes) {
        const QColor base = palette.color(QPalette::Base);
        HealthMarks marks;
        RowMarks rowMarks;
        for (RowHealthState state : marked) {
            EXPECT_GE(contrast(HealthMarks::markColor(state, palette), base), 3.0)
                << static_cast<int>(state) << " on " << base.name().toStdString();
            const QImage shape = shapeOf(marks.icon(state, palette));
            EXPECT_NE(shape, shapeOf(rowMarks.icon(RowOutcome::refused, palette)));
            for (RowHealthState other : marked) {
                if (other == state)
                    continue;
                EXPECT_NE(shape, shapeOf(marks.icon(other, palette)))
                    << static_cast<int>(state) << " and " << static_cast<int>(other);
            }
        }
        EXPECT_TRUE(marks.icon(RowHealthState::online, palette).isNull());
        EXPECT_TRUE(marks.icon(RowHealthState::unknown, palette).isNull());
    }

    using namespace std::chrono;
    const Clock::TimePoint now = Clock::system().now();
    const struct {
        RowHealthState state;
        Clock::Duration lasted;
        const char* tip;
    } cases[] = {
        {RowHealthState::offline, seconds(5), "离线 5 秒"},
        {RowHealthState::offline, seconds(59), "离线 59 秒"},
        {RowHealthState::offline, seconds(3 * 60 + 59), "离线 3 分钟"},
        {RowHealthState::offline, minutes(120), "离线 2 小时"},
        {RowHealthState::offline, minutes(125), "离线 2 小时 5 分钟"},
        {RowHealthState::screenStill, minutes(7), "画面静止 7 分钟"},
        {RowHealthState::scriptStopped, minutes(9), "脚本已停止"},
        {RowHealthState::missing, hours(3), "失踪"},
        {RowHealthState::online, minutes(1), ""},
        {RowHealthState::unknown, minutes(1), ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HealthMarks::toolTip({c.state, now - c.lasted}, now), QString::fromUtf8(c.tip))
            << c.tip;
    }
}

}  // namespace
}  // namespace vondrel
