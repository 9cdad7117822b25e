#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace vondrel::json {

using Value = nlohmann::ordered_json;

// Deepest nesting of arrays and objects that any document holds. Replies come from untrusted
// peers; a cap keeps every recursive walk (copy, destruction, comparison) shallow.
inline constexpr int kMaxDepth = 256;

struct ParsedValue {
    Value value;
    int depth = 0;  // nesting levels: 0 for a scalar, 1 for [] or {}, 2 for [[]], ...
    std::uint64_t builderSteps = 0;  // the builder's counted work (ValueBuilder::steps)
};

class KeptPaths;

// Strict JSON (RFC 8259, any value at the top) whose nesting is at most `maxDepth` levels.
// Text that is not JSON, or nests deeper, answers nothing. With `kept`, the value holds only
// what those paths reach (the depth is still the text's). Members keep the order of the text;
// of a name given twice the first place and the last value count. Time grows as n log n in the
// text. Never throws.
std::optional<ParsedValue> parseJson(std::string_view text, int maxDepth = kMaxDepth,
                                     const KeptPaths* kept = nullptr);

// Nesting levels of a value, counted without recursion.
int depthOf(const Value& value);

}  // namespace vondrel::json
