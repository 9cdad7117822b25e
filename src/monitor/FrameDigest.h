#pragma once

#include <cstddef>
#include <cstdint>

namespace vondrel {

// A 64-bit digest of a byte run, strong enough that two different screen frames of one phone
// practically never share it together with their size; a match is still confirmed byte for
// byte by the caller. Reads the bytes once, eight at a time in four independent lanes.
std::uint64_t frameDigest(const std::uint8_t* data, std::size_t size);

}  // namespace vondrel
