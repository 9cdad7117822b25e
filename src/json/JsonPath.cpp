/*
 * Splits a textual path into member and index steps in one left-to-right scan. After a step the
 * text may end, go on with a "." that demands a name, or open an index with "["; anything else
 * makes the whole path answer nothing.
 */
#include "json/JsonPath.h"

namespace vondrel::json {

namespace {

// Far above any real array; keeps the index arithmetic clear of overflow.
constexpr std::size_t kMaxIndex = std::size_t{1} << 53;

bool isDelimiter(char c) {
    return c == '.' || c == '[' || c == ']';
}

}  // namespace

std::optional<std::vector<PathStep>> splitPath(std::string_view path, PathStart start) {
    std::vector<PathStep> steps;
    std::size_t pos = 0;
    if (path.empty()) {
        return std::nullopt;
    }
    if (path[0] == '[' && start == PathStart::memberOnly) {
        return std::nullopt;
    }
    bool expectName = path[0] != '[';
    while (true) {
        if (expectName) {
            std::size_t end = pos;
            while (end < path.size() && !isDelimiter(path[end])) {
                ++end;
            }
            // Refuses a leading dot, "a..b", "a.[0]" and also "a.", because the name is demanded
            // before the end of the text is tested.
            if (end == pos) {
                return std::nullopt;
            }
            PathStep step;
            step.name = std::string(path.substr(pos, end - pos));
            steps.push_back(std::move(step));
            pos = end;
        }
        if (pos == path.size()) {
            return steps;
        }
        if (path[pos] == '.') {
            ++pos;
            expectName = true;
            continue;
        }
        if (path[pos] != '[') {
            return std::nullopt;
        }
        ++pos;
        std::size_t value = 0;
        std::size_t digitsStart = pos;
        while (pos < path.size() && path[pos] >= '0' && path[pos] <= '9') {
            value = value * 10 + static_cast<std::size_t>(path[pos] - '0');
            // Tested after each digit, so the next multiplication starts from at most 2^53 and
            // cannot wrap 64 bits.
            if (value > kMaxIndex) {
                return std::nullopt;
            }
            ++pos;
        }
        if (pos == digitsStart || pos == path.size() || path[pos] != ']') {
            return std::nullopt;
        }
        ++pos;
        PathStep step;
        step.isIndex = true;
        step.index = value;
        // Made from the number, so "[007]" names the member "7".
        step.name = std::to_string(value);
        steps.push_back(std::move(step));
        // A name directly after "]" is refused, as in "a[0]b".
        expectName = false;
    }
}

}  // namespace vondrel::json
