#include "monitor/JpegFrameDecoder.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <memory>
#include <vector>

#include <jpeglib.h>

namespace vondrel {
namespace {

// libjpeg reports fatal errors through error_exit, which by default ends the process; ours
// jumps back to the decode call instead. A warning (corrupt data, premature end of file) jumps
// back too: a frame decoded past one is partly grey garbage, and the view should keep its
// previous picture rather than show that.
struct ReturningErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

[[noreturn]] void errorExit(j_common_ptr info) {
    auto* manager = reinterpret_cast<ReturningErrorManager*>(info->err);
    std::longjmp(manager->jump, 1);
}

void emitMessage(j_common_ptr info, int level) {
    if (level < 0) {
        // A warning already means "no picture"; stop now instead of decoding garbage.
        std::longjmp(reinterpret_cast<ReturningErrorManager*>(info->err)->jump, 1);
    }
}

void outputMessage(j_common_ptr) {}

// A crafted progressive file can hold thousands of tiny scans, each costing a full pass over
// the coefficient buffer; the progress hook is the one place libjpeg lets us count them.
struct ScanLimiter {
    jpeg_progress_mgr base;
    ReturningErrorManager* errors;
};

void progressMonitor(j_common_ptr info) {
    auto* limiter = reinterpret_cast<ScanLimiter*>(info->progress);
    auto* decompress = reinterpret_cast<j_decompress_ptr>(info);
    if (decompress->input_scan_number > JpegDecodeLimits::kMaxScans) {
        std::longjmp(limiter->errors->jump, 1);
    }
}

int scaledSide(int side, int numerator) {
    // libjpeg rounds scaled sizes up (jdiv_round_up).
    return static_cast<int>((static_cast<long long>(side) * numerator + 7) / 8);
}

// The nearest-neighbour stretch of one row: a plain gather through the column table, forced
// opaque as RGB32 wants. Written once and built twice: as it is, and for CPUs with AVX2 with
// vectorising on and the gather instruction allowed (the default tuning never emits it).
__attribute__((always_inline)) inline void stretchRowBody(const std::uint32_t* __restrict source,
                                                          const std::int32_t* __restrict columns,
                                                          std::uint32_t* __restrict out,
                                                          int width) {
    for (int x = 0; x < width; ++x) {
        out[x] = source[columns[x]] | 0xFF000000u;
    }
}

void stretchRowPlain(const std::uint32_t* __restrict source, const std::int32_t* __restrict columns,
                     std::uint32_t* __restrict out, int width) {
    stretchRowBody(source, columns, out, width);
}

__attribute__((target("avx2,tune=skylake"), optimize("O3"))) void stretchRowGather(
    const std::uint32_t* __restrict source, const std::int32_t* __restrict columns,
    std::uint32_t* __restrict out, int width) {
    stretchRowBody(source, columns, out, width);
}

using StretchRow = void (*)(const std::uint32_t*, const std::int32_t*, std::uint32_t*, int);

StretchRow pickStretchRow() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") ? stretchRowGather : stretchRowPlain;
}

}  // namespace

int jpegScaleNumeratorFor(int width, int height, int canvasWidth, int canvasHeight) {
    // Only the halving scales: libjpeg-turbo has fast reduced transforms for them, and 3/8 or
    // 5/8 to 7/8, though smaller, cost more than 4/8 (a 1080-wide frame: 3/8 about 3.0 ms,
    // 4/8 2.5 ms, 2/8 2.2 ms). 2/8 also serves when it falls short of the canvas by a few
    // percent on a side: the stretch makes up the rest, unseen at a view's size, for half the
    // decode of 4/8.
    const auto nearlyCovers = [](int side, int canvas) {
        return static_cast<long long>(side) * 100 >=
               static_cast<long long>(canvas) * kJpegNearlyCoversPercent;
    };
    for (const int numerator : {1, 2, 4}) {
        const int scaledWidth = scaledSide(width, numerator);
        const int scaledHeight = scaledSide(height, numerator);
        if (scaledWidth >= canvasWidth && scaledHeight >= canvasHeight) {
            return numerator;
        }
        if (numerator == 2 && nearlyCovers(scaledWidth, canvasWidth) &&
            nearlyCovers(scaledHeight, canvasHeight)) {
            return numerator;
        }
    }
    return 8;
}

