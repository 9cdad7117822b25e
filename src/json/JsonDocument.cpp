/*
 * Reads and edits one JSON tree through textual paths. A path is split into steps and walk follows
 * them from the root; reads turn the Lookup it returns into a number, a text or a copy, while
 * setters ask slotFor for the place to fill. Setters have the new value ready before they ask for
 * that place, so a refused path or text leaves the tree as it was. Edits assign into the Value
 * that root_ points to, which is how copies of a document see them, whereas parsing points root_
 * at a new Value and so parts from the copies.
 */
#include "json/JsonDocument.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <climits>
#include <cmath>
#include <optional>
#include <utility>

#include "json/JsonParse.h"
#include "json/JsonPath.h"
#include "json/JsonStringify.h"
#include "json/NumberText.h"

namespace vondrel {

namespace {

using json::kMaxDepth;
using json::PathStart;
using json::PathStep;
using Value = JsonDocument::Value;
using Steps = std::vector<PathStep>;

// How far past its end one write may place an element (the gap fills with nulls). An index
// such as [16789012345678] would otherwise ask for terabytes.
constexpr std::size_t kMaxArrayGrowth = 65536;

// The stand-in for a backslash inside text stored by setText (U+2400, in UTF-8).
constexpr std::string_view kBackslashMark = "\xE2\x90\x80";

// The names that the old script environment added to every object; they never count as
// members, even when a document really has them.
bool hiddenMember(const std::string& name) {
    // Only memberNames asks this; walk does not, so a path that names such a member still reaches
    // it.
    return name == "toJSONString" || name == "parseJSON";
}

// Reads answer their empty result for both missing and invalid, and slotFor refuses both; only
// typeCode tells them apart, as kNull and kInvalid.
enum class Outcome { found, missing, invalid };

// `value` is set exactly when the outcome is found, and a default Lookup means invalid, which is
// why failures return `{}`. The pointer looks into the document's own tree, so it must be used
// before the tree changes.
struct Lookup {
    Outcome outcome = Outcome::invalid;
    const Value* value = nullptr;
};

// Follows the first `stepCount` steps from the root. Stepping from a null or missing value
// cannot be evaluated; stepping from a scalar, past an array's end or to an absent member
// finds nothing.
Lookup walk(const Value& root, const Steps& steps, std::size_t stepCount) {
    const Value* current = &root;
    // With no steps the loop is skipped and the root itself is found; slotFor relies on this for a
    // one-step path, whose parent is the root.
    for (std::size_t i = 0; i < stepCount; ++i) {
        // The check runs before a step, not after the last one, so a null at the end of a path
        // still counts as found. In {"a":null}, "a" is found, "b" is missing, and both "a.x" and
        // "b.x" are invalid.
        if (current == nullptr || current->is_null()) {
            return {};
        }
        const PathStep& step = steps[i];
        if (current->is_object()) {
            // An object is searched by the step's name even when the step is an index, so
            // withIndex fills in both the number and its text.
            auto it = current->find(step.name);
            current = it == current->end() ? nullptr : &*it;
        } else if (current->is_array()) {
            current =
                step.isIndex && step.index < current->size() ? &(*current)[step.index] : nullptr;
        } else {
            current = nullptr;
        }
    }
    if (current == nullptr) {
        return {Outcome::missing, nullptr};
    }
    return {Outcome::found, current};
}

// States what an empty path means to the calling operation: a mistake, or the whole document.
enum class EmptyPath { invalid, root };

// Common entry of the reads that take only a path. The empty path is settled here, before
// splitting; a path that cannot be split gives invalid rather than missing, so typeOf answers -1
// for it.
Lookup lookup(const Value& root, std::string_view path, PathStart start, EmptyPath empty) {
    if (path.empty()) {
        return empty == EmptyPath::root ? Lookup{Outcome::found, &root} : Lookup{};
    }
    auto steps = json::splitPath(path, start);
    if (!steps) {
        return {};
    }
    return walk(root, *steps, steps->size());
}

// The place a write at `steps` fills, made if needed (an object gains the member, an array
// grows with nulls). Nothing when the parent cannot hold it.
Value* slotFor(Value& root, const Steps& steps) {
    // Needs at least one step, because steps.size() - 1 would wrap round at zero; append therefore
    // handles the empty path itself.
    Lookup parentLookup = walk(root, steps, steps.size() - 1);
    if (parentLookup.outcome != Outcome::found) {
        return nullptr;
    }
    // The root is ours and mutable; walk only hands out const views of it.
    Value* parent = const_cast<Value*>(parentLookup.value);
    const PathStep& last = steps.back();
    if (parent->is_object()) {
        // The [] operator inserts a null member when the name is absent and leaves an existing one
        // alone. Adding a member may move its siblings in memory, so the returned pointer is meant
        // for immediate use.
        return &(*parent)[last.name];
    }
    // For an array of 3 elements the limit is 3 + 65536 = 65539: index 65538 is accepted and 65539
    // is refused. Without the limit, the [] below would grow the array to any index asked for.
    if (parent->is_array() && last.isIndex && last.index < parent->size() + kMaxArrayGrowth) {
        return &(*parent)[last.index];
    }
    return nullptr;
}

// A value written at nesting level `level` may itself nest kMaxDepth - level deep.
std::optional<Value> valueFrom(std::string_view text, bool asJson, std::size_t level) {
    // Plain text becomes a string whatever the level, so only the JSON form is checked for depth
    // here; append adds its own check for this reason.
    if (!asJson) {
        return Value(std::string(text));
    }
    // Must precede the subtraction below, which would otherwise give parseJson a negative depth.
    if (level > static_cast<std::size_t>(kMaxDepth)) {
        return std::nullopt;
    }
    auto parsed = json::parseJson(text, kMaxDepth - static_cast<int>(level));
    if (!parsed) {
        return std::nullopt;
    }
    return std::move(parsed->value);
}

// A decimal number in a string, with optional blanks around it.
double numberFromString(const std::string& text) {
    // Takes blanks and sign off by hand, checks the shape of the rest, and only then converts it.
    // " -12.5e1 " becomes "12.5e1" with the sign remembered, and so -125. Anything that fails a
    // check gives 0.
    std::size_t begin = 0;
    std::size_t end = text.size();
    // The cast matters: std::isspace and std::isdigit are undefined for negative char values,
    // which UTF-8 bytes can be.
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) {
        ++begin;
    }
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) {
        --end;
    }
    std::string_view number(text.data() + begin, end - begin);
    // The sign is kept aside because from_chars does not accept a leading plus.
    bool negative = false;
    if (!number.empty() && (number[0] == '+' || number[0] == '-')) {
        negative = number[0] == '-';
        number.remove_prefix(1);
    }
    // Only plain decimal forms: from_chars alone would also take "inf", "nan" and hex.
    std::size_t i = 0;
    // Digits on both sides of the point are counted together, so ".5" and "5." are numbers while
    // "." is not.
    std::size_t digits = 0;
    while (i < number.size() && std::isdigit(static_cast<unsigned char>(number[i]))) {
        ++i;
        ++digits;
    }
    if (i < number.size() && number[i] == '.') {
        ++i;
        while (i < number.size() && std::isdigit(static_cast<unsigned char>(number[i]))) {
            ++i;
            ++digits;
        }
    }
    if (digits == 0) {
        return 0;
    }
    if (i < number.size() && (number[i] == 'e' || number[i] == 'E')) {
        ++i;
        if (i < number.size() && (number[i] == '+' || number[i] == '-')) {
            ++i;
        }
        std::size_t exponentDigits = 0;
        while (i < number.size() && std::isdigit(static_cast<unsigned char>(number[i]))) {
            ++i;
            ++exponentDigits;
        }
        // An exponent mark without digits spoils the whole number: from_chars would read "1e" as 1
        // and stop there.
        if (exponentDigits == 0) {
            return 0;
        }
    }
    // Leftover characters refuse the text as a whole, so "12px" gives 0, not 12.
    if (i != number.size()) {
        return 0;
    }
    double value = 0;
    auto result = std::from_chars(number.data(), number.data() + number.size(), value);
    // A well-formed number may still not fit a double: "1e999" is reported as out of range and
    // gives 0.
    if (result.ec != std::errc() || !std::isfinite(value)) {
        return 0;
    }
    return negative ? -value : value;
}

