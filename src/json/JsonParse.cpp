#include "json/JsonParse.h"

#include <utility>
#include <vector>

namespace vondrel::json {

namespace {

// The deepest bracket nesting outside strings. For valid JSON this is exactly the value's
// depth; for anything else the parser rejects the text afterwards, so a miscount is harmless.
// Stops early once `limit` is passed so that the parser never sees over-deep text.
int bracketDepth(std::string_view text, int limit) {
    int depth = 0;
    int deepest = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (inString) {
            if (c == '\\') {
                ++i;
            } else if (c == '"') {
                inString = false;
            }
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > deepest) {
                deepest = depth;
                if (deepest > limit) {
                    return deepest;
                }
            }
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return deepest;
}

}  // namespace

std::optional<ParsedValue> parseJson(std::string_view text, int maxDepth) {
    int depth = bracketDepth(text, maxDepth);
    if (depth > maxDepth) {
        return std::nullopt;
    }
    try {
        Value value = Value::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
        if (value.is_discarded()) {
            return std::nullopt;
        }
        return ParsedValue{std::move(value), depth};
    } catch (...) {
        return std::nullopt;
    }
}

int depthOf(const Value& value) {
    int deepest = 0;
    std::vector<std::pair<const Value*, int>> pending{{&value, 0}};
    while (!pending.empty()) {
        auto [current, level] = pending.back();
        pending.pop_back();
        if (!current->is_structured()) {
            continue;
        }
        ++level;
        if (level > deepest) {
            deepest = level;
        }
        for (const auto& child : *current) {
            pending.emplace_back(&child, level);
        }
    }
    return deepest;
}

}  // namespace vondrel::json
