#pragma once

#include <istream>
#include <string>
#include <vector>

namespace vondrel {

// The address of every line of `in` that has one: its first field, up to a blank, tab or comma
// (so the tool's own tsv and csv output can be piped back in; the csv header line is skipped),
// or the "address" member of a JSON line. Blank lines give nothing.
std::vector<std::string> readTargetLines(std::istream& in);

// The targets in the order given, "-" replaced by the lines of `in` (read once), each address
// kept only the first time it comes: one phone, one outcome.
std::vector<std::string> resolveTargets(const std::vector<std::string>& given, std::istream& in);

}  // namespace vondrel
