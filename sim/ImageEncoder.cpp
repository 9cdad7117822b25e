/*
 * Compresses RGB pixels in memory, to JPEG through TurboJPEG and to PNG through libpng. TurboJPEG
 * hands back a buffer of its own that is copied and freed, while libpng pushes its output piece by
 * piece into a string through a callback.
 */
#include "sim/ImageEncoder.h"

#include <png.h>
#include <turbojpeg.h>

#include <memory>
#include <stdexcept>

namespace vondrel::sim {

std::string encodeJpeg(const RgbImage& image, int quality) {
    std::unique_ptr<void, int (*)(tjhandle)> handle(tjInitCompress(), tjDestroy);
    if (!handle) {
        throw std::runtime_error("tjInitCompress failed");
    }
    unsigned char* out = nullptr;
    unsigned long size = 0;
    // A pitch of 0 tells the library that rows follow each other without padding, at width * 3
    // bytes each.
    const int rc = tjCompress2(handle.get(), image.pixels.data(), image.width, 0, image.height,
                               TJPF_RGB, &out, &size, TJSAMP_420, quality, TJFLAG_FASTDCT);
    // Takes the buffer over before rc is checked, so the throw below frees it too.
    std::unique_ptr<unsigned char, void (*)(unsigned char*)> owned(out, tjFree);
    if (rc != 0) {
        throw std::runtime_error(std::string("tjCompress2: ") + tjGetErrorStr2(handle.get()));
    }
    return std::string(reinterpret_cast<const char*>(out), size);
}

namespace {
void appendData(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::string*>(png_get_io_ptr(png));
    out->append(reinterpret_cast<const char*>(data), length);
}
void noFlush(png_structp) {}
}  // namespace

std::string encodePng(const RgbImage& image) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) {
        throw std::runtime_error("png_create_write_struct failed");
    }
    png_infop info = png_create_info_struct(png);
    std::string out;
    // libpng reports errors by jumping back here, so a failure in a later call also lands in this
    // branch and releases both structs.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        throw std::runtime_error("png encoding failed");
    }
    png_set_write_fn(png, &out, appendData, noFlush);
    png_set_IHDR(png, info, image.width, image.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, 3);
    png_write_info(png, info);
    for (int y = 0; y < image.height; ++y) {
        png_write_row(
            png, const_cast<png_bytep>(image.pixels.data() + std::size_t(y) * image.width * 3));
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

}  // namespace vondrel::sim
