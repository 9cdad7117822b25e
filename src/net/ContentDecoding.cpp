#include "net/ContentDecoding.h"

#include <zlib.h>

#include "net/AsciiText.h"

namespace vondrel::net {

namespace {

constexpr std::size_t kOutputStep = 8192;
constexpr int kGzipWindow = 16 + MAX_WBITS;
constexpr int kZlibWindow = MAX_WBITS;

bool startsGzipMember(const Bytes& input, std::size_t at) {
    return at + 1 < input.size() && input[at] == 0x1f && input[at + 1] == 0x8b;
}

// Inflates from `input` starting at `offset` until the stream ends. Answers the offset just
// past the stream, or nullopt for a damaged, truncated or oversized stream.
std::optional<std::size_t> inflateStream(const Bytes& input, std::size_t offset, int window,
                                         std::size_t limit, Bytes& output, bool& overLimit) {
    // One byte of headroom tells "exactly at the limit" from "past it".
    const std::size_t ceiling = limit + 1;
    z_stream stream{};
    if (inflateInit2(&stream, window) != Z_OK) {
        return std::nullopt;
    }
    stream.next_in = const_cast<Bytef*>(input.data() + offset);
    stream.avail_in = static_cast<uInt>(input.size() - offset);
    std::optional<std::size_t> end;
    while (true) {
        if (output.size() >= ceiling) {
            break;
        }
        std::size_t room = std::min(kOutputStep, ceiling - output.size());
        std::size_t before = output.size();
        output.resize(before + room);
        stream.next_out = output.data() + before;
        stream.avail_out = static_cast<uInt>(room);
        int result = inflate(&stream, Z_NO_FLUSH);
        output.resize(before + (room - stream.avail_out));
        if (result == Z_STREAM_END) {
            end = input.size() - stream.avail_in;
            break;
        }
        if (result != Z_OK) {
            // Z_BUF_ERROR here means no progress was possible: the input ran out mid-stream.
            break;
        }
        if (stream.avail_in == 0 && stream.avail_out != 0) {
            break;
        }
    }
    inflateEnd(&stream);
    if (output.size() > limit) {
        overLimit = true;
        return std::nullopt;
    }
    return end;
}

std::optional<Bytes> gunzip(const Bytes& input, std::size_t limit, bool& overLimit) {
    // Inputs beyond what zlib counts in one call are past any sane reply anyway.
    if (input.size() > static_cast<std::size_t>(UINT32_MAX)) {
        overLimit = true;
        return std::nullopt;
    }
    Bytes output;
    std::size_t offset = 0;
    do {
        std::optional<std::size_t> end =
            inflateStream(input, offset, kGzipWindow, limit, output, overLimit);
        if (!end) {
            return std::nullopt;
        }
        offset = *end;
    } while (startsGzipMember(input, offset));
    return output;
}

std::optional<Bytes> inflateZlib(const Bytes& input, std::size_t limit, bool& overLimit) {
    if (input.size() > static_cast<std::size_t>(UINT32_MAX)) {
        overLimit = true;
        return std::nullopt;
    }
    Bytes output;
    if (!inflateStream(input, 0, kZlibWindow, limit, output, overLimit)) {
        return std::nullopt;
    }
    return output;
}

}  // namespace

std::optional<Bytes> gunzipBody(const Bytes& input, std::size_t limit) {
    bool overLimit = false;
    return gunzip(input, limit, overLimit);
}

std::optional<Bytes> inflateZlibBody(const Bytes& input, std::size_t limit) {
    bool overLimit = false;
    return inflateZlib(input, limit, overLimit);
}

std::optional<Bytes> decodeContent(std::string_view encoding, const Bytes& input, std::size_t limit,
                                   bool* overLimit) {
    bool over = false;
    std::optional<Bytes> decoded;
    std::string name = toLower(trim(encoding));
    if (name == "gzip") {
        decoded = gunzip(input, limit, over);
    } else if (name == "deflate") {
        decoded = inflateZlib(input, limit, over);
    } else {
        decoded = input;
    }
    if (overLimit != nullptr) {
        *overLimit = over;
    }
    return decoded;
}

}  // namespace vondrel::net
