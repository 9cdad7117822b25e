#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include <QImage>

#include "TestJpeg.h"
#include "monitor/DecodeGate.h"
#include "monitor/FrameImage.h"
#include "monitor/MonitorCanvas.h"
#include "threading/UsableCores.h"

namespace vondrel {
namespace {

TEST(DecodeGate, LeavesOneCpuToTheUiThreadButAlwaysOneToDecode) {
    struct Case {
        unsigned cores;
        std::size_t places;
    };
    for (const Case& c :
         {Case{0, 1}, Case{1, 1}, Case{2, 1}, Case{3, 2}, Case{15, 14}, Case{64, 63}}) {
        EXPECT_EQ(decodePlacesFor(c.cores), c.places) << c.cores << " cores";
    }
    EXPECT_EQ(DecodeGate::shared().places(), decodePlacesFor(usableCores()));
    EXPECT_EQ(DecodeGate(0).places(), 1u);
}

// Many threads decoding phone-sized frames at once: never more than the gate's places inside.
TEST(DecodeGate, DecodesFromManyThreadsNeverPassItsPlaces) {
    const Bytes frame =
        test::encodeTestJpeg(1080, 1920, [](int x, int y) { return (x * 7 + y * 13) & 0xFFFFFF; });
    const QSize canvas(MonitorCanvas::kWidth, MonitorCanvas::kHeight);
    for (const std::size_t places : {std::size_t{1}, std::size_t{2}}) {
        SCOPED_TRACE(std::to_string(places) + " places");
        DecodeGate gate(places);
        std::vector<std::thread> threads;
        std::atomic<int> decoded{0};
        for (int t = 0; t < 6; ++t) {
            threads.emplace_back([&] {
                for (int i = 0; i < 8; ++i) {
                    decoded += !decodeFrameImage(frame, canvas, gate).isNull();
                }
            });
        }
        for (std::thread& thread : threads) {
            thread.join();
        }
        EXPECT_EQ(decoded.load(), 48);
        EXPECT_GE(gate.mostInside(), 1u) << "the decodes did not go through the gate";
        EXPECT_LE(gate.mostInside(), places);
    }
    // The product's own decodes go through the shared gate.
    const std::size_t before = DecodeGate::shared().mostInside();
    EXPECT_FALSE(decodeFrameImage(frame, canvas).isNull());
    EXPECT_GE(DecodeGate::shared().mostInside(), std::max<std::size_t>(before, 1));
    EXPECT_LE(DecodeGate::shared().mostInside(), DecodeGate::shared().places());
}

}  // namespace
}  // namespace vondrel
