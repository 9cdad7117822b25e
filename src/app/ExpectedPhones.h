#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vondrel {

// The phones an inventory expects, read from a target-list file (one address a line, "#"
// comments, the command-line tool's own output) as the command-line tool reads one.
struct ExpectedPhones {
    std::vector<std::string> addresses;  // canonical, each once, in file order
    std::vector<std::string> rejected;   // lines that named no device address
    std::string error;                   // why the file could not be read; "" when it was
};

// Files larger than this are refused unread; an inventory is a few lines a phone.
inline constexpr std::uintmax_t kExpectedFileLimit = 16u << 20;
// Each expected phone becomes a row: an inventory of more (64 full subnets) is refused whole.
inline constexpr std::size_t kExpectedPhonesLimit = 64 * 256;

ExpectedPhones readExpectedPhones(const std::string& path);

}  // namespace vondrel
