#include "json/JsonParse.h"

#include <utility>
#include <vector>

#include "json/ValueBuilder.h"

namespace vondrel::json {

std::optional<ParsedValue> parseJson(std::string_view text, int maxDepth, const KeptPaths* kept) {
    try {
        ValueBuilder builder(maxDepth, kept);
        if (!Value::sax_parse(text.begin(), text.end(), &builder,
                              nlohmann::json::input_format_t::json,
                              /*strict=*/true, /*ignore_comments=*/false)) {
            return std::nullopt;
        }
        return ParsedValue{builder.take(), builder.depth(), builder.steps()};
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
        // The container counts itself, so [[1]] gives 1 for the outer array and 2 for the inner,
        // while the scalar adds nothing.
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
