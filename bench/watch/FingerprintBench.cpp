// The screen fingerprint against a full decode of the same frames, side by side in one run,
// the two timed in alternation so that the machine's load weighs on both alike. Two kinds of
// 750 x 1334 frames: the simulator's own screens (a woven texture over the whole screen, so
// dense to encode) and flat app screens (plain colours, rows of text-like blocks), as phones
// mostly show. Then the model's shortcut for a frozen screen: the same bytes again.
//
//   bench_fingerprint [ROUNDS]
#include <turbojpeg.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "fleet/FleetModel.h"
#include "fleet/FrameFingerprint.h"
#include "sim/ImageEncoder.h"
#include "sim/ScreenRenderer.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

std::vector<std::string> simulatorFrames() {
    std::vector<std::string> frames;
    for (int i = 0; i < 6; ++i) {
        vondrel::sim::ScreenSpec spec;
        spec.host = 10 + i;
        spec.name = "BENCH" + std::to_string(i);
        spec.ip = "127.0.0." + std::to_string(10 + i);
        spec.frameIndex = i;
        spec.frameCount = 6;
        frames.push_back(vondrel::sim::encodeJpeg(vondrel::sim::renderScreen(spec), 80));
    }
    return frames;
}

std::vector<std::string> flatFrames() {
    std::vector<std::string> frames;
    for (int i = 0; i < 6; ++i) {
        vondrel::sim::RgbImage image(750, 1334);
        image.fillRect(0, 0, 750, 1334, 0xF4F4F8);
        image.fillRect(0, 0, 750, 60, 0x101010);
        image.fillRect(0, 60, 750, 110, 0x2C6BD9);
        for (int row = 0; row < 11; ++row) {
            const int y = 200 + row * 100;
            image.fillRect(40, y, 70, 70, row % 3 == 0 ? 0x43A047 : 0xFB8C00);
            image.fillRect(140, y + 8, 300 + ((row * 53 + i * 31) % 260), 22, 0x202020);
            image.fillRect(140, y + 42, 200 + ((row * 29 + i * 17) % 200), 16, 0x8A8A8A);
            image.fillRect(0, y + 88, 750, 2, 0xDDDDDD);
        }
        frames.push_back(vondrel::sim::encodeJpeg(image, 80));
    }
    return frames;
}

int measure(const char* kind, const std::vector<std::string>& frames, int rounds) {
    tjhandle full = tjInitDecompress();
    std::vector<unsigned char> pixels(750u * 1334u * 4u);
    Clock::duration printTime{};
    Clock::duration fullTime{};
    int failures = 0;
    std::size_t bytes = 0;
    for (int round = 0; round < rounds; ++round) {
        for (const std::string& frame : frames) {
            const auto* data = reinterpret_cast<const unsigned char*>(frame.data());
            bytes += round == 0 ? frame.size() : 0;
            auto start = Clock::now();
            failures += vondrel::fingerprintJpeg(data, frame.size()) ? 0 : 1;
            printTime += Clock::now() - start;
            start = Clock::now();
            failures += tjDecompress2(full, data, frame.size(), pixels.data(), 750, 0, 1334,
                                      TJPF_BGRX, 0) == 0
                            ? 0
                            : 1;
            fullTime += Clock::now() - start;
        }
    }
    tjDestroy(full);
    const double count = static_cast<double>(rounds) * frames.size();
    std::printf("%s frames: %d x %zu of 750 x 1334, quality 80, %zu bytes on average\n", kind,
                rounds, frames.size(), bytes / frames.size());
    std::printf("  fingerprint          %.3f ms a frame\n", seconds(printTime) * 1e3 / count);
    std::printf("  full decode          %.3f ms a frame\n", seconds(fullTime) * 1e3 / count);
    std::printf("  fingerprint/full     %.3f (target <= 0.200)\n",
                seconds(printTime) / seconds(fullTime));
    if (failures != 0)
        std::printf("  decode failures      %d\n", failures);
    return failures;
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    const std::vector<std::string> simulated = simulatorFrames();
    int failures = measure("simulator", simulated, rounds);
    failures += measure("flat app", flatFrames(), rounds);

    // A frozen screen: the model sees the phone's last bytes again and decodes nothing.
    vondrel::CriticalLock lock;
    vondrel::FleetModel model(lock);
    vondrel::ProbeResult probe;
    probe.address = "127.0.0.10";
    probe.outcome = vondrel::ProbeOutcome::answered;
    probe.scriptRunning = true;
    model.applyProbe(probe);
    const auto* still = reinterpret_cast<const unsigned char*>(simulated.front().data());
    model.applyJpegFrame(probe.address, still, simulated.front().size());
    const auto start = Clock::now();
    for (int round = 0; round < rounds; ++round)
        model.applyJpegFrame(probe.address, still, simulated.front().size());
    std::printf("same bytes again       %.3f ms a frame (the model, no decode)\n",
                seconds(Clock::now() - start) * 1e3 / rounds);
    return failures == 0 ? 0 : 1;
}
