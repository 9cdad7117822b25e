// Fuzz harness for reply content decoding. The first input byte picks the encoding (odd:
// gzip, even: deflate); the rest is the body as it came off the wire.
#include <zlib.h>

#include <cstdint>

#include "FuzzCheck.h"
#include "net/ContentDecoding.h"

namespace {

constexpr std::size_t kLimit = 1u << 20;

vondrel::Bytes compressed(const vondrel::Bytes& plain, bool gzip) {
    z_stream stream{};
    deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, gzip ? 16 + MAX_WBITS : MAX_WBITS, 8,
                 Z_DEFAULT_STRATEGY);
    vondrel::Bytes out(deflateBound(&stream, static_cast<uLong>(plain.size())) + 32);
    stream.next_in = const_cast<Bytef*>(plain.data());
    stream.avail_in = static_cast<uInt>(plain.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const bool gzip = (data[0] & 1) != 0;
    const char* encoding = gzip ? "gzip" : "deflate";
    vondrel::Bytes body(data + 1, data + size);

    // Whatever arrives, the decoder answers within its limit or not at all.
    std::optional<vondrel::Bytes> decoded = vondrel::net::decodeContent(encoding, body, kLimit);
    FUZZ_CHECK(!decoded || decoded->size() <= kLimit);

    // The same bytes as a plain body decode to themselves, encoded they round-trip, and every
    // cut-short form of the encoding fails instead of answering part of the body.
    if (body.size() <= 65536) {
        std::optional<vondrel::Bytes> plain = vondrel::net::decodeContent("identity", body, kLimit);
        FUZZ_CHECK(plain && *plain == body);
        vondrel::Bytes packed = compressed(body, gzip);
        std::optional<vondrel::Bytes> back = vondrel::net::decodeContent(encoding, packed, kLimit);
        FUZZ_CHECK(back && *back == body);
        for (std::size_t cut : {packed.size() / 2, packed.size() - 1}) {
            vondrel::Bytes shortened(packed.begin(), packed.begin() + static_cast<long>(cut));
            FUZZ_CHECK(!vondrel::net::decodeContent(encoding, shortened, kLimit));
        }
        if (!body.empty()) {
            FUZZ_CHECK(!vondrel::net::decodeContent(encoding, packed, body.size() - 1));
        }
    }
    return 0;
}
