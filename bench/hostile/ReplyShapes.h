#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace vondrel::bench {

// One device-information reply of an exact size whose bulk has one shape.
struct ReplyShape {
    std::string name;
    std::string text;
};

// Replies of exactly `bytes` bytes (at least a few hundred), each a valid JSON object whose
// bulk comes first and whose real "data" member comes last, in the shapes that cost a reader
// most: many members of one object (short keys, long keys, duplicates), many short arrays,
// strings and objects, and nesting as deep as a document may hold.
std::vector<ReplyShape> replyShapes(std::size_t bytes);

}  // namespace vondrel::bench
