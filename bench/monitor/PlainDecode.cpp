#include "PlainDecode.h"

#include <algorithm>
#include <csetjmp>

#include <jpeglib.h>

#include "monitor/JpegFrameDecoder.h"

namespace vondrel::bench {

namespace {

// base must stay the first member: jumpBack casts libjpeg's pointer to it back to the whole
// struct.
struct JumpingErrors {
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

[[noreturn]] void jumpBack(j_common_ptr info) {
    std::longjmp(reinterpret_cast<JumpingErrors*>(info->err)->jump, 1);
}

}  // namespace

namespace {

// `numerator` below 1: the product's scale for the canvas.
bool decodeScaled(const std::uint8_t* data, std::size_t size, int numerator, int canvasWidth,
                  int canvasHeight, std::vector<std::uint8_t>& out) {
    jpeg_decompress_struct info{};
    JumpingErrors errors{};
    info.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = jumpBack;
    jpeg_create_decompress(&info);
    // Nothing below keeps a local that changes after this point, so the jump back is safe.
    if (setjmp(errors.jump) != 0) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    info.scale_num = static_cast<unsigned int>(
        numerator >= 1 ? numerator
                       : jpegScaleNumeratorFor(static_cast<int>(info.image_width),
                                               static_cast<int>(info.image_height), canvasWidth,
                                               canvasHeight));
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

}  // namespace

bool plainDecode(const std::uint8_t* data, std::size_t size, int canvasWidth, int canvasHeight,
                 std::vector<std::uint8_t>& out) {
    return decodeScaled(data, size, 0, canvasWidth, canvasHeight, out);
}

bool plainDecodeAtScale(const std::uint8_t* data, std::size_t size, int numerator,
                        std::vector<std::uint8_t>& out) {
    return decodeScaled(data, size, numerator, 0, 0, out);
}

}  // namespace vondrel::bench
