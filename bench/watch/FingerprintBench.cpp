// The screen fingerprint against a full decode of the same frames, side by side in one run:
// the simulator's own 750 x 1334 phone screens, encoded once, each decoded in turn by both,
// the two timed in alternation so that the machine's load weighs on both alike.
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

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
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
    tjhandle full = tjInitDecompress();
    std::vector<unsigned char> pixels(750u * 1334u * 4u);
    Clock::duration printTime{};
    Clock::duration fullTime{};
    int failures = 0;
    for (int round = 0; round < rounds; ++round) {
        for (const std::string& frame : frames) {
            const auto* data = reinterpret_cast<const unsigned char*>(frame.data());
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
    // A frozen screen: the model sees the phone's last bytes again and decodes nothing.
    vondrel::CriticalLock lock;
    vondrel::FleetModel model(lock);
    vondrel::ProbeResult probe;
    probe.address = "127.0.0.10";
    probe.outcome = vondrel::ProbeOutcome::answered;
    probe.scriptRunning = true;
    model.applyProbe(probe);
    const auto* still = reinterpret_cast<const unsigned char*>(frames.front().data());
    model.applyJpegFrame(probe.address, still, frames.front().size());
    auto start = Clock::now();
    for (int round = 0; round < rounds; ++round)
        model.applyJpegFrame(probe.address, still, frames.front().size());
    const Clock::duration repeatTime = Clock::now() - start;
    const double count = static_cast<double>(rounds) * frames.size();
    std::printf("frames                 %d x %zu of 750 x 1334, quality 80 (%zu bytes the first)\n",
                rounds, frames.size(), frames.front().size());
    std::printf("fingerprint            %.3f ms a frame\n", seconds(printTime) * 1e3 / count);
    std::printf("full decode            %.3f ms a frame\n", seconds(fullTime) * 1e3 / count);
    std::printf("fingerprint/full       %.3f (target <= 0.200)\n",
                seconds(printTime) / seconds(fullTime));
    std::printf("same bytes again       %.3f ms a frame (the model, no decode)\n",
                seconds(repeatTime) * 1e3 / rounds);
    if (failures != 0)
        std::printf("decode failures        %d\n", failures);
    return failures == 0 ? 0 : 1;
}
