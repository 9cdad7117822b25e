#include "sim/ScreenRenderer.h"

#include <algorithm>
#include <cmath>

namespace vondrel::sim {

namespace {
std::uint32_t rgbOf(double r, double g, double b) {
    auto c = [](double v) { return std::uint32_t(std::clamp(v, 0.0, 1.0) * 255.0 + 0.5); };
    return (c(r) << 16) | (c(g) << 8) | c(b);
}

// Standard HSV to RGB for a non-negative h in degrees; the integer part of h / 60 picks the
// sector. For host 10, h is 1375.08, which wraps to 295.08 and gives 4.918, so case 4: c = 0.595,
// x = 0.546, m = 0.255, and the colour is 0xCC41D9.
std::uint32_t hsv(double h, double s, double v) {
    h = std::fmod(h, 360.0) / 60.0;
    const double c = v * s;
    const double x = c * (1 - std::fabs(std::fmod(h, 2.0) - 1));
    const double m = v - c;
    double r = 0, g = 0, b = 0;
    switch (int(h)) {
        case 0:
            r = c, g = x;
            break;
        case 1:
            r = x, g = c;
            break;
        case 2:
            g = c, b = x;
            break;
        case 3:
            g = x, b = c;
            break;
        case 4:
            r = x, b = c;
            break;
        default:
            r = c, b = x;
            break;
    }
    return rgbOf(r + m, g + m, b + m);
}

// Channels that pass full brightness saturate at 255: 217 times 1.25 would be 271.
std::uint32_t scale(std::uint32_t rgb, double f) {
    return rgbOf(((rgb >> 16) & 0xFF) / 255.0 * f, ((rgb >> 8) & 0xFF) / 255.0 * f,
                 (rgb & 0xFF) / 255.0 * f);
}

void centred(RgbImage& img, int y, const std::string& text, int scalePx, std::uint32_t rgb) {
    const int w = PixelFont::textWidth(text, scalePx);
    PixelFont::drawText(img, (img.width - w) / 2, y, text, scalePx, rgb);
}
}  // namespace

std::uint32_t phoneColour(int host) {
    return hsv(host * 137.507764, 0.70, 0.85);
}

RgbImage renderScreen(const ScreenSpec& shown) {
    ScreenSpec spec = shown;
    if (shown.statusBarOnly)
        spec.frameIndex = 0;
    RgbImage img(spec.width, spec.height);
    const std::uint32_t base = phoneColour(spec.host);
    const int W = spec.width, H = spec.height;

    // A vertical gradient with a faint diagonal weave, so the picture compresses like a real
    // screen rather than a flat fill.
    const double br = ((base >> 16) & 0xFF) / 255.0, bg = ((base >> 8) & 0xFF) / 255.0,
                 bb = (base & 0xFF) / 255.0;
    for (int y = 0; y < H; ++y) {
        const double f = 1.0 - 0.45 * y / H;
        std::uint8_t* p = img.pixels.data() + std::size_t(y) * W * 3;
        for (int x = 0; x < W; ++x) {
            const double weave = ((x + y + spec.frameIndex * 7) % 24 < 3) ? 0.06 : 0.0;
            const double ff = f + weave;
            *p++ = std::uint8_t(std::clamp(br * ff, 0.0, 1.0) * 255);
            *p++ = std::uint8_t(std::clamp(bg * ff, 0.0, 1.0) * 255);
            *p++ = std::uint8_t(std::clamp(bb * ff, 0.0, 1.0) * 255);
        }
    }

    const int unit = std::max(1, W / 150);  // dot size of the small font
    // Status bar.
    img.fillRect(0, 0, W, 12 * unit, 0x101010);
    PixelFont::drawText(img, 3 * unit, 3 * unit, spec.ip, unit, 0xFFFFFF);
    if (shown.statusBarOnly) {
        const std::string clock = "12:" + std::to_string(10 + shown.frameIndex % 50);
        PixelFont::drawText(img, W - PixelFont::textWidth(clock, unit) - 3 * unit, 3 * unit, clock,
                            unit, 0xFFFFFF);
    }

    // An icon grid in lighter tones, in the top quarter.
    const std::uint32_t icon = scale(base, 1.25);
    const int cols = 4, rows = 2;
    const int cell = std::min(W / cols, (H / 4) / rows);
    const int iconSize = cell * 6 / 10;
    const int gridX = (W - cell * cols) / 2;
    const int gridY = 14 * unit;
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < cols; ++c) {
            const int x = gridX + c * cell + (cell - iconSize) / 2;
            const int y = gridY + r * cell + (cell - iconSize) / 2;
            img.fillRect(x, y, iconSize, iconSize, ((r * cols + c) % 3 == 0) ? 0xF2F2F2 : icon);
        }
    }

    // The big number, with a shadow so it reads on every hue.
    const std::string number = std::to_string(spec.host);
    const int digitHeight = H / 4;
    const int numberWidth = SegmentDigits::textWidth(number, digitHeight);
    const int nx = (W - numberWidth) / 2;
    const int ny = gridY + rows * cell + H / 40;
    SegmentDigits::drawText(img, nx + unit * 2, ny + unit * 2, number, digitHeight, 0x000000);
    SegmentDigits::drawText(img, nx, ny, number, digitHeight, 0xFFFFFF);

    // Name, address and frame counter, each line sized to fit the width.
    auto fitScale = [&](const std::string& line, int wanted) {
        int s = wanted;
        while (s > 1 && PixelFont::textWidth(line, s) > W * 9 / 10) {
            --s;
        }
        return s;
    };
    const std::string frameText =
        "FRAME " + std::to_string(spec.frameIndex + 1) + "/" + std::to_string(spec.frameCount);
    const int lineGap = H / 9;
    int y = ny + digitHeight + H / 30;
    centred(img, y, spec.name, fitScale(spec.name, unit * 2), 0xFFFFFF);
    y += lineGap;
    centred(img, y, spec.ip, fitScale(spec.ip, unit * 2), 0xFFFFFF);
    y += lineGap;
    centred(img, y, frameText, fitScale(frameText, unit * 2), 0xFFFF80);

    // A bar that walks along the bottom from frame to frame.
    const int barH = 8 * unit;
    img.fillRect(0, H - barH, W, barH, 0x202020);
    const int segW = W / std::max(1, spec.frameCount);
    img.fillRect(spec.frameIndex * segW, H - barH, segW, barH, 0xFFFF80);
    return img;
}

}  // namespace vondrel::sim