// Shared by getNumber and count, so a "length" member is converted by the same rules as any other
// number. Null, objects and arrays fall through to 0.
double numberOf(const Value& value) {
    if (value.is_number()) {
        return value.get<double>();
    }
    if (value.is_boolean()) {
        return value.get<bool>() ? -1 : 0;
    }
    if (value.is_string()) {
        return numberFromString(value.get_ref<const std::string&>());
    }
    return 0;
}

// All three number kinds go through double, so 1 and 1.0 give the same text, and integers beyond
// 2^53 may lose their last digits.
std::string textOf(const Value& value) {
    switch (value.type()) {
        case Value::value_t::string:
            return value.get<std::string>();
        case Value::value_t::boolean:
            return value.get<bool>() ? "-1" : "0";
        case Value::value_t::number_integer:
        case Value::value_t::number_unsigned:
        case Value::value_t::number_float:
            return json::numberText(value.get<double>());
        default:
            return "";
    }
}

// A null that is present and a value that is missing give the same code. The library's integer,
// unsigned and float kinds are merged into kNumber, because how a number was stored is of no
// concern to callers.
int typeCode(const Lookup& found) {
    if (found.outcome == Outcome::invalid) {
        return JsonType::kInvalid;
    }
    if (found.outcome == Outcome::missing) {
        return JsonType::kNull;
    }
    switch (found.value->type()) {
        case Value::value_t::null:
            return JsonType::kNull;
        case Value::value_t::boolean:
            return JsonType::kBoolean;
        case Value::value_t::number_integer:
        case Value::value_t::number_unsigned:
        case Value::value_t::number_float:
            return JsonType::kNumber;
        case Value::value_t::object:
            return JsonType::kObject;
        case Value::value_t::array:
            return JsonType::kArray;
        case Value::value_t::string:
            return JsonType::kString;
        default:
            return JsonType::kInvalid;
    }
}

