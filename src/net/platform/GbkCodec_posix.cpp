// GBK through the C library's iconv. Its tables leave the user-defined areas of code page 936
// unmapped, which is the behaviour the Windows half copies.
#include <iconv.h>

#include <cerrno>
#include <initializer_list>
#include <memory>

#include "net/GbkCodec.h"

namespace vondrel::net {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

struct IconvCloser {
    void operator()(void* handle) const { iconv_close(static_cast<iconv_t>(handle)); }
};

// One pass of iconv from `from` to `to` (the first pair of names the system knows). A byte that
// cannot be converted becomes `standIn`, or stays itself when standIn is empty, and the
// conversion goes on after it. `maxGrowth` bounds output bytes per input byte, so one buffer of
// that size never runs short.
std::optional<std::string> convert(std::initializer_list<const char*> to,
                                   std::initializer_list<const char*> from, std::string_view text,
                                   std::string_view standIn, std::size_t maxGrowth) {
    iconv_t raw = reinterpret_cast<iconv_t>(-1);
    for (auto t = to.begin(), f = from.begin(); t != to.end() && f != from.end(); ++t, ++f) {
        raw = iconv_open(*t, *f);
        if (raw != reinterpret_cast<iconv_t>(-1)) {
            break;
        }
    }
    if (raw == reinterpret_cast<iconv_t>(-1)) {
        return std::nullopt;
    }
    std::unique_ptr<void, IconvCloser> converter(raw);

    std::string out;
    std::string buffer(text.size() * maxGrowth + 16, '\0');
    char* in = const_cast<char*>(text.data());
    std::size_t inLeft = text.size();
    while (inLeft > 0) {
        char* outPtr = buffer.data();
        std::size_t outLeft = buffer.size();
        std::size_t result = iconv(raw, &in, &inLeft, &outPtr, &outLeft);
        out.append(buffer.data(), static_cast<std::size_t>(outPtr - buffer.data()));
        if (result != static_cast<std::size_t>(-1)) {
            break;
        }
        if (errno == E2BIG) {
            continue;
        }
        // EILSEQ or an incomplete character at the end: mark the byte and go on after it.
        if (standIn.empty()) {
            out += *in;
        } else {
            out += standIn;
        }
        ++in;
        --inLeft;
        iconv(raw, nullptr, nullptr, nullptr, nullptr);
    }
    return out;
}

}  // namespace

std::optional<std::string> gbkToUtf8(std::string_view bytes) {
    // CP936 is the Windows flavour (0x80 is the euro sign); plain GBK where it is missing.
    // At most three UTF-8 bytes per input byte: U+FFFD for a stray one, a BMP character per pair.
    return convert({"UTF-8", "UTF-8"}, {"CP936", "GBK"}, bytes, kReplacement, 3);
}

std::optional<std::string> utf8ToGbk(std::string_view text) {
    // GBK never needs more bytes than UTF-8 for the same characters; what it cannot hold, and
    // bytes that are not UTF-8, keep their own bytes.
    return convert({"CP936", "GBK"}, {"UTF-8", "UTF-8"}, text, {}, 1);
}

}  // namespace vondrel::net
