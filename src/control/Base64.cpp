/*
 * Encodes bytes as Base64 into either a string or a byte buffer through one template, so both
 * forms give the same characters.
 */
#include "control/Base64.h"

namespace vondrel {

namespace {

// `bytes` and `out` must be different objects: the loop rereads bytes.size() while `out` grows.
template <typename Out>
void appendEncoded(const Bytes& bytes, Out& out) {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    out.reserve(out.size() + base64Length(bytes.size()));
    std::size_t i = 0;
    // Adding to i, not subtracting from the unsigned size, keeps inputs under three bytes from
    // wrapping round.
    for (; i + 3 <= bytes.size(); i += 3) {
        std::uint32_t group =
            (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
        out.push_back(kAlphabet[(group >> 18) & 0x3f]);
        out.push_back(kAlphabet[(group >> 12) & 0x3f]);
        out.push_back(kAlphabet[(group >> 6) & 0x3f]);
        out.push_back(kAlphabet[group & 0x3f]);
    }
    std::size_t rest = bytes.size() - i;
    if (rest > 0) {
        // The missing low bytes count as zero bits: the single byte 0x4D gives indices 19 and 16,
        // so "TQ==".
        std::uint32_t group = std::uint32_t{bytes[i]} << 16;
        if (rest == 2) {
            group |= std::uint32_t{bytes[i + 1]} << 8;
        }
        out.push_back(kAlphabet[(group >> 18) & 0x3f]);
        out.push_back(kAlphabet[(group >> 12) & 0x3f]);
        out.push_back(rest == 2 ? kAlphabet[(group >> 6) & 0x3f] : '=');
        out.push_back('=');
    }
}

}  // namespace

// Adding 2 rounds the division up: 4 bytes give 6 / 3 * 4 = 8.
std::size_t base64Length(std::size_t bytes) {
    return (bytes + 2) / 3 * 4;
}

std::string base64Encode(const Bytes& bytes) {
    std::string out;
    appendEncoded(bytes, out);
    return out;
}

void appendBase64(const Bytes& bytes, Bytes& out) {
    appendEncoded(bytes, out);
}

}  // namespace vondrel
