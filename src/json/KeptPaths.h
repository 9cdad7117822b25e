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
//
// Made by scalars(), the values at the paths are kept only when they are scalars: an object or
// an array there stands as an empty one of its kind, and nothing it holds is built. Reads of
// those paths' text and type still answer as after a full reading (a structure has no text),
// and a reply that hides its bulk in a kept member costs no more than one that hides it
// elsewhere. (A path with an index still keeps the whole value before its first index.)
class KeptPaths {
  public:
    struct Node {
        std::string name;
        bool whole = false;       // the value here is kept with all it holds
        bool scalarOnly = false;  // ... but only when it is a scalar: a structure stays empty
        std::vector<Node> members;

        // The member of that name to keep, or null when none is.
        const Node* member(std::string_view memberName) const;
    };

    KeptPaths(std::initializer_list<std::string_view> paths);
    static KeptPaths scalars(std::initializer_list<std::string_view> paths);

    const Node& root() const { return root_; }

  private:
    KeptPaths(std::initializer_list<std::string_view> paths, bool scalarsOnly);
    Node root_;
};

}  // namespace vondrel::json
