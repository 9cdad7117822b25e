// What one screen frame costs to turn into a canvas picture, on one thread: the product's
// decoder (libjpeg-turbo at the covering DCT scale, stretched into a canvas-sized RGB32 image)
// against a standalone decode of the same frame at the same scale into a plain buffer, set up
// afresh each time, with no stretch. The frame is one live frame of a simulated phone, or a
// JPEG file given on the command line.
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

// The plainest decode libjpeg allows: fresh object, chosen scale, whole rows out, no stretch.
bool standaloneDecode(const Bytes& jpeg, int scaleNumerator, std::vector<std::uint8_t>& out) {
    jpeg_decompress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    info.scale_num = static_cast<unsigned int>(scaleNumerator);
    info.scale_denom = 8;
    info.out_color_space = JCS_EXT_BGRX;
    jpeg_start_decompress(&info);
    const std::size_t stride = static_cast<std::size_t>(info.output_width) * 4;
    out.resize(stride * info.output_height);
    while (info.output_scanline < info.output_height) {
        JSAMPROW rows[16];
        for (int i = 0; i < 16; ++i) {
            const auto line =
                std::min<JDIMENSION>(info.output_scanline + i, info.output_height - 1);
            rows[i] = out.data() + stride * line;
        }
        jpeg_read_scanlines(&info, rows, 16);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

Bytes frameFromSimulator() {
    net::setLoopbackOnly(true);
    net::initialiseHttp();
    test::SimProcess::Options options;
    options.count = 1;
    options.log = false;
    test::SimProcess sim(options);
    if (!sim.running()) {
        std::fprintf(stderr, "simulator: %s\n", sim.error().c_str());
        std::exit(1);
    }
    return sendDeviceRequest(sim.ip(0), DeviceRequest::liveFrame);
}

// Runs the two decodes in turn, round after round, so that whatever else the machine does
// weighs on both alike; answers each one's median milliseconds per round.
template <typename RunA, typename RunB>
std::pair<double, double> medianMsAlternating(int rounds, RunA a, RunB b) {
    std::vector<double> timesA, timesB;
    auto timed = [](auto& run, std::vector<double>& times) {
        const auto start = Clock::now();
        if (!run()) {
            std::fprintf(stderr, "a decode failed\n");
            std::exit(1);
        }
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    };
    a();  // warm caches and the allocator
    b();
    for (int i = 0; i < rounds; ++i) {
        timed(a, timesA);
        timed(b, timesB);
    }
    auto median = [](std::vector<double>& times) {
        std::sort(times.begin(), times.end());
        return times[times.size() / 2];
    };
    return {median(timesA), median(timesB)};
}

}  // namespace

int main(int argc, char** argv) {
    std::string file;
    int rounds = 300;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--file") == 0) {
            file = argv[++i];
        } else if (std::strcmp(argv[i], "--rounds") == 0) {
            rounds = std::max(1, std::atoi(argv[++i]));
        }
    }
    Bytes jpeg;
    if (file.empty()) {
        jpeg = frameFromSimulator();
    } else {
        std::ifstream in(file, std::ios::binary);
        jpeg.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    if (jpeg.size() < 4) {
        std::fprintf(stderr, "no frame to decode\n");
        return 1;
    }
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
    std::printf("frame %d x %d, %zu bytes; canvas %d x %d; DCT scale %d/8; %d rounds each\n", width,
                height, jpeg.size(), canvas.width(), canvas.height(), numerator, rounds);

    std::vector<std::uint8_t> plain;
    const auto [standalone, product] = medianMsAlternating(
        rounds, [&] { return standaloneDecode(jpeg, numerator, plain); },
        [&] { return !decodeFrameImage(jpeg, canvas).isNull(); });
    std::printf("standalone decode      %.3f ms per frame\n", standalone);
    std::printf("product decode+stretch %.3f ms per frame (x%.2f)\n", product,
                product / standalone);
    std::printf("result decode standalone_ms=%.3f product_ms=%.3f ratio=%.3f\n", standalone,
                product, product / standalone);
    return 0;
}
