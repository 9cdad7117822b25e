#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace vondrel::json {

// What a reading that wants only a few values keeps of a document: the values at `paths` and
// the objects on the way to them. Everything else is still read and checked, but not built,
// so reads of those paths answer what they would after a full reading while the document holds
// next to nothing however large the text. Paths are those of JsonDocument; a path with an index
// keeps the whole value before its first index, the empty path keeps everything and a path the
// grammar does not cover keeps nothing.
class KeptPaths {
  public:
    struct Node {
        std::string name;
        bool whole = false;  // the value here is kept with all it holds
        std::vector<Node> members;

        // The member of that name to keep, or null when none is.
        const Node* member(std::string_view memberName) const;
    };

    KeptPaths(std::initializer_list<std::string_view> paths);

    const Node& root() const { return root_; }

  private:
    Node root_;
};

}  // namespace vondrel::json
