/*
 * Makes JPEG files in memory with libjpeg for the decoder tests. Both encoders follow the same
 * path: construct a MemoryCompressor, add settings to its info, start compressing, write one row
 * at a time, then call finish for the bytes. One produces baseline colour from a callback, the
 * other a progressive grey picture with a scan script built to order.
 */
#include "TestJpeg.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include <jpeglib.h>

namespace vondrel::test {
namespace {

// A compressor writing into memory, set up as far as jpeg_set_defaults so that each encoder
// can add its own settings before jpeg_start_compress.
class MemoryCompressor {
  public:
    MemoryCompressor(int width, int height, int components, J_COLOR_SPACE space) {
        // The error manager must be in place before jpeg_create_compress, which may already report
        // errors through it.
        info.err = jpeg_std_error(&errors_);
        jpeg_create_compress(&info);
        // libjpeg keeps these two addresses and allocates the buffer itself. The pointer and size
        // are final only after jpeg_finish_compress.
        jpeg_mem_dest(&info, &buffer_, &size_);
        info.image_width = static_cast<JDIMENSION>(width);
        info.image_height = static_cast<JDIMENSION>(height);
        info.input_components = components;
        info.in_color_space = space;
        jpeg_set_defaults(&info);
    }
    // The memory destination allocates with malloc and leaves the buffer to the caller, hence
    // free.
    ~MemoryCompressor() { std::free(buffer_); }
    // A copy's info would still point at the errors_, buffer_ and size_ of the object it was
    // copied from.
    MemoryCompressor(const MemoryCompressor&) = delete;
    MemoryCompressor& operator=(const MemoryCompressor&) = delete;

    // Ends the image once every scanline is written; answers the file's bytes.
    Bytes finish() {
        jpeg_finish_compress(&info);
        jpeg_destroy_compress(&info);
        return Bytes(buffer_, buffer_ + size_);
    }

    jpeg_compress_struct info{};

  private:
    jpeg_error_mgr errors_{};
    unsigned char* buffer_ = nullptr;
    unsigned long size_ = 0;
};

}  // namespace

Bytes encodeTestJpeg(int width, int height, const std::function<std::uint32_t(int, int)>& colour,
                     int quality) {
    MemoryCompressor compressor(width, height, 3, JCS_RGB);
    jpeg_compress_struct& info = compressor.info;
    // Set after jpeg_set_defaults, which would overwrite the quantisation tables. TRUE limits
    // table entries to the 8 bits baseline allows.
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    std::vector<JSAMPLE> row(static_cast<std::size_t>(width) * 3);
    // jpeg_write_scanlines advances next_scanline, so the loop needs no counter of its own.
    while (info.next_scanline < info.image_height) {
        const int y = static_cast<int>(info.next_scanline);
        for (int x = 0; x < width; ++x) {
            const std::uint32_t rgb = colour(x, y);
            row[static_cast<std::size_t>(x) * 3] = static_cast<JSAMPLE>((rgb >> 16) & 0xFF);
            row[static_cast<std::size_t>(x) * 3 + 1] = static_cast<JSAMPLE>((rgb >> 8) & 0xFF);
            row[static_cast<std::size_t>(x) * 3 + 2] = static_cast<JSAMPLE>(rgb & 0xFF);
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    return compressor.finish();
}

Bytes encodeProgressiveGrey(int width, int height, int scans) {
    MemoryCompressor compressor(width, height, 1, JCS_GRAYSCALE);
    jpeg_compress_struct& info = compressor.info;
    // One DC scan, then the 63 AC coefficients spread over the remaining scans; past 64 scans
    // the AC bands are sent again as refinement passes (first at Al=1, then Ah=1 Al=0).
    std::vector<jpeg_scan_info> script;
    auto add = [&](int ss, int se, int ah, int al) {
        jpeg_scan_info scan{};
        scan.comps_in_scan = 1;
        scan.component_index[0] = 0;
        scan.Ss = ss;
        scan.Se = se;
        scan.Ah = ah;
        scan.Al = al;
        script.push_back(scan);
    };
    // One DC scan and 63 single-coefficient AC scans make 64, the most possible without
    // refinement.
    const bool refine = scans > 64;
    add(0, 0, 0, 0);
    // For 10 scans this gives 9 bands in one pass; for 127 it gives 63 bands, sent twice.
    const int acScans = refine ? (scans - 1) / 2 : scans - 1;
    const int bands = acScans < 1 ? 1 : (acScans > 63 ? 63 : acScans);
    for (int pass = 0; pass < (refine ? 2 : 1); ++pass) {
        for (int b = 0; b < bands; ++b) {
            // The bands cover 1 to 63 without gap or overlap: with 9 bands the first is 1 to 7 and
            // the last 57 to 63.
            const int ss = 1 + b * 63 / bands;
            const int se = (b + 1) * 63 / bands;
            // The first of two passes leaves out the lowest bit (Al=1) and the second supplies it
            // (Ah=1, Al=0).
            add(ss, se, refine && pass == 1 ? 1 : 0, refine && pass == 0 ? 1 : 0);
        }
    }
    info.scan_info = script.data();
    info.num_scans = static_cast<int>(script.size());
    jpeg_start_compress(&info, TRUE);
    std::vector<JSAMPLE> row(static_cast<std::size_t>(width));
    while (info.next_scanline < info.image_height) {
        for (int x = 0; x < width; ++x) {
            row[static_cast<std::size_t>(x)] =
                static_cast<JSAMPLE>((x * 7 + static_cast<int>(info.next_scanline) * 3) & 0xFF);
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    return compressor.finish();
}

}  // namespace vondrel::test
