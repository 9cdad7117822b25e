#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "json/JsonParse.h"
#include "json/KeptPaths.h"

namespace vondrel::json {

// Builds one Value from the parser's events in time that grows as n log n in the text: a
// member joins its object only when the object is complete, after one sort of the names has
// settled duplicates (the member keeps the place of its first occurrence and takes the value
// of its last, as a member-by-member insertion would), whereas an insertion that searches the
// members so far costs n squared. Members keep the order of the text. Refuses nesting deeper
// than `maxDepth`; with `kept`, builds only what those paths reach (see KeptPaths).
class ValueBuilder {
  public:
    using string_t = Value::string_t;

    explicit ValueBuilder(int maxDepth, const KeptPaths* kept = nullptr);

    // The finished value; valid once the parser has answered true.
    Value take() { return std::move(root_); }
    // The deepest nesting seen.
    int depth() const { return deepest_; }
    // The builder's work so far, counted as it is done: each comparison of two member names
    // and each member or element placed in a finished container. It grows as n log n in the
    // text; a builder that searched the members for each new one would make it n squared.
    std::uint64_t steps() const { return steps_; }

    // The parser's events (nlohmann's SAX interface).
    bool null() { return scalar(nullptr); }
    bool boolean(bool value) { return scalar(value); }
    bool number_integer(Value::number_integer_t value) { return scalar(value); }
    bool number_unsigned(Value::number_unsigned_t value) { return scalar(value); }
    bool number_float(Value::number_float_t value, const string_t&) { return scalar(value); }
    bool string(string_t& value) { return scalar(std::move(value)); }
    bool binary(Value::binary_t&) { return false; }
    bool start_object(std::size_t) { return open(true); }
    bool key(string_t& name);
    bool end_object() { return close(); }
    bool start_array(std::size_t) { return open(false); }
    bool end_array() { return close(); }
    template <typename Exception>
    bool parse_error(std::size_t, const std::string&, const Exception&) {
        return false;
    }

  private:
    // An array or object being read. Frames are kept by depth and reused, so their buffers
    // keep their capacity from one container to the next.
    struct Frame {
        bool object = false;
        const KeptPaths::Node* keep = nullptr;     // null: everything below is kept
        std::vector<std::string> names;            // objects: one per member, duplicates included
        std::vector<Value> values;                 // the elements, or the members' values
        const KeptPaths::Node* pending = nullptr;  // keep node of the member being read
        bool pendingKept = true;
    };

    // Whether the value that starts now is built, and what is kept of it; `emptyIfStructure`
    // tells that a structure there is kept empty (a scalar-only path).
    bool wanted(const KeptPaths::Node*& keep, bool& emptyIfStructure) const;
    template <typename Scalar>
    bool scalar(Scalar&& value) {
        const KeptPaths::Node* keep = nullptr;
        bool emptyIfStructure = false;
        if (wanted(keep, emptyIfStructure)) {
            put(Value(std::forward<Scalar>(value)));
        }
        return true;
    }
    bool open(bool object);
    bool close();
    void put(Value value);
    Value finishObject(Frame& frame);

    int maxDepth_;
    const KeptPaths* kept_;
    Value root_;
    std::vector<Frame> frames_;
    std::size_t built_ = 0;  // frames in use
    int skipped_ = 0;        // open containers inside a value that is not kept
    int depth_ = 0;
    int deepest_ = 0;
    std::uint64_t steps_ = 0;
    std::vector<std::uint32_t> order_;   // scratch of finishObject
    std::vector<std::uint32_t> source_;  // scratch of finishObject
};

}  // namespace vondrel::json
