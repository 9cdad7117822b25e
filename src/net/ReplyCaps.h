#pragma once

#include <cstddef>

namespace vondrel {

// Received and decoded bodies are capped; past the cap the request fails and answers empty.
// This is the cap of a request that names none of its own; device requests name a cap that
// fits what they carry.
inline constexpr std::size_t kMaxBodyBytes = 64u * 1024u * 1024u;

}  // namespace vondrel