// The search resumes after the inserted text, so a replacement that contains `from` is not
// replaced again. `from` must not be empty: it would match at every position and the loop would
// not end.
std::string replaceAll(std::string text, std::string_view from, std::string_view to) {
    std::size_t pos = 0;
    while ((pos = text.find(from, pos)) != std::string::npos) {
        text.replace(pos, from.size(), to);
        pos += to.size();
    }
    return text;
}

// Builds the steps for element `index` below `path`: "list" and 2 give the member step "list"
// followed by index 2, and an empty path gives the index step alone. The steps may be used only
// when `ok` comes back true.
Steps withIndex(std::string_view path, int index, bool& ok) {
    Steps steps;
    ok = index >= 0;
    if (ok && !path.empty()) {
        auto split = json::splitPath(path, PathStart::memberOnly);
        ok = split.has_value();
        if (ok) {
            steps = std::move(*split);
        }
    }
    PathStep step;
    step.isIndex = true;
    // A negative index has already cleared `ok`; the 0 only keeps the cast from wrapping to a huge
    // number.
    step.index = static_cast<std::size_t>(index < 0 ? 0 : index);
    step.name = std::to_string(step.index);
    steps.push_back(std::move(step));
    return steps;
}

// Every operation answers its empty result rather than let an exception (such as
// std::bad_alloc) leave the object.
template <typename Result, typename Body>
Result guarded(Result fallback, Body&& body) noexcept {
    // The body runs inside the try, so a result that cannot be built also ends in the fallback,
    // which the caller constructed beforehand.
    try {
        return body();
    } catch (...) {
        return fallback;
    }
}

// The form for operations without an answer. Nothing is rolled back: whatever the body changed
// before an exception stays changed.
template <typename Body>
void guardedWrite(Body&& body) noexcept {
    try {
        body();
    } catch (...) {
    }
}

}  // namespace

// root_ is never an empty pointer: the constructors and parseRoot all use make_shared, and the
// methods dereference it unchecked.
JsonDocument::JsonDocument() : root_(std::make_shared<Value>(Value::object())) {}

JsonDocument::JsonDocument(Value root) : root_(std::make_shared<Value>(std::move(root))) {}

bool JsonDocument::parse(std::string_view text) {
    // A null `kept` asks for the whole tree.
    return parseRoot(text, nullptr);
}

