#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "TestJpeg.h"
#include "monitor/FrameImage.h"
#include "monitor/JpegFrameDecoder.h"

namespace vondrel {
namespace {

constexpr int kCanvasWidth = 278;
constexpr int kCanvasHeight = 512;

std::vector<std::uint32_t> canvasBuffer() {
    // The marker's top byte is 0x12, not the 0xFF of an opaque pixel, so a pixel the decoder never
    // wrote can be told apart.
    return std::vector<std::uint32_t>(kCanvasWidth * kCanvasHeight, 0x12345678u);
}

bool decodeInto(const Bytes& bytes, std::vector<std::uint32_t>& pixels) {
    // The last argument is the row stride in bytes, here 278 * 4 = 1112.
    return decodeJpegToCanvas(bytes.data(), bytes.size(), kCanvasWidth, kCanvasHeight,
                              pixels.data(), kCanvasWidth * 4);
}

// JPEG is lossy, so each colour channel may differ by the tolerance on its own. The top byte is
// ignored; opacity is checked separately.
bool near(std::uint32_t pixel, std::uint32_t rgb, int tolerance = 12) {
    for (int shift : {16, 8, 0}) {
        const int a = static_cast<int>((pixel >> shift) & 0xFF);
        const int b = static_cast<int>((rgb >> shift) & 0xFF);
        if (std::abs(a - b) > tolerance) {
            return false;
        }
    }
    return true;
}

// Of the fast scales, the smallest that covers the canvas, or 2/8 when it leaves no more than a
// few percent of a side to the stretch; never 3/8 or 5/8 to 7/8, which cost more than 4/8.
TEST(JpegScale, CheapestFastScaleThatServesTheCanvas) {
    struct Case {
        int width, height, canvasWidth, canvasHeight, expected;
    };
    const Case cases[] = {
        // Phones of today on the view's canvas.
        {750, 1334, kCanvasWidth, kCanvasHeight, 4},   // 2/8: 188 x 334, far short
        {828, 1792, kCanvasWidth, kCanvasHeight, 4},   // 2/8: 207 x 448
        {1080, 1920, kCanvasWidth, kCanvasHeight, 4},  // 2/8: 270 x 480, 97 % but 93.75 %
        {1080, 2400, kCanvasWidth, kCanvasHeight, 2},  // 2/8: 270 x 600, 97 % and covered
        {1170, 2532, kCanvasWidth, kCanvasHeight, 2},  // 2/8: 293 x 633 covers
        {1242, 2688, kCanvasWidth, kCanvasHeight, 2},
        {2224, 4096, kCanvasWidth, kCanvasHeight, 1},  // 1/8 already covers
        {278, 512, kCanvasWidth, kCanvasHeight, 8},    // exactly the canvas
        {100, 100, kCanvasWidth, kCanvasHeight, 8},    // smaller: full size, stretched up
        // The edge of "nearly": 2/8 of 376 is 94 of 100, of 372 only 93.
        {376, 376, 100, 100, 2},
        {372, 376, 100, 100, 4},
        {376, 372, 100, 100, 4},
        {300, 300, 100, 100, 4},  // 3/8 would cover; 4/8 is what it gets
        {200, 200, 150, 150, 8},  // so would 6/8
    };
    for (const Case& c : cases) {
        EXPECT_EQ(jpegScaleNumeratorFor(c.width, c.height, c.canvasWidth, c.canvasHeight),
                  c.expected)
            << c.width << "x" << c.height << " on " << c.canvasWidth << "x" << c.canvasHeight;
    }
}

TEST(JpegDecoder, StretchesAPhoneScreenOntoTheCanvas) {
    // Four quadrants of distinct colours; the canvas keeps them in place, stretched.
    const Bytes jpeg = test::encodeTestJpeg(750, 1334, [](int x, int y) -> std::uint32_t {
        // The quadrants meet at exactly half of each side, 375 and 667.
        if (y < 667)
            return x < 375 ? 0xD02020 : 0x20D020;
        return x < 375 ? 0x2020D0 : 0xE0E0E0;
    });
    auto pixels = canvasBuffer();
    ASSERT_TRUE(decodeInto(jpeg, pixels));
    auto at = [&](int x, int y) { return pixels[static_cast<std::size_t>(y) * kCanvasWidth + x]; };
    // The samples lie 20 pixels in from the corners, far from the quadrant borders where
    // compression and scaling mix colours.
    EXPECT_TRUE(near(at(20, 20), 0xD02020));
    EXPECT_TRUE(near(at(kCanvasWidth - 20, 20), 0x20D020));
    EXPECT_TRUE(near(at(20, kCanvasHeight - 20), 0x2020D0));
    EXPECT_TRUE(near(at(kCanvasWidth - 20, kCanvasHeight - 20), 0xE0E0E0));
    for (std::uint32_t pixel : pixels) {
        ASSERT_EQ(pixel >> 24, 0xFFu) << "every canvas pixel is written, opaque";
    }
}

TEST(JpegDecoder, SmallPictureIsStretchedUp) {
    const Bytes jpeg = test::encodeTestJpeg(
        16, 16, [](int x, int) -> std::uint32_t { return x < 8 ? 0x000000 : 0xFFFFFF; });
    auto pixels = canvasBuffer();
    ASSERT_TRUE(decodeInto(jpeg, pixels));
    // Canvas column 10 maps to source column 10 * 16 / 278 = 0, in the black half; column 268 maps
    // to 15, in the white half.
    EXPECT_TRUE(near(pixels[100 * kCanvasWidth + 10], 0x000000, 30));
    EXPECT_TRUE(near(pixels[100 * kCanvasWidth + kCanvasWidth - 10], 0xFFFFFF, 30));
}

TEST(JpegDecoder, FrameImageHasTheCanvasSize) {
    const Bytes jpeg = test::encodeTestJpeg(750, 1334, [](int, int) { return 0x336699u; });
    const QImage image = decodeFrameImage(jpeg, QSize(kCanvasWidth, kCanvasHeight));
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(kCanvasWidth, kCanvasHeight));
    EXPECT_TRUE(near(image.pixel(139, 256), 0x336699));
}

// Everything here must answer "no picture" without crashing or touching memory it should not.
TEST(JpegDecoder, RefusesWhatIsNotAWholeSaneJpeg) {
    // A varied pattern gives the file enough entropy-coded data to cut and corrupt.
    const Bytes good = test::encodeTestJpeg(750, 1334, [](int x, int y) {
        return static_cast<std::uint32_t>(((x * 5) << 16) | ((y * 3) & 0xFF00) | ((x ^ y) & 0xFF));
    });
    // Guards the edits below: the corrupted range ends at a third of the size plus 400, which
    // stays inside a file of this length.
    ASSERT_GT(good.size(), 1000u);

    Bytes truncated(good.begin(), good.begin() + static_cast<long>(good.size() / 2));
    Bytes noEnd(good.begin(), good.end() - 2);  // complete data but no EOI marker
    Bytes corrupt = good;
    // Starting a third of the way in keeps the beginning of the file intact, so the damage is not
    // met at the first marker.
    for (std::size_t i = corrupt.size() / 3; i < corrupt.size() / 3 + 400; ++i) {
        corrupt[i] = static_cast<std::uint8_t>(i * 131);
    }
    Bytes garbage(5000);
    for (std::size_t i = 0; i < garbage.size(); ++i) {
        garbage[i] = static_cast<std::uint8_t>(i * 7919 >> 3);
    }
    Bytes soiThenGarbage = garbage;
    // FF D8 is the start-of-image marker, so this case begins like a JPEG and fails only on what
    // follows.
    soiThenGarbage[0] = 0xFF;
    soiThenGarbage[1] = 0xD8;
    const std::string jsonText = R"({"code":1,"message":"no screen"})";
    const Bytes json(jsonText.begin(), jsonText.end());

    struct Case {
        const char* name;
        Bytes bytes;
    };
    const std::vector<Case> cases = {
        {"empty", {}},
        {"two bytes", {0xFF, 0xD8}},
        {"truncated", truncated},
        {"corrupt entropy data", corrupt},
        {"garbage", garbage},
        {"SOI then garbage", soiThenGarbage},
        {"JSON error text", json},
    };
    // Each case goes through both entry points, the raw canvas decode and the QImage wrapper,
    // which must agree on refusing it.
    for (const Case& c : cases) {
        auto pixels = canvasBuffer();
        EXPECT_FALSE(decodeInto(c.bytes, pixels)) << c.name;
        EXPECT_TRUE(decodeFrameImage(c.bytes, QSize(kCanvasWidth, kCanvasHeight)).isNull())
            << c.name;
    }
    // A file missing only its end marker still holds the whole picture, but libjpeg warns about
    // it; a warning means no picture, and the view keeps its last one.
    auto pixels = canvasBuffer();
    EXPECT_FALSE(decodeInto(noEnd, pixels));
}

// Finds the SOF0 marker and writes new dimensions into it.
Bytes withDimensions(Bytes jpeg, int width, int height) {
    // The scan starts after the two-byte start marker, and the bound keeps the furthest write, i +
    // 8, inside the file. The parameter is a copy, so the caller's picture stays as it was.
    for (std::size_t i = 2; i + 9 < jpeg.size(); ++i) {
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {
            // After the marker come a two-byte length and one precision byte, then height and
            // width, high byte first. A width of 8193 is written as 0x20, 0x01.
            jpeg[i + 5] = static_cast<std::uint8_t>(height >> 8);
            jpeg[i + 6] = static_cast<std::uint8_t>(height & 0xFF);
            jpeg[i + 7] = static_cast<std::uint8_t>(width >> 8);
            jpeg[i + 8] = static_cast<std::uint8_t>(width & 0xFF);
            return jpeg;
        }
    }
    ADD_FAILURE() << "no SOF0 marker";
    return jpeg;
}

TEST(JpegDecoder, RefusesGiantDimensionsBeforeAllocating) {
    const Bytes small = test::encodeTestJpeg(64, 64, [](int, int) { return 0x808080u; });
    // Only the header lies here; the data is still that of a valid 64 x 64 file. 8193 is one past
    // the limit tried below, and a zero width must be refused as well.
    for (auto [w, h] :
         {std::pair{65000, 64}, std::pair{64, 65535}, std::pair{8193, 8193}, std::pair{0, 64}}) {
        auto pixels = canvasBuffer();
        EXPECT_FALSE(decodeInto(withDimensions(small, w, h), pixels)) << w << "x" << h;
    }
    // At the limit the header is accepted; the data then runs out, which is a warning: refused.
    auto pixels = canvasBuffer();
    EXPECT_FALSE(decodeInto(withDimensions(small, 8192, 8192), pixels));
}

TEST(JpegDecoder, LimitsProgressiveScans) {
    auto pixels = canvasBuffer();
    // Both files have the same pattern and size and differ only in how many scans they are cut
    // into, so the scan count decides the outcome. The test does not fix where between 10 and 127
    // the limit lies.
    const Bytes fewScans = test::encodeProgressiveGrey(64, 64, 10);
    EXPECT_TRUE(decodeInto(fewScans, pixels)) << "an ordinary progressive file decodes";
    const Bytes manyScans = test::encodeProgressiveGrey(64, 64, 127);
    EXPECT_FALSE(decodeInto(manyScans, pixels));
}

TEST(JpegDecoder, RefusesBadArguments) {
    const Bytes jpeg = test::encodeTestJpeg(32, 32, [](int, int) { return 0u; });
    auto pixels = canvasBuffer();
    // In turn: a zero width, a stride of 4 bytes where a row needs 1112, and no destination. The
    // JPEG itself is valid each time, so the arguments alone cause the refusal.
    EXPECT_FALSE(decodeJpegToCanvas(jpeg.data(), jpeg.size(), 0, 10, pixels.data(), 4));
    EXPECT_FALSE(decodeJpegToCanvas(jpeg.data(), jpeg.size(), kCanvasWidth, kCanvasHeight,
                                    pixels.data(), 4));
    EXPECT_FALSE(decodeJpegToCanvas(jpeg.data(), jpeg.size(), kCanvasWidth, kCanvasHeight, nullptr,
                                    kCanvasWidth * 4));
}

// The whole picture at the DCT scale the decoder picks, as libjpeg gives it with the same
// settings: what every canvas pixel must be copied from.
std::vector<std::uint32_t> referenceDecode(const Bytes& jpeg, int numerator, int& width,
                                           int& height) {
    jpeg_decompress_struct info{};
    jpeg_error_mgr errors{};
    // The standard error manager ends the process on a fatal error, so this helper is only for
    // JPEGs known to be whole.
    info.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
    jpeg_read_header(&info, TRUE);
    // The settings go between jpeg_read_header, which fills in defaults, and
    // jpeg_start_decompress, which fixes the output size. They must match the decoder's own, or
    // the exact comparison below fails.
    info.scale_num = static_cast<unsigned int>(numerator);
    info.scale_denom = 8;
    info.out_color_space = JCS_EXT_BGRX;
    info.dct_method = JDCT_ISLOW;
    info.do_fancy_upsampling = FALSE;
    info.do_block_smoothing = FALSE;
    jpeg_start_decompress(&info);
    width = static_cast<int>(info.output_width);
    height = static_cast<int>(info.output_height);
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * height);
    while (info.output_scanline < info.output_height) {
        // Each row is decoded straight into its place. The bytes B, G, R, X read as 0xXXRRGGBB on
        // a little-endian machine, and the X byte carries no meaning.
        JSAMPROW row[1] = {reinterpret_cast<JSAMPLE*>(
            pixels.data() + static_cast<std::size_t>(info.output_scanline) * width)};
        jpeg_read_scanlines(&info, row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return pixels;
}

// One decoder object, as a worker keeps it: each canvas size must get its own stretch tables
// (a stale table from the previous size would sample the wrong pixels), and a refused frame in
// between must leave the object fit for the next one.
TEST(JpegDecoder, OneDecoderCopiesTheNearestSourcePixelForEveryCanvasSize) {
    const Bytes jpeg = test::encodeTestJpeg(750, 1334, [](int x, int y) {
        return static_cast<std::uint32_t>(((x * 7) & 0xFF) << 16 | ((y * 3) & 0xFF) << 8 |
                                          ((x + y) & 0xFF));
    });
    const Bytes truncated(jpeg.begin(), jpeg.begin() + static_cast<long>(jpeg.size() / 3));
    JpegFrameDecoder decoder;
    struct Case {
        int width, height;
    };
    // 278 x 512 comes back after other sizes, so tables left from 750 x 1334 would show. 1001 x
    // 1999 is larger than the source and needs stretching up.
    for (const Case& c : {Case{278, 512}, Case{300, 520}, Case{101, 37}, Case{750, 1334},
                          Case{278, 512}, Case{1001, 1999}, Case{1, 1}}) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        std::vector<std::uint32_t> scratch(static_cast<std::size_t>(c.width) * c.height);
        // The refused frame is decoded at the same canvas size just before the good one, on the
        // same object.
        EXPECT_FALSE(decoder.decode(truncated.data(), truncated.size(), c.width, c.height,
                                    scratch.data(), static_cast<std::size_t>(c.width) * 4));

        // A stride wider than a row: the bytes past each row stay untouched.
        const int stride = c.width + 3;
        // The stride is counted in pixels here and in bytes in the call, hence the factor of 4.
        std::vector<std::uint32_t> canvas(static_cast<std::size_t>(stride) * c.height, 0x12345678u);
        ASSERT_TRUE(decoder.decode(jpeg.data(), jpeg.size(), c.width, c.height, canvas.data(),
                                   static_cast<std::size_t>(stride) * 4));
        int sourceWidth = 0, sourceHeight = 0;
        const auto source = referenceDecode(
            jpeg, jpegScaleNumeratorFor(750, 1334, c.width, c.height), sourceWidth, sourceHeight);
        // Mismatches are counted so that a bad table gives one failure per size instead of one per
        // pixel.
        int wrong = 0;
        for (int y = 0; y < c.height; ++y) {
            // The nearest source row is rounded down: at 278 x 512 the scaled source is 375 x 667,
            // so row 256 takes 256 * 667 / 512 = 333. The product is formed in 64 bits to rule out
            // overflow.
            const int sy = static_cast<int>(static_cast<long long>(y) * sourceHeight / c.height);
            for (int x = 0; x < c.width; ++x) {
                const int sx = static_cast<int>(static_cast<long long>(x) * sourceWidth / c.width);
                // The reference leaves the top byte undefined, so it is forced to opaque before
                // comparing.
                const std::uint32_t expected =
                    source[static_cast<std::size_t>(sy) * sourceWidth + sx] | 0xFF000000u;
                wrong += canvas[static_cast<std::size_t>(y) * stride + x] != expected;
            }
            // The three marker pixels after each row must survive, which catches a decoder that
            // writes past the row's width.
            for (int x = c.width; x < stride; ++x) {
                wrong += canvas[static_cast<std::size_t>(y) * stride + x] != 0x12345678u;
            }
        }
        EXPECT_EQ(wrong, 0);
    }
}

}  // namespace
}  // namespace vondrel
