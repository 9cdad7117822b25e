#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vondrel::json {

// One step of a path: a member name (after a "." or at the start) or an array index in
// square brackets. An index step applied to an object names the member spelt as the index.
struct PathStep {
    bool isIndex = false;
    std::string name;       // member name; for an index step its decimal text
    std::size_t index = 0;  // valid when isIndex
};

// How a path may begin: most operations join the path to the root with a ".", so it must
// start with a member name; index-first operations also take a leading "[n]".
enum class PathStart { memberOnly, indexFirst };

// Splits a non-empty path such as "data.devname", "list[2].name" or (index-first) "[0].name"
// into its steps. Answers nothing for a path that the grammar does not cover (an empty
// member name, an unclosed or non-numeric bracket, a leading index where none is allowed);
// the callers treat that as an expression that cannot be evaluated.
std::optional<std::vector<PathStep>> splitPath(std::string_view path, PathStart start);

}  // namespace vondrel::json