bool JsonDocument::parseKeeping(std::string_view text, const json::KeptPaths& kept) {
    return parseRoot(text, &kept);
}

bool JsonDocument::parseRoot(std::string_view text, const json::KeptPaths* kept) {
    return guarded(false, [&] {
        // The null root is put in place before parsing, so a failed parse cannot leave the
        // previous content looking like the new one.
        root_ = std::make_shared<Value>(nullptr);
        if (auto parsed = json::parseJson(text, kMaxDepth, kept)) {
            *root_ = std::move(parsed->value);
        }
        return !root_->is_null();
    });
}

std::string JsonDocument::toText() const {
    // The replacement runs over the finished text, so it covers member names as well as values,
    // and also marks that were in the document without setText. Reads by path do not undo the
    // mark.
    return guarded(std::string(),
                   [&] { return replaceAll(json::stringify(*root_), kBackslashMark, "\\"); });
}

void JsonDocument::setText(std::string_view path, std::string_view value, bool asJson) {
    guardedWrite([&] {
        auto steps = json::splitPath(path, PathStart::indexFirst);
        if (!steps) {
            return;
        }
        std::optional<Value> stored;
        if (!asJson) {
            stored = Value(replaceAll(std::string(value), "\\", kBackslashMark));
        } else {
            // The number of steps is the value's nesting level: at "a.b" it sits on level 2 and
            // may itself nest kMaxDepth - 2 deep.
            stored = valueFrom(value.empty() ? std::string_view("{}") : value, true, steps->size());
        }
        // Has to come before slotFor, which creates an absent member; a refused text would
        // otherwise leave a null member behind.
        if (!stored) {
            return;
        }
        if (Value* slot = slotFor(*root_, *steps)) {
            *slot = std::move(*stored);
        }
    });
}

// Differs from setText with asJson in two ways: the path may not begin with an index, and an empty
// text is not taken as an empty object.
void JsonDocument::setJson(std::string_view path, std::string_view jsonText) {
    guardedWrite([&] {
        auto steps = json::splitPath(path, PathStart::memberOnly);
        if (!steps) {
            return;
        }
        auto stored = valueFrom(jsonText, true, steps->size());
        if (!stored) {
            return;
        }
        if (Value* slot = slotFor(*root_, *steps)) {
            *slot = std::move(*stored);
        }
    });
}

void JsonDocument::setNumber(std::string_view path, double number) {
    guardedWrite([&] {
        // JSON has no form for infinities or NaN.
        if (!std::isfinite(number)) {
            return;
        }
        auto steps = json::splitPath(path, PathStart::memberOnly);
        if (!steps) {
            return;
        }
        // The number has always been written as "%.13g" text before being stored.
        char buffer[64];
        // to_chars always writes a decimal point, whatever the locale, and adds no terminating
        // zero, so written.ptr marks the end for the reading back.
        auto written =
            std::to_chars(buffer, buffer + sizeof buffer, number, std::chars_format::general, 13);
        // Reading the text back does the rounding: 0.1 + 0.2 is held as 0.30000000000000004, is
        // written as "0.3" and is stored as 0.3.
        double rounded = 0;
        std::from_chars(buffer, written.ptr, rounded);
        if (Value* slot = slotFor(*root_, *steps)) {
            *slot = rounded;
        }
    });
}

// A stored 0, a text that is no number and a missing value all answer 0; typeOf can tell them
// apart.
double JsonDocument::getNumber(std::string_view path) const {
    return guarded(0.0, [&] {
        Lookup found = lookup(*root_, path, PathStart::memberOnly, EmptyPath::invalid);
        return found.outcome == Outcome::found ? numberOf(*found.value) : 0.0;
    });
}

std::string JsonDocument::getJson(std::string_view path) const {
    return guarded(std::string(), [&] {
        Lookup found = lookup(*root_, path, PathStart::indexFirst, EmptyPath::root);
        return found.outcome == Outcome::found ? json::stringify(*found.value) : std::string();
    });
}

