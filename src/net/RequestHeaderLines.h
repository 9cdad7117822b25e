#pragma once

#include <string>
#include <utility>
#include <vector>

namespace vondrel::net {

using HeaderFields = std::vector<std::pair<std::string, std::string>>;

// The header list handed to the library for `fields` (in order): each as "Name: value", an
// empty value as "Name;" (the library's syntax for sending it empty; "Name:" would remove
// it). Then a User-Agent of `fallbackAgent` when the fields name none and it is not empty,
// and last the suppression of the headers the library would otherwise add of its own
// (Accept, Content-Type, Expect), so that only what the caller set goes on the wire.
std::vector<std::string> requestHeaderLines(const HeaderFields& fields,
                                            const std::string& fallbackAgent);

}  // namespace vondrel::net
