// Parses untrusted text as a device reply would be parsed, then reads and writes it through
// paths taken from the input and from the parsed members.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzCheck.h"
#include "json/JsonDocument.h"
#include "json/JsonParse.h"
#include "json/KeptPaths.h"
#include "json/LenientJson.h"

using vondrel::JsonDocument;
namespace JsonType = vondrel::JsonType;

namespace {

bool validType(int type) {
    return type == JsonType::kInvalid || type == JsonType::kNull || type == JsonType::kBoolean ||
           type == JsonType::kNumber || type == JsonType::kObject || type == JsonType::kArray ||
           type == JsonType::kString;
}

bool plainName(const std::string& name) {
    return !name.empty() && name.find_first_of(".[]") == std::string::npos;
}

void readPath(const JsonDocument& doc, std::string_view path) {
    int type = doc.typeOf(path);
    FUZZ_CHECK(validType(type));
    std::string text = doc.getText(path);
    if (type == JsonType::kNull || type == JsonType::kInvalid) {
        FUZZ_CHECK(text.empty());
        FUZZ_CHECK(doc.getNumber(path) == 0);
        FUZZ_CHECK(!doc.has(path));
    }
    if (type == JsonType::kBoolean) {
        FUZZ_CHECK(text == "-1" || text == "0");
    }
    doc.getText(path, true);
    doc.count(path);
    std::vector<std::string> names;
    doc.memberNames(names, path);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    JsonDocument doc;
    bool parsed = doc.parse(text);
    FUZZ_CHECK(parsed == (doc.typeOf() != JsonType::kNull));
    FUZZ_CHECK(vondrel::json::depthOf(doc.root()) <= vondrel::json::kMaxDepth);

    // The scan's forgiving reading: whatever the strict parser takes, it takes too, and what it
    // makes of anything stays within the depth cap and readable by the same paths.
    JsonDocument lenient;
    const bool lenientParsed = lenient.parse(vondrel::json::strictFromLenient(text));
    FUZZ_CHECK(!parsed || lenientParsed);
    FUZZ_CHECK(vondrel::json::depthOf(lenient.root()) <= vondrel::json::kMaxDepth);
    readPath(lenient, "data.devname");
    vondrel::json::restoreForeignBytes(lenient.getText("data.devname"));

    // A reading that keeps only some paths reads them as the whole document does.
    std::string_view pathText = text.substr(0, 64);
    const vondrel::json::KeptPaths kept{"data.is_running", "data.devname", pathText};
    JsonDocument partial;
    FUZZ_CHECK(partial.parseKeeping(vondrel::json::strictFromLenient(text), kept) == lenientParsed);
    for (std::string_view path :
         {std::string_view("data.is_running"), std::string_view("data.devname"), pathText}) {
        FUZZ_CHECK(partial.typeOf(path) == lenient.typeOf(path));
        FUZZ_CHECK(partial.getText(path) == lenient.getText(path));
        FUZZ_CHECK(partial.getJson(path) == lenient.getJson(path));
    }

    // The device scan's three reads, and paths made of the input itself.
    readPath(doc, "data.is_running");
    readPath(doc, "data.wifi_ip");
    readPath(doc, "data.devname");
    readPath(doc, pathText);

    // The compact form parses back to itself.
    std::string compact = doc.getJson("");
    doc.toText();
    if (parsed) {
        JsonDocument again;
        FUZZ_CHECK(again.parse(compact));
        FUZZ_CHECK(again.getJson("") == compact);
    }

    std::vector<std::string> names;
    int count = doc.memberNames(names);
    FUZZ_CHECK(count == static_cast<int>(names.size()));
    for (std::size_t i = 0; i < names.size() && i < 16; ++i) {
        if (!plainName(names[i])) {
            continue;
        }
        readPath(doc, names[i]);
        std::string member = doc.getJson(names[i]);
        if (!member.empty()) {
            FUZZ_CHECK(member == doc.getDocument(names[i]).getJson(""));
        }
    }

    // Writes through a copy (which shares the root) never nest past the cap.
    JsonDocument copy = doc;
    copy.setText(pathText, text.substr(0, 256), true);
    copy.append(text.substr(0, 256), pathText, true);
    copy.setJson(pathText, text);
    copy.removeElement(pathText);
    copy.removeMember(pathText);
    FUZZ_CHECK(vondrel::json::depthOf(doc.root()) <= vondrel::json::kMaxDepth);
    FUZZ_CHECK(doc.getJson("") == copy.getJson(""));
    return 0;
}
