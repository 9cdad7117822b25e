#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "ManualClock.h"
#include "fleet/FleetModel.h"
#include "fleet/FrameFingerprint.h"

namespace vondrel {
namespace {

constexpr int kWidth = 750;
constexpr int kHeight = 1334;

using Paint = std::function<void(std::vector<std::uint8_t>& rgb)>;

void fillRect(std::vector<std::uint8_t>& rgb, int x0, int y0, int w, int h, std::uint8_t r,
              std::uint8_t g, std::uint8_t b) {
    for (int y = y0; y < y0 + h; ++y) {
        for (int x = x0; x < x0 + w; ++x) {
            std::uint8_t* p = &rgb[(static_cast<std::size_t>(y) * kWidth + x) * 3];
            p[0] = r;
            p[1] = g;
            p[2] = b;
        }
    }
}

// A phone screen: a status bar with a clock, a coloured body with some text-like blocks, then
// whatever `paint` adds.
std::vector<std::uint8_t> screenJpeg(const Paint& paint = {}) {
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(kWidth) * kHeight * 3);
    fillRect(rgb, 0, 0, kWidth, kHeight, 40, 90, 160);
    fillRect(rgb, 0, 0, kWidth, 60, 16, 16, 16);
    for (int line = 0; line < 12; ++line)
        fillRect(rgb, 60, 200 + line * 80, 400 + (line * 37) % 200, 30, 230, 230, 230);
    if (paint)
        paint(rgb);
    tjhandle handle = tjInitCompress();
    unsigned char* out = nullptr;
    unsigned long size = 0;
    EXPECT_EQ(tjCompress2(handle, rgb.data(), kWidth, 0, kHeight, TJPF_RGB, &out, &size, TJSAMP_420,
                          80, 0),
              0);
    std::vector<std::uint8_t> jpeg(out, out + size);
    tjFree(out);
    tjDestroy(handle);
    return jpeg;
}

FrameFingerprint printOf(const std::vector<std::uint8_t>& jpeg) {
    auto print = fingerprintJpeg(jpeg.data(), jpeg.size());
    EXPECT_TRUE(print.has_value());
    return print.value_or(FrameFingerprint{});
}

TEST(FrameFingerprint, IsASixteenthScaleGreyPictureBelowTheStatusBar) {
    const FrameFingerprint print = printOf(screenJpeg());
    EXPECT_EQ(print.width, (kWidth + 7) / 8 / 2);
    const int scaledHeight = (kHeight + 7) / 8;
    EXPECT_LT(print.height, scaledHeight / 2);
    EXPECT_GE(print.height, (scaledHeight - scaledHeight / 16 - 1) / 2);
    EXPECT_EQ(print.grey.size(), static_cast<std::size_t>(print.width) * print.height);
    // The blue body, in grey: neither the black bar nor white.
    EXPECT_GT(print.grey[print.grey.size() - 1], 40);
    EXPECT_LT(print.grey[print.grey.size() - 1], 160);
}

// What an operator would call the same screen, and what a changed one.
TEST(FrameFingerprint, TellsARealChangeFromStatusBarAndCursorNoise) {
    const FrameFingerprint base = printOf(screenJpeg());
    struct Case {
        const char* name;
        Paint paint;
        bool changed;
    };
    const std::vector<Case> cases = {
        {"the same screen again", {}, false},
        {"the status-bar clock ticks",
         [](auto& rgb) { fillRect(rgb, 300, 10, 150, 40, 255, 255, 255); }, false},
        {"a text cursor blinks", [](auto& rgb) { fillRect(rgb, 470, 1100, 3, 36, 255, 255, 255); },
         false},
        {"a counter changes", [](auto& rgb) { fillRect(rgb, 600, 700, 40, 50, 250, 250, 250); },
         true},
        {"a dialog opens", [](auto& rgb) { fillRect(rgb, 100, 400, 550, 400, 250, 250, 250); },
         true},
        {"the screen goes dark", [](auto& rgb) { fillRect(rgb, 0, 0, kWidth, kHeight, 0, 0, 0); },
         true},
    };
    for (const Case& c : cases) {
        const FrameFingerprint next = printOf(screenJpeg(c.paint));
        EXPECT_EQ(screenChanged(base, next), c.changed)
            << c.name << ": largest tile difference " << largestTileDifference(base, next);
    }
}

TEST(FrameFingerprint, APictureOfAnotherSizeIsAChange) {
    FrameFingerprint a;
    a.width = 4;
    a.height = 4;
    a.grey.assign(16, 0);
    FrameFingerprint b = a;
    EXPECT_FALSE(screenChanged(a, b));
    b.width = 2;
    b.height = 8;
    EXPECT_TRUE(screenChanged(a, b));
}

TEST(FrameFingerprint, BytesThatAreNoWholeJpegGiveNone) {
    const std::vector<std::uint8_t> jpeg = screenJpeg();
    const std::vector<std::uint8_t> truncated(jpeg.begin(), jpeg.begin() + jpeg.size() / 2);
    const std::vector<std::uint8_t> text = {'{', '"', 'c', 'o', 'd', 'e', '"', '}'};
    EXPECT_FALSE(fingerprintJpeg(truncated.data(), truncated.size()).has_value());
    EXPECT_FALSE(fingerprintJpeg(text.data(), text.size()).has_value());
    EXPECT_FALSE(fingerprintJpeg(nullptr, 0).has_value());
}

// The model's frames as JPEG bytes: the same bytes again and a screen that only changed in
// its status bar leave the last change where it was; a new screen moves it.
TEST(FrameFingerprint, ModelTracksScreenChangesFromJpegBytes) {
    using namespace std::chrono_literals;
    testing::ManualClock clock;
    CriticalLock lock;
    FleetModel model(lock, clock);
    ProbeResult probe;
    probe.address = "127.0.0.10";
    probe.outcome = ProbeOutcome::answered;
    probe.scriptRunning = true;
    model.applyProbe(probe);
    const auto start = clock.now();
    const std::vector<std::uint8_t> first = screenJpeg();
    const std::vector<std::uint8_t> clockTicked =
        screenJpeg([](auto& rgb) { fillRect(rgb, 300, 10, 150, 40, 255, 255, 255); });
    const std::vector<std::uint8_t> dialog =
        screenJpeg([](auto& rgb) { fillRect(rgb, 100, 400, 550, 400, 250, 250, 250); });
    ASSERT_TRUE(model.applyJpegFrame(probe.address, first.data(), first.size()));
    clock.advance(100s);
    ASSERT_TRUE(model.applyJpegFrame(probe.address, first.data(), first.size()));
    clock.advance(100s);
    ASSERT_TRUE(model.applyJpegFrame(probe.address, clockTicked.data(), clockTicked.size()));
    EXPECT_EQ(model.record(probe.address)->screenChanged, start);
    clock.advance(100s);
    ASSERT_TRUE(model.applyJpegFrame(probe.address, clockTicked.data(), clockTicked.size()));
    EXPECT_EQ(model.record(probe.address)->health, Health::screenStill);
    ASSERT_TRUE(model.applyJpegFrame(probe.address, dialog.data(), dialog.size()));
    EXPECT_EQ(model.record(probe.address)->screenChanged, start + 300s);
    EXPECT_EQ(model.record(probe.address)->health, Health::online);
}

}  // namespace
}  // namespace vondrel