std::string JsonDocument::getText(std::string_view path, bool asJson) const {
    // The flag also changes the path rule: getJson accepts a leading index such as "[0].name",
    // while the plain reading below does not.
    if (asJson) {
        return getJson(path);
    }
    return guarded(std::string(), [&] {
        Lookup found = lookup(*root_, path, PathStart::memberOnly, EmptyPath::root);
        return found.outcome == Outcome::found ? textOf(*found.value) : std::string();
    });
}

JsonDocument JsonDocument::getDocument(std::string_view path) const {
    Lookup found = lookup(*root_, path, PathStart::memberOnly, EmptyPath::invalid);
    if (found.outcome != Outcome::found) {
        return JsonDocument(Value(nullptr));
    }
    // The constructor takes its Value by copy, so changes to the new document do not reach this
    // one.
    return JsonDocument(*found.value);
}

int JsonDocument::count(std::string_view path) const {
    return guarded(0, [&] {
        Lookup found = lookup(*root_, path, PathStart::indexFirst, EmptyPath::root);
        if (found.outcome != Outcome::found) {
            return 0;
        }
        const Value& value = *found.value;
        if (value.is_array()) {
            return static_cast<int>(std::min<std::size_t>(value.size(), INT_MAX));
        }
        if (value.is_object()) {
            auto length = value.find("length");
            if (length != value.end()) {
                double number = numberOf(*length);
                // Checked before the cast, since converting a double outside int's range is
                // undefined. The fraction is cut off: a "length" of 3.9, or of "3.9" as text,
                // counts 3.
                if (number >= INT_MIN && number <= INT_MAX) {
                    return static_cast<int>(number);
                }
            }
        }
        return 0;
    });
}

void JsonDocument::append(std::string_view value, std::string_view path, bool asJson) {
    guardedWrite([&] {
        Steps steps;
        if (!path.empty()) {
            auto split = json::splitPath(path, PathStart::memberOnly);
            if (!split) {
                return;
            }
            steps = std::move(*split);
        }
        // The array sits one level below its path, the new element one below that.
        auto element = valueFrom(value, asJson, steps.size() + 1);
        // The level is tested again here because valueFrom lets plain text through at any depth.
        if (!element || steps.size() + 1 > std::size_t{kMaxDepth}) {
            return;
        }
        // An absent member is created as null by slotFor and turned into an array below, so
        // appending x to "list" in {} gives {"list":["x"]}.
        Value* target = steps.empty() ? root_.get() : slotFor(*root_, steps);
        if (target == nullptr) {
            return;
        }
        if (!target->is_array()) {
            *target = Value::array();
        }
        target->push_back(std::move(*element));
    });
}

JsonDocument JsonDocument::getElementDocument(int index, std::string_view path) const {
    bool ok = false;
    // If the container is an object, the index is looked up as a member name: index 1 finds "1" in
    // {"1":"a"}.
    Steps steps = withIndex(path, index, ok);
    Lookup found = ok ? walk(*root_, steps, steps.size()) : Lookup{};
    if (found.outcome != Outcome::found) {
        return JsonDocument(Value(nullptr));
    }
    return JsonDocument(*found.value);
}

std::string JsonDocument::getElementText(int index, std::string_view path, bool asJson) const {
    return guarded(std::string(), [&] {
        bool ok = false;
        Steps steps = withIndex(path, index, ok);
        Lookup found = ok ? walk(*root_, steps, steps.size()) : Lookup{};
        if (found.outcome != Outcome::found) {
            return std::string();
        }
        return asJson ? json::stringify(*found.value) : textOf(*found.value);
    });
}

void JsonDocument::setElement(int index, std::string_view value, bool asJson) {
    guardedWrite([&] {
        bool ok = false;
        // The only step is the index, so the root is the parent. A null or scalar root offers no
        // slot and stays as it is, whereas append would replace it by an array.
        Steps steps = withIndex({}, index, ok);
        if (!ok) {
            return;
        }
        auto element = valueFrom(value, asJson, 1);
        if (!element) {
            return;
        }
        if (Value* slot = slotFor(*root_, steps)) {
            *slot = std::move(*element);
        }
    });
}

void JsonDocument::removeAt(int index) {
    guardedWrite([&] {
        Value& root = *root_;
        // The sign is tested before the cast, which would turn -1 into a huge index. An object
        // root is left alone, even if it has a member named by the index.
        if (root.is_array() && index >= 0 && static_cast<std::size_t>(index) < root.size()) {
            root.erase(static_cast<std::size_t>(index));
        }
    });
}

