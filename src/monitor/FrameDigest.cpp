/*
 * Folds 32-byte blocks into four lanes, merges them with the size, then feeds in leftover 8-byte
 * words and single bytes before a last mix. A 45-byte input takes one block, one word and five
 * bytes.
 */
#include "monitor/FrameDigest.h"

#include <cstring>

namespace vondrel {
namespace {

constexpr std::uint64_t kPrime1 = 0x9E3779B185EBCA87ull;
constexpr std::uint64_t kPrime2 = 0xC2B2AE3D27D4EB4Full;
constexpr std::uint64_t kPrime3 = 0x165667B19E3779F9ull;
constexpr std::uint64_t kPrime4 = 0x85EBCA77C2B2AE63ull;

// `bits` must stay within 1 to 63, as a shift by 64 is undefined.
std::uint64_t rotateLeft(std::uint64_t value, int bits) {
    return (value << bits) | (value >> (64 - bits));
}

// memcpy allows any alignment; the word keeps the host's byte order, so digests do too.
std::uint64_t load64(const std::uint8_t* at) {
    std::uint64_t value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

std::uint64_t mixLane(std::uint64_t lane, std::uint64_t word) {
    return rotateLeft(lane + word * kPrime2, 31) * kPrime1;
}

std::uint64_t finalMix(std::uint64_t h) {
    h ^= h >> 33;
    h *= kPrime2;
    h ^= h >> 29;
    h *= kPrime3;
    h ^= h >> 32;
    return h;
}

}  // namespace

std::uint64_t frameDigest(const std::uint8_t* data, std::size_t size) {
    std::uint64_t lanes[4] = {kPrime1 + kPrime2, kPrime2, 0, 0 - kPrime1};
    std::size_t at = 0;
    for (; at + 32 <= size; at += 32) {
        for (int lane = 0; lane < 4; ++lane) {
            lanes[lane] = mixLane(lanes[lane], load64(data + at + 8 * lane));
        }
    }
    // A different rotation per lane makes the result depend on which lane held what.
    std::uint64_t h = rotateLeft(lanes[0], 1) + rotateLeft(lanes[1], 7) + rotateLeft(lanes[2], 12) +
                      rotateLeft(lanes[3], 18);
    h += static_cast<std::uint64_t>(size) * kPrime4;
    for (; at + 8 <= size; at += 8) {
        h = rotateLeft(h ^ mixLane(0, load64(data + at)), 27) * kPrime1 + kPrime4;
    }
    for (; at < size; ++at) {
        h = rotateLeft(h ^ (data[at] * kPrime4), 11) * kPrime1;
    }
    return finalMix(h);
}

}  // namespace vondrel
