// What one screen frame costs to turn into a canvas picture, on one thread: the product's
// decoder (libjpeg-turbo at the covering DCT scale, stretched into a canvas-sized RGB32 image)
// against a standalone decode of the same frame at the same scale into a plain buffer, set up
// afresh each time, with no stretch. The frames are every live frame of a few simulated phones,
// decoded in turn as a monitor decodes them, or a JPEG file given on the command line. One frame
// decoded over and over would be a floor no monitor reaches: its compressed bytes stay in the
// nearest cache and the branch predictor learns its one bit stream.
//
// With --scales it also times the plain decode of the same frames at every DCT scale from 1/8
// to 8/8, to show what each costs.
//
//   bench_frame_decode [--file FRAME.jpg | --frame WxH:Q] [--rounds N] [--seconds S] [--scales]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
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
std::vector<Bytes> framesFromSimulator(const std::string& frame) {
    constexpr int kPhones = 4;
    net::setLoopbackOnly(true);
    net::initialiseHttp();
    test::SimProcess::Options options;
    options.count = kPhones;
    options.log = false;
    if (!frame.empty()) {
        options.args = {"--frame", frame};
    }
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

// The calling thread's CPU time, in milliseconds: what the monitor's figures count too, and
// blind to the time this thread waits while another runs.
double threadCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// Runs the two decodes in turn on each frame, round after round through the frames, so that
// whatever else the machine does weighs on both alike, for at least `rounds` rounds and
// `seconds` of wall time. Answers each one's mean CPU milliseconds per frame: the same measure,
// over a span as long, as the monitor's own figures that it is the floor of. On a shared
// machine the same decode costs up to a third more in spells that come and go within a second,
// so neither wall time nor a short sample would do.
template <typename RunA, typename RunB>
std::pair<double, double> meanMsAlternating(int rounds, double seconds, std::size_t frames, RunA a,
                                            RunB b) {
    double totalA = 0, totalB = 0;
    auto timed = [](auto& run, std::size_t frame, double& total) {
        const double start = threadCpuMs();
        if (!run(frame)) {
            std::fprintf(stderr, "a decode failed\n");
            std::exit(1);
        }
        total += threadCpuMs() - start;
    };
    double warm = 0;
    timed(a, 0, warm);  // warm the code and the allocator
    timed(b, 0, warm);
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    long done = 0;
    while (done < std::max<long>(rounds, static_cast<long>(frames)) || Clock::now() < end ||
           done % static_cast<long>(frames) != 0) {
        const std::size_t frame = static_cast<std::size_t>(done) % frames;
        timed(a, frame, totalA);
        timed(b, frame, totalB);
        ++done;
    }
    return {totalA / static_cast<double>(done), totalB / static_cast<double>(done)};
}

}  // namespace

int main(int argc, char** argv) {
    std::string file;
    std::string frameSpec;
    int rounds = 480;
    double seconds = 0;
    bool scales = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--scales") == 0) {
            scales = true;
        } else if (i + 1 >= argc) {
            break;
        } else if (std::strcmp(argv[i], "--frame") == 0) {
            frameSpec = argv[++i];
        } else if (std::strcmp(argv[i], "--file") == 0) {
            file = argv[++i];
        } else if (std::strcmp(argv[i], "--rounds") == 0) {
            rounds = std::max(1, std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "--seconds") == 0) {
            seconds = std::max(0.0, std::atof(argv[++i]));
        }
    }
    std::vector<Bytes> frames;
    if (file.empty()) {
        frames = framesFromSimulator(frameSpec);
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
        "at least %d rounds and %.0f s\n",
        frames.size(), width, height, totalBytes / frames.size(), canvas.width(), canvas.height(),
        numerator, rounds, seconds);

    std::vector<std::uint8_t> plain;
    const auto [standalone, product] = meanMsAlternating(
        rounds, seconds, frames.size(),
        [&](std::size_t i) {
            return bench::plainDecode(frames[i].data(), frames[i].size(), canvas.width(),
                                      canvas.height(), plain);
        },
        [&](std::size_t i) { return !decodeFrameImage(frames[i], canvas).isNull(); });
    std::printf("standalone decode      %.3f ms per frame\n", standalone);
    std::printf("product decode+stretch %.3f ms per frame (x%.2f)\n", product,
                product / standalone);
    if (scales) {
        for (int scale = 1; scale <= 8; ++scale) {
            const auto [atScale, unused] = meanMsAlternating(
                rounds, seconds, frames.size(),
                [&](std::size_t i) {
                    return bench::plainDecodeAtScale(frames[i].data(), frames[i].size(), scale,
                                                     plain);
                },
                [](std::size_t) { return true; });
            std::printf("scale %d/8 (%d x %d): plain decode %.3f ms per frame%s\n", scale,
                        (width * scale + 7) / 8, (height * scale + 7) / 8, atScale,
                        scale == numerator ? "  <- the product's" : "");
        }
    }
    std::printf("result decode standalone_ms=%.3f product_ms=%.3f ratio=%.3f\n", standalone,
                product, product / standalone);
    return 0;
}
