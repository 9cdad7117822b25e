#include "app/RowMarks.h"

#include <gtest/gtest.h>

#include <QImage>
#include <cmath>

#include "AppTestSupport.h"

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

}  // namespace
}  // namespace vondrel
