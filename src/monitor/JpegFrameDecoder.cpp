#include "monitor/JpegFrameDecoder.h"

#include <csetjmp>
#include <cstdio>
#include <vector>

#include <jpeglib.h>

namespace vondrel {
namespace {

// libjpeg reports fatal errors through error_exit, which by default ends the process; ours
// jumps back to the decode call instead. Warnings (corrupt data, premature end of file) are
// counted, because a frame decoded past them is partly grey garbage, and the view should keep
// its previous picture rather than show that.
struct ReturningErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
    int warnings = 0;
};

[[noreturn]] void errorExit(j_common_ptr info) {
    auto* manager = reinterpret_cast<ReturningErrorManager*>(info->err);
    std::longjmp(manager->jump, 1);
}

void emitMessage(j_common_ptr info, int level) {
    if (level < 0) {
        auto* manager = reinterpret_cast<ReturningErrorManager*>(info->err);
        ++manager->warnings;
        // A warning already means "no picture"; stop now instead of decoding garbage.
        std::longjmp(manager->jump, 1);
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

}  // namespace

int jpegScaleNumeratorFor(int width, int height, int canvasWidth, int canvasHeight) {
    for (int numerator = 1; numerator < 8; ++numerator) {
        if (scaledSide(width, numerator) >= canvasWidth &&
            scaledSide(height, numerator) >= canvasHeight) {
            return numerator;
        }
    }
    return 8;
}

bool decodeJpegToCanvas(const std::uint8_t* data, std::size_t size, int canvasWidth,
                        int canvasHeight, std::uint32_t* pixels, std::size_t strideBytes) {
    if (data == nullptr || size < 4 || pixels == nullptr || canvasWidth < 1 || canvasHeight < 1 ||
        strideBytes < static_cast<std::size_t>(canvasWidth) * 4) {
        return false;
    }
    // Cheap reject of replies that are plainly not JPEG (JSON error texts, HTML), before libjpeg
    // sets anything up.
    if (data[0] != 0xFF || data[1] != 0xD8) {
        return false;
    }

    jpeg_decompress_struct info{};
    ReturningErrorManager errors{};
    ScanLimiter limiter{};
    // Declared before setjmp so that their state is well defined after a longjmp back here.
    std::vector<std::uint32_t> row;
    std::vector<int> columnMap;

    info.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = errorExit;
    errors.base.emit_message = emitMessage;
    errors.base.output_message = outputMessage;
    limiter.base.progress_monitor = progressMonitor;
    limiter.errors = &errors;

    if (setjmp(errors.jump) != 0) {
        jpeg_destroy_decompress(&info);
        return false;
    }

    jpeg_create_decompress(&info);
    info.progress = &limiter.base;
    // Keeps a hostile file from making libjpeg allocate without bound for its internal buffers.
    info.mem->max_memory_to_use = 64L * 1024 * 1024;
    jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    if (info.image_width < 1 || info.image_height < 1 ||
        info.image_width > JpegDecodeLimits::kMaxSide ||
        info.image_height > JpegDecodeLimits::kMaxSide) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    if (info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK) {
        // Phones never send these; converting them is not worth the code.
        jpeg_destroy_decompress(&info);
        return false;
    }

    info.scale_num = static_cast<unsigned int>(
        jpegScaleNumeratorFor(static_cast<int>(info.image_width),
                              static_cast<int>(info.image_height), canvasWidth, canvasHeight));
    info.scale_denom = 8;
    info.out_color_space = JCS_EXT_BGRX;  // little-endian 0xffRRGGBB, the canvas layout
    info.dct_method = JDCT_ISLOW;
    info.do_fancy_upsampling = FALSE;  // the nearest sampling below throws the detail away anyway
    info.do_block_smoothing = FALSE;

    jpeg_start_decompress(&info);
    const int sourceWidth = static_cast<int>(info.output_width);
    const int sourceHeight = static_cast<int>(info.output_height);
    if (info.output_components != 4 || sourceWidth < 1 || sourceHeight < 1) {
        jpeg_destroy_decompress(&info);
        return false;
    }

    row.resize(static_cast<std::size_t>(sourceWidth));
    columnMap.resize(static_cast<std::size_t>(canvasWidth));
    for (int x = 0; x < canvasWidth; ++x) {
        columnMap[static_cast<std::size_t>(x)] =
            static_cast<int>(static_cast<long long>(x) * sourceWidth / canvasWidth);
    }

    // Source rows arrive top to bottom; every canvas row that samples the current source row is
    // filled from it, so one row buffer is enough whatever the scale.
    int canvasRow = 0;
    auto* base = reinterpret_cast<std::uint8_t*>(pixels);
    while (info.output_scanline < info.output_height) {
        JSAMPROW rows[1] = {reinterpret_cast<JSAMPLE*>(row.data())};
        const int sourceRow = static_cast<int>(info.output_scanline);
        if (jpeg_read_scanlines(&info, rows, 1) != 1) {
            jpeg_destroy_decompress(&info);
            return false;
        }
        const std::uint32_t* sourcePixels = row.data();
        while (canvasRow < canvasHeight &&
               static_cast<long long>(canvasRow) * sourceHeight / canvasHeight == sourceRow) {
            auto* out = reinterpret_cast<std::uint32_t*>(base + canvasRow * strideBytes);
            for (int x = 0; x < canvasWidth; ++x) {
                out[x] = sourcePixels[columnMap[static_cast<std::size_t>(x)]] | 0xFF000000u;
            }
            ++canvasRow;
        }
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return canvasRow == canvasHeight && errors.warnings == 0;
}

}  // namespace vondrel
