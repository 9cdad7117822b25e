#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace vondrel::sim {

// An RGB image, 3 bytes per pixel, rows packed.
struct RgbImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;

    RgbImage(int w, int h) : width(w), height(h), pixels(std::size_t(w) * h * 3) {}
    void fillRect(int x, int y, int w, int h, std::uint32_t rgb);
};

// A 5 x 7 dot font for digits, capital letters and a little punctuation, scaled by whole
// pixels. Characters it lacks (lower case is drawn as upper case; anything else, including
// every non-ASCII byte) are skipped without taking room, so a Chinese name draws as its Latin
// and digit part.
class PixelFont {
  public:
    static constexpr int kGlyphWidth = 5;
    static constexpr int kGlyphHeight = 7;

    // Width in pixels of `text` at `scale`, one dot column of space between characters.
    static int textWidth(std::string_view text, int scale);
    static void drawText(RgbImage& image, int x, int y, std::string_view text, int scale,
                         std::uint32_t rgb);
};

// Seven-segment digits for the phone's big number.
class SegmentDigits {
  public:
    static int textWidth(std::string_view digits, int height);
    static void drawText(RgbImage& image, int x, int y, std::string_view digits, int height,
                         std::uint32_t rgb);
};

}  // namespace vondrel::sim