// Everything that lives from one decode to the next on one thread: the libjpeg object (made
// once; its per-image memory is still taken and given back by libjpeg each time), the error
// and progress hooks it points to, the rows libjpeg writes into and the stretch tables.
struct JpegFrameDecoder::State {
    jpeg_decompress_struct info{};
    ReturningErrorManager errors{};
    ScanLimiter limiter{};
    std::vector<std::uint32_t> rows;      // one group of source rows, each off 16-byte alignment
    std::vector<std::int32_t> columns;    // canvas column -> source column
    std::vector<std::int32_t> canvasRow;  // canvas row -> source row
    int tableSourceWidth = 0, tableSourceHeight = 0, tableCanvasWidth = 0, tableCanvasHeight = 0;

    State() {
        info.err = jpeg_std_error(&errors.base);
        errors.base.error_exit = errorExit;
        errors.base.emit_message = emitMessage;
        errors.base.output_message = outputMessage;
        limiter.base.progress_monitor = progressMonitor;
        limiter.errors = &errors;
        jpeg_create_decompress(&info);
        // Keeps a hostile file from making libjpeg allocate without bound for its buffers.
        info.mem->max_memory_to_use = 64L * 1024 * 1024;
    }
    ~State() { jpeg_destroy_decompress(&info); }
    State(const State&) = delete;
    State& operator=(const State&) = delete;

    void prepareTables(int sourceWidth, int sourceHeight, int canvasWidth, int canvasHeight) {
        if (sourceWidth == tableSourceWidth && sourceHeight == tableSourceHeight &&
            canvasWidth == tableCanvasWidth && canvasHeight == tableCanvasHeight) {
            return;
        }
        columns.resize(static_cast<std::size_t>(canvasWidth));
        for (int x = 0; x < canvasWidth; ++x) {
            columns[static_cast<std::size_t>(x)] =
                static_cast<std::int32_t>(static_cast<long long>(x) * sourceWidth / canvasWidth);
        }
        canvasRow.resize(static_cast<std::size_t>(canvasHeight));
        for (int y = 0; y < canvasHeight; ++y) {
            canvasRow[static_cast<std::size_t>(y)] =
                static_cast<std::int32_t>(static_cast<long long>(y) * sourceHeight / canvasHeight);
        }
        tableSourceWidth = sourceWidth;
        tableSourceHeight = sourceHeight;
        tableCanvasWidth = canvasWidth;
        tableCanvasHeight = canvasHeight;
    }

    // The steps of one decode; each answers false when the frame is to be given up. Any of
    // them may also jump back to the decode call, out of libjpeg.
    bool readHeader(const std::uint8_t* data, std::size_t size);
    bool startScaled(int canvasWidth, int canvasHeight);
    bool stretchRows(int canvasWidth, int canvasHeight, std::uint32_t* pixels,
                     std::size_t strideBytes);
};

bool JpegFrameDecoder::State::readHeader(const std::uint8_t* data, std::size_t size) {
    info.progress = &limiter.base;
    jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK) {
        return false;
    }
    if (info.image_width < 1 || info.image_height < 1 ||
        info.image_width > JpegDecodeLimits::kMaxSide ||
        info.image_height > JpegDecodeLimits::kMaxSide) {
        return false;
    }
    // Phones never send CMYK; converting it is not worth the code.
    return info.jpeg_color_space != JCS_CMYK && info.jpeg_color_space != JCS_YCCK;
}

bool JpegFrameDecoder::State::startScaled(int canvasWidth, int canvasHeight) {
    info.scale_num = static_cast<unsigned int>(
        jpegScaleNumeratorFor(static_cast<int>(info.image_width),
                              static_cast<int>(info.image_height), canvasWidth, canvasHeight));
    info.scale_denom = 8;
    info.out_color_space = JCS_EXT_BGRX;  // little-endian 0xffRRGGBB, the canvas layout
    info.dct_method = JDCT_ISLOW;
    info.do_fancy_upsampling = FALSE;  // the nearest sampling below throws the detail away anyway
    info.do_block_smoothing = FALSE;
    jpeg_start_decompress(&info);
    if (info.output_components != 4 || info.output_width < 1 || info.output_height < 1) {
        return false;
    }
    prepareTables(static_cast<int>(info.output_width), static_cast<int>(info.output_height),
                  canvasWidth, canvasHeight);
    return true;
}

