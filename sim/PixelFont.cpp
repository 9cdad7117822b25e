/*
 * Draws text into an RGB pixel buffer in two styles: a small bitmap font enlarged by a whole
 * factor, and seven-segment digits sized by their height. Both are built from rectangles drawn by
 * fillRect, which clips to the image, so text may run over an edge. Each textWidth follows the
 * same stepping as its drawText, less the gap after the last character, so that a caller can place
 * text before drawing it. A change to one must be made to the other.
 */
#include "sim/PixelFont.h"

#include <algorithm>
#include <array>

namespace vondrel::sim {

// Clips the rectangle to the image first: x = -3 with w = 10 fills columns 0 to 6. One that lies
// wholly outside, or has no size, leaves an empty range and draws nothing. The colour is 0xRRGGBB.
void RgbImage::fillRect(int x, int y, int w, int h, std::uint32_t rgb) {
    const int x0 = std::max(0, x), y0 = std::max(0, y);
    const int x1 = std::min(width, x + w), y1 = std::min(height, y + h);
    const std::uint8_t r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
    for (int yy = y0; yy < y1; ++yy) {
        // Widened before multiplying, so the offset of a large image is not computed in int.
        std::uint8_t* p = pixels.data() + (std::size_t(yy) * width + x0) * 3;
        for (int xx = x0; xx < x1; ++xx) {
            *p++ = r;
            *p++ = g;
            *p++ = b;
        }
    }
}

namespace {

// Rows run from top to bottom and '#' marks a set pixel. drawText indexes each row up to
// kGlyphWidth, so a new glyph needs rows as long as the others.
struct Glyph {
    char c;
    std::array<const char*, 7> rows;
};

// clang-format off
const Glyph kGlyphs[] = {
    {'0', {" ### ", "#   #", "#  ##", "# # #", "##  #", "#   #", " ### "}},
    {'1', {"  #  ", " ##  ", "  #  ", "  #  ", "  #  ", "  #  ", " ### "}},
    {'2', {" ### ", "#   #", "    #", "   # ", "  #  ", " #   ", "#####"}},
    {'3', {"#####", "   # ", "  #  ", "   # ", "    #", "#   #", " ### "}},
    {'4', {"   # ", "  ## ", " # # ", "#  # ", "#####", "   # ", "   # "}},
    {'5', {"#####", "#    ", "#### ", "    #", "    #", "#   #", " ### "}},
    {'6', {"  ## ", " #   ", "#    ", "#### ", "#   #", "#   #", " ### "}},
    {'7', {"#####", "    #", "   # ", "  #  ", " #   ", " #   ", " #   "}},
    {'8', {" ### ", "#   #", "#   #", " ### ", "#   #", "#   #", " ### "}},
    {'9', {" ### ", "#   #", "#   #", " ####", "    #", "   # ", " ##  "}},
    {'A', {" ### ", "#   #", "#   #", "#####", "#   #", "#   #", "#   #"}},
    {'B', {"#### ", "#   #", "#   #", "#### ", "#   #", "#   #", "#### "}},
    {'C', {" ### ", "#   #", "#    ", "#    ", "#    ", "#   #", " ### "}},
    {'D', {"#### ", "#   #", "#   #", "#   #", "#   #", "#   #", "#### "}},
    {'E', {"#####", "#    ", "#    ", "#### ", "#    ", "#    ", "#####"}},
    {'F', {"#####", "#    ", "#    ", "#### ", "#    ", "#    ", "#    "}},
    {'G', {" ### ", "#   #", "#    ", "# ###", "#   #", "#   #", " ####"}},
    {'H', {"#   #", "#   #", "#   #", "#####", "#   #", "#   #", "#   #"}},
    {'I', {" ### ", "  #  ", "  #  ", "  #  ", "  #  ", "  #  ", " ### "}},
    {'J', {"  ###", "   # ", "   # ", "   # ", "   # ", "#  # ", " ##  "}},
    {'K', {"#   #", "#  # ", "# #  ", "##   ", "# #  ", "#  # ", "#   #"}},
    {'L', {"#    ", "#    ", "#    ", "#    ", "#    ", "#    ", "#####"}},
    {'M', {"#   #", "## ##", "# # #", "# # #", "#   #", "#   #", "#   #"}},
    {'N', {"#   #", "#   #", "##  #", "# # #", "#  ##", "#   #", "#   #"}},
    {'O', {" ### ", "#   #", "#   #", "#   #", "#   #", "#   #", " ### "}},
    {'P', {"#### ", "#   #", "#   #", "#### ", "#    ", "#    ", "#    "}},
    {'Q', {" ### ", "#   #", "#   #", "#   #", "# # #", "#  # ", " ## #"}},
    {'R', {"#### ", "#   #", "#   #", "#### ", "# #  ", "#  # ", "#   #"}},
    {'S', {" ####", "#    ", "#    ", " ### ", "    #", "    #", "#### "}},
    {'T', {"#####", "  #  ", "  #  ", "  #  ", "  #  ", "  #  ", "  #  "}},
    {'U', {"#   #", "#   #", "#   #", "#   #", "#   #", "#   #", " ### "}},
    {'V', {"#   #", "#   #", "#   #", "#   #", "#   #", " # # ", "  #  "}},
    {'W', {"#   #", "#   #", "#   #", "# # #", "# # #", "# # #", " # # "}},
    {'X', {"#   #", "#   #", " # # ", "  #  ", " # # ", "#   #", "#   #"}},
    {'Y', {"#   #", "#   #", " # # ", "  #  ", "  #  ", "  #  ", "  #  "}},
    {'Z', {"#####", "    #", "   # ", "  #  ", " #   ", "#    ", "#####"}},
    {'.', {"     ", "     ", "     ", "     ", "     ", " ##  ", " ##  "}},
    {':', {"     ", " ##  ", " ##  ", "     ", " ##  ", " ##  ", "     "}},
    {'-', {"     ", "     ", "     ", "#####", "     ", "     ", "     "}},
    {'#', {" # # ", " # # ", "#####", " # # ", "#####", " # # ", " # # "}},
    {'/', {"    #", "    #", "   # ", "  #  ", " #   ", "#    ", "#    "}},
    {' ', {"     ", "     ", "     ", "     ", "     ", "     ", "     "}},
};
// clang-format on

const Glyph* findGlyph(char c) {
    // Lower-case letters share the capitals' shapes. The search goes byte by byte, so the bytes of
    // a multi-byte UTF-8 character match nothing: of "名字Name" only "NAME" is drawn.
    if (c >= 'a' && c <= 'z') {
        c = static_cast<char>(c - 'a' + 'A');
    }
    for (const Glyph& g : kGlyphs) {
        if (g.c == c) {
            return &g;
        }
    }
    return nullptr;
}

}  // namespace

// Counts only characters that have a glyph, as drawText skips the rest. One blank column follows
// each glyph except the last: three glyphs 5 wide at scale 2 take (3 * 6 - 1) * 2 = 34 pixels.
int PixelFont::textWidth(std::string_view text, int scale) {
    int glyphs = 0;
    for (char c : text) {
        if (findGlyph(c)) {
            ++glyphs;
        }
    }
    return glyphs == 0 ? 0 : (glyphs * (kGlyphWidth + 1) - 1) * scale;
}

void PixelFont::drawText(RgbImage& image, int x, int y, std::string_view text, int scale,
                         std::uint32_t rgb) {
    for (char c : text) {
        const Glyph* g = findGlyph(c);
        if (!g) {
            // Skipped without moving x, so an unknown character leaves no gap. A space does have a
            // glyph, an empty one, and so takes up its width.
            continue;
        }
        for (int row = 0; row < kGlyphHeight; ++row) {
            for (int col = 0; col < kGlyphWidth; ++col) {
                if (g->rows[row][col] == '#') {
                    // One font pixel becomes a square of scale by scale image pixels.
                    image.fillRect(x + col * scale, y + row * scale, scale, scale, rgb);
                }
            }
        }
        x += (kGlyphWidth + 1) * scale;
    }
}

namespace {
// Segments a-g as bits 0-6: top, upper right, lower right, bottom, lower left, upper left, middle.
constexpr std::uint8_t kSegments[10] = {0x3F, 0x06, 0x5B, 0x4F, 0x66, 0x6D, 0x7D, 0x07, 0x7F, 0x6F};
}  // namespace

// A height of 60 gives digits 30 wide with gaps of 10, so three digits take 3 * 40 - 10 = 110
// pixels. Characters that are not digits count as well, since drawText leaves room for them.
int SegmentDigits::textWidth(std::string_view digits, int height) {
    const int w = height / 2;
    const int gap = height / 6;
    return digits.empty() ? 0 : int(digits.size()) * (w + gap) - gap;
}

void SegmentDigits::drawText(RgbImage& image, int x, int y, std::string_view digits, int height,
                             std::uint32_t rgb) {
    const int w = height / 2;
    // The stroke grows with the height, 6 pixels at 60, but never drops below 2, so small digits
    // stay visible.
    const int t = std::max(2, height / 10);  // stroke
    const int gap = height / 6;
    const int half = height / 2;
    for (char c : digits) {
        // Unlike the bitmap font, a character that cannot be drawn leaves a blank cell here, which
        // keeps the later digits in place.
        if (c < '0' || c > '9') {
            x += w + gap;
            continue;
        }
        // Each set bit of s draws one bar below. Bars overlap at the corners, which does no harm
        // as they share one colour.
        const std::uint8_t s = kSegments[c - '0'];
        if (s & 0x01)
            image.fillRect(x, y, w, t, rgb);
        if (s & 0x02)
            image.fillRect(x + w - t, y, t, half, rgb);
        // The lower bars take height - half, not half, so an odd height still reaches the bottom
        // edge: at 61 the upper part is 30 and the lower 31.
        if (s & 0x04)
            image.fillRect(x + w - t, y + half, t, height - half, rgb);
        if (s & 0x08)
            image.fillRect(x, y + height - t, w, t, rgb);
        if (s & 0x10)
            image.fillRect(x, y + half, t, height - half, rgb);
        if (s & 0x20)
            image.fillRect(x, y, t, half, rgb);
        // Moved up by half a stroke to centre it on the middle: at height 60 it covers rows 27 to
        // 32.
        if (s & 0x40)
            image.fillRect(x, y + half - t / 2, w, t, rgb);
        x += w + gap;
    }
}

}  // namespace vondrel::sim
