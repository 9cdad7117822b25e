// What one screen frame costs to turn into a canvas picture, on one thread: the product's
// decoder (libjpeg-turbo at the covering DCT scale, stretched into a canvas-sized RGB32 image)
// against a standalone decode of the same frame at the same scale into a plain buffer, set up
// afresh each time, with no stretch. The frames are every live frame of a few simulated phones,
// decoded in turn as a monitor decodes them, or a JPEG file given on the command line. One frame
// decoded over and over would be a floor no monitor reaches: its compressed bytes stay in the
// nearest cache and the branch predictor learns its one bit stream.
//
//   bench_frame_decode [--file FRAME.jpg] [--rounds N]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include <jpeglib.h>

#include "PlainDecode.h"
#include "SimProcess.h"
#include "control/DeviceProtocol.h"
#include "monitor/FrameImage.h"
#include "monitor/JpegFrameDecoder.h"
#include "monitor/MonitorCanvas.h"
#include "net/CurlExchange.h"
#include "net/LoopbackGuard.h"

namespace {

using namespace vondrel;
using Clock = std::chrono::steady_clock;

// Every frame of the rings of a few phones, so the mix is what a monitor of moving screens
// decodes: each phone walks its own ring, one frame per request.
std::vector<Bytes> framesFromSimulator() {
    constexpr int kPhones = 4;
    net::setLoopbackOnly(true);
    net::initialiseHttp();
    test::SimProcess::Options options;
    options.count = kPhones;
    options.log = false;
    test::SimProcess sim(options);
    if (!sim.running()) {
        std::fprintf(stderr, "simulator: %s\n", sim.error().c_str());
        std::exit(1);
    }
    constexpr int kRingSize = 6;  // the simulator's default
    std::vector<Bytes> frames;
    for (int phone = 0; phone < kPhones; ++phone) {
        for (int k = 0; k < kRingSize; ++k) {
            frames.push_back(sendDeviceRequest(sim.ip(phone), DeviceRequest::liveFrame));
        }
    }
    return frames;
}

// Runs the two decodes in turn on each frame, round after round through the frames, so that
// whatever else the machine does weighs on both alike. Answers each one's milliseconds per frame:
// the mean over the frames of each frame's median, so a preempted round does not count, and
// every frame weighs as much as it would on screen.
template <typename RunA, typename RunB>
std::pair<double, double> meanMsAlternating(int rounds, std::size_t frames, RunA a, RunB b) {
    std::vector<std::vector<double>> timesA(frames), timesB(frames);
    auto timed = [](auto& run, std::size_t frame, std::vector<double>& times) {
        const auto start = Clock::now();
        if (!run(frame)) {
            std::fprintf(stderr, "a decode failed\n");
            std::exit(1);
        }
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    };
    a(0);  // warm the code and the allocator
    b(0);
    const int total = std::max(rounds, static_cast<int>(frames));
    for (int i = 0; i < total; ++i) {
        const std::size_t frame = static_cast<std::size_t>(i) % frames;
        timed(a, frame, timesA[frame]);
        timed(b, frame, timesB[frame]);
    }
    auto meanOfMedians = [](std::vector<std::vector<double>>& perFrame) {
        double sum = 0;
        for (std::vector<double>& times : perFrame) {
            std::sort(times.begin(), times.end());
            sum += times[times.size() / 2];
        }
        return sum / static_cast<double>(perFrame.size());
    };
    return {meanOfMedians(timesA), meanOfMedians(timesB)};
}

}  // namespace

int main(int argc, char** argv) {
    std::string file;
    int rounds = 480;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--file") == 0) {
            file = argv[++i];
        } else if (std::strcmp(argv[i], "--rounds") == 0) {
            rounds = std::max(1, std::atoi(argv[++i]));
        }
    }
    std::vector<Bytes> frames;
    if (file.empty()) {
        frames = framesFromSimulator();
    } else {
        std::ifstream in(file, std::ios::binary);
        frames.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::size_t totalBytes = 0;
    for (const Bytes& frame : frames) {
        if (frame.size() < 4) {
            std::fprintf(stderr, "no frame to decode\n");
            return 1;
        }
        totalBytes += frame.size();
    }
    const Bytes& jpeg = frames.front();
    jpeg_decompress_struct probe{};
    jpeg_error_mgr probeErrors{};
    probe.err = jpeg_std_error(&probeErrors);
    jpeg_create_decompress(&probe);
    jpeg_mem_src(&probe, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
    jpeg_read_header(&probe, TRUE);
    const int width = static_cast<int>(probe.image_width);
    const int height = static_cast<int>(probe.image_height);
    jpeg_destroy_decompress(&probe);

    const QSize canvas(MonitorCanvas::kWidth, MonitorCanvas::kHeight);
    const int numerator = jpegScaleNumeratorFor(width, height, canvas.width(), canvas.height());
    std::printf(
        "%zu frames of %d x %d, %zu bytes on average; canvas %d x %d; DCT scale %d/8; "
        "%d rounds each\n",
        frames.size(), width, height, totalBytes / frames.size(), canvas.width(), canvas.height(),
        numerator, rounds);

    std::vector<std::uint8_t> plain;
    const auto [standalone, product] = meanMsAlternating(
        rounds, frames.size(),
        [&](std::size_t i) {
            return bench::plainDecode(frames[i].data(), frames[i].size(), canvas.width(),
                                      canvas.height(), plain);
        },
        [&](std::size_t i) { return !decodeFrameImage(frames[i], canvas).isNull(); });
    std::printf("standalone decode      %.3f ms per frame\n", standalone);
    std::printf("product decode+stretch %.3f ms per frame (x%.2f)\n", product,
                product / standalone);
    std::printf("result decode standalone_ms=%.3f product_ms=%.3f ratio=%.3f\n", standalone,
                product, product / standalone);
    return 0;
}