bool JpegFrameDecoder::State::stretchRows(int canvasWidth, int canvasHeight, std::uint32_t* pixels,
                                          std::size_t strideBytes) {
    static const StretchRow stretchRow = pickStretchRow();
    // libjpeg hands out rows in groups of rec_outbuf_height; asking for fewer makes it decode
    // into a spare group and copy out of it.
    const int group = std::max(1, info.rec_outbuf_height);
    // Each row starts 4 bytes past a 16-byte boundary: given aligned rows, libjpeg-turbo's colour
    // conversion writes them with non-temporal stores, straight past the cache, and the stretch
    // that reads them back at once then waits on memory for every line.
    const std::size_t rowStride = (static_cast<std::size_t>(info.output_width) + 7) / 8 * 8;
    rows.resize(rowStride * static_cast<std::size_t>(group) + 1);
    JSAMPROW rowPointers[16];
    const int rowsAsked = std::min(group, 16);
    for (int i = 0; i < rowsAsked; ++i) {
        rowPointers[i] =
            reinterpret_cast<JSAMPLE*>(rows.data() + 1 + rowStride * static_cast<std::size_t>(i));
    }
    // Source rows arrive top to bottom; every canvas row that samples one of the rows in hand
    // is filled from it, so one group of rows is enough whatever the scale.
    int y = 0;
    auto* base = reinterpret_cast<std::uint8_t*>(pixels);
    while (info.output_scanline < info.output_height) {
        const int first = static_cast<int>(info.output_scanline);
        const int got = static_cast<int>(
            jpeg_read_scanlines(&info, rowPointers, static_cast<JDIMENSION>(rowsAsked)));
        if (got < 1) {
            return false;
        }
        const int end = first + got;
        while (y < canvasHeight && canvasRow[static_cast<std::size_t>(y)] < end) {
            const int sourceRow = canvasRow[static_cast<std::size_t>(y)] - first;
            stretchRow(rows.data() + 1 + rowStride * static_cast<std::size_t>(sourceRow),
                       columns.data(), reinterpret_cast<std::uint32_t*>(base + y * strideBytes),
                       canvasWidth);
            ++y;
        }
    }
    return y == canvasHeight;
}

JpegFrameDecoder::JpegFrameDecoder() : state_(std::make_unique<State>()) {}

JpegFrameDecoder::~JpegFrameDecoder() = default;

bool JpegFrameDecoder::decode(const std::uint8_t* data, std::size_t size, int canvasWidth,
                              int canvasHeight, std::uint32_t* pixels, std::size_t strideBytes) {
    if (data == nullptr || size < 4 || pixels == nullptr || canvasWidth < 1 || canvasHeight < 1 ||
        strideBytes < static_cast<std::size_t>(canvasWidth) * 4) {
        return false;
    }
    // Cheap reject of replies that are plainly not JPEG (JSON error texts, HTML), before libjpeg
    // is asked anything.
    if (data[0] != 0xFF || data[1] != 0xD8) {
        return false;
    }
    State& s = *state_;
    // Every step below keeps what it changes and reads after a jump back in the state object,
    // so nothing here depends on locals surviving longjmp.
    if (setjmp(s.errors.jump) != 0) {
        // Back to the idle state; the object serves the next frame.
        jpeg_abort_decompress(&s.info);
        return false;
    }
    const bool decoded = s.readHeader(data, size) && s.startScaled(canvasWidth, canvasHeight) &&
                         s.stretchRows(canvasWidth, canvasHeight, pixels, strideBytes);
    if (!decoded) {
        jpeg_abort_decompress(&s.info);
        return false;
    }
    jpeg_finish_decompress(&s.info);
    return true;
}

bool decodeJpegToCanvas(const std::uint8_t* data, std::size_t size, int canvasWidth,
                        int canvasHeight, std::uint32_t* pixels, std::size_t strideBytes) {
    // One decoder per thread: each refresh worker and the on-demand decoder keep theirs.
    thread_local JpegFrameDecoder decoder;
    return decoder.decode(data, size, canvasWidth, canvasHeight, pixels, strideBytes);
}

}  // namespace vondrel