void JsonDocument::removeElement(std::string_view path) {
    guardedWrite([&] {
        auto steps = json::splitPath(path, PathStart::memberOnly);
        // A path ending in a name is refused, so "list" does not delete the list itself;
        // removeMember is the call for that.
        if (!steps || !steps->back().isIndex) {
            return;
        }
        // Goes to the parent with walk rather than slotFor, which would grow the array to reach an
        // index past its end.
        Lookup array = walk(*root_, *steps, steps->size() - 1);
        if (array.outcome != Outcome::found || !array.value->is_array()) {
            return;
        }
        Value& target = *const_cast<Value*>(array.value);
        std::size_t index = steps->back().index;
        if (index < target.size()) {
            target.erase(index);
        }
    });
}

void JsonDocument::removeMember(std::string_view path) {
    guardedWrite([&] {
        auto steps = json::splitPath(path, PathStart::indexFirst);
        if (!steps) {
            return;
        }
        // Only the parent must exist; erasing a name it lacks does nothing. With [1,2,3] under
        // "list", removing "list[1]" here leaves [1,null,3], where removeElement leaves [1,3].
        Lookup parentLookup = walk(*root_, *steps, steps->size() - 1);
        if (parentLookup.outcome != Outcome::found) {
            return;
        }
        Value& parent = *const_cast<Value*>(parentLookup.value);
        const PathStep& last = steps->back();
        if (parent.is_object()) {
            parent.erase(last.name);
        } else if (parent.is_array() && last.isIndex && last.index < parent.size()) {
            // Deleting an element leaves a hole that reads as null; the length stays.
            parent[last.index] = nullptr;
        }
    });
}

void JsonDocument::reset(int type) {
    guardedWrite([&] {
        // kNull gives an object, not a null root, because slotFor finds no place in a null root
        // and later writes by path would be lost.
        if (type == JsonType::kNull || type == JsonType::kObject) {
            *root_ = Value::object();
        } else if (type == JsonType::kArray) {
            *root_ = Value::array();
        }
    });
}

void JsonDocument::setRoot(std::string_view value, bool asJson) {
    guardedWrite([&] {
        // Level 0 leaves the full depth to the value. Refused JSON keeps the current root, unlike
        // parse, which leaves null. A plain text makes the root a string, which has no slot for
        // path writes.
        if (auto stored = valueFrom(value, asJson, 0)) {
            *root_ = std::move(*stored);
        }
    });
}

bool JsonDocument::has(std::string_view path) const {
    return guarded(false, [&] {
        Lookup found = lookup(*root_, path, PathStart::memberOnly, EmptyPath::invalid);
        // A null counts as absent, so false does not mean that the member is missing from its
        // object.
        return found.outcome == Outcome::found && !found.value->is_null();
    });
}

int JsonDocument::memberNames(std::vector<std::string>& names, std::string_view path) const {
    // Cleared before the lookup, so a path that finds nothing does not leave the names of an
    // earlier call in the vector.
    names.clear();
    return guarded(0, [&] {
        Lookup found = lookup(*root_, path, PathStart::indexFirst, EmptyPath::root);
        if (found.outcome != Outcome::found) {
            return 0;
        }
        const Value& value = *found.value;
        if (value.is_object()) {
            for (const auto& member : value.items()) {
                if (!hiddenMember(member.key())) {
                    names.push_back(member.key());
                }
            }
        } else if (value.is_array()) {
            for (std::size_t i = 0; i < value.size(); ++i) {
                names.push_back(std::to_string(i));
            }
        }
        return static_cast<int>(names.size());
    });
}

int JsonDocument::typeOf(std::string_view path) const {
    // The fallback is kInvalid rather than 0, which would read as a null value.
    return guarded(JsonType::kInvalid, [&] {
        return typeCode(lookup(*root_, path, PathStart::memberOnly, EmptyPath::root));
    });
}

void JsonDocument::clear() {
    // Has the same effect as reset with kObject: the shared Value is emptied, so copies of this
    // document become empty too.
    guardedWrite([&] { *root_ = Value::object(); });
}

}  // namespace vondrel
