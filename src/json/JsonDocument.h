#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace vondrel {

namespace json {
class KeptPaths;
}

// Type codes answered by JsonDocument::typeOf and taken by JsonDocument::reset. 3 is unused.
namespace JsonType {
inline constexpr int kInvalid = -1;  // a path that cannot be evaluated (e.g. missing parent)
inline constexpr int kNull = 0;      // null, or nothing at the path
inline constexpr int kBoolean = 1;
inline constexpr int kNumber = 2;
inline constexpr int kObject = 4;
inline constexpr int kArray = 5;
inline constexpr int kString = 6;
}  // namespace JsonType

// One JSON value, the root (an empty object when constructed), read and written through
// paths: member names joined by "." with array indices in brackets ("data.devname",
// "list[2].name"). Index-first operations also take a path that begins with an index
// ("[0].name"); where stated, an empty path is the root. Elsewhere an empty path or a leading
// index cannot be evaluated. A path whose parent value is null
// or missing cannot be evaluated: reads give their empty result ("" / 0 / false, -1 from
// typeOf) and writes change nothing. Nothing throws.
//
// Copying a document shares its root: a change through either copy is seen through both.
// `parse` and `getDocument` start a fresh root that nothing else shares.
//
// Texts are UTF-8. Nesting is capped at json::kMaxDepth levels: deeper parse input is not
// JSON, and a write that would nest deeper changes nothing. A write to an index past an
// array's end fills the gap with nulls, up to 65536 elements past the end; a write further
// out changes nothing.
//
// One owner, one thread: the object takes no lock.
class JsonDocument {
  public:
    using Value = nlohmann::ordered_json;

    JsonDocument();
    // Declared so that no move is generated: a moved-from document would have no root.
    JsonDocument(const JsonDocument&) = default;
    JsonDocument& operator=(const JsonDocument&) = default;

    // Parses `text` into a fresh root (copies made earlier keep the old one). Answers true
    // when the root is then not null: invalid JSON leaves a null root, and so does the
    // literal null, which therefore also answers false.
    bool parse(std::string_view text);
    // As parse, but the root holds only what reads of `kept` reach: those reads answer what
    // they would after parse, while the rest of the text costs no memory. Other reads of the
    // document are not meaningful.
    bool parseKeeping(std::string_view text, const json::KeptPaths& kept);

    // Compact JSON of the root, then every U+2400 turned into a backslash, so that text
    // stored by setText reaches the output with its backslashes unescaped.
    std::string toText() const;

    // asJson false: stores the text as a string with each backslash kept as U+2400 (see
    // toText). asJson true: stores the value the JSON text denotes; an empty text stores an
    // empty object. Index-first.
    void setText(std::string_view path, std::string_view value, bool asJson = false);
    void setJson(std::string_view path, std::string_view jsonText);
    // Stores the number as rounded to 13 significant digits; a non-finite one is not stored.
    void setNumber(std::string_view path, double number);

    // true -1, false 0, a string holding a decimal number that number; anything else 0.
    double getNumber(std::string_view path) const;
    // Compact JSON of the value at the path ("" when nothing is there). Index-first; the
    // empty path is the root.
    std::string getJson(std::string_view path) const;
    // asJson true: as getJson. Otherwise the value's text: strings unchanged, numbers as
    // json::numberText ("%.13g", three-digit exponent), true "-1", false "0"; null, missing,
    // objects and arrays "".
    std::string getText(std::string_view path, bool asJson = false) const;
    // A new document holding a copy of the value at the path (a null root when nothing is
    // there).
    JsonDocument getDocument(std::string_view path) const;

    // Length of the array at the path, or the number in the member "length" of an object;
    // 0 otherwise. Index-first; the empty path is the root.
    int count(std::string_view path = {}) const;
    // Appends to the array at the path (the empty path is the root), replacing a non-array
    // target by an empty array first. asJson false appends the text as a string.
    void append(std::string_view value, std::string_view path = {}, bool asJson = false);
    JsonDocument getElementDocument(int index, std::string_view path = {}) const;
    std::string getElementText(int index, std::string_view path = {}, bool asJson = false) const;
    // Sets element `index` of the root array (growing it with nulls), or the member named by
    // the index when the root is an object.
    void setElement(int index, std::string_view value, bool asJson = false);
    void removeAt(int index);
    // The path ends in an index ("list[2]"): that element leaves its array; later ones move
    // down.
    void removeElement(std::string_view path);
    // Deletes the member at the path; an array element addressed this way becomes null and
    // the array keeps its length. Index-first.
    void removeMember(std::string_view path);

    // 0 or 4: an empty object; 5: an empty array; any other code changes nothing.
    void reset(int type);
    void setRoot(std::string_view value, bool asJson = false);
    bool has(std::string_view path) const;
    // Member names (array indices for an array) in order, without "toJSONString" and
    // "parseJSON"; answers their count. Index-first; the empty path is the root.
    int memberNames(std::vector<std::string>& names, std::string_view path = {}) const;
    // The empty path is the root.
    int typeOf(std::string_view path = {}) const;
    void clear();

    // Read-only view of the root, for tests and diagnostics.
    const Value& root() const { return *root_; }

  private:
    explicit JsonDocument(Value root);
    bool parseRoot(std::string_view text, const json::KeptPaths* kept);

    std::shared_ptr<Value> root_;
};

}  // namespace vondrel
