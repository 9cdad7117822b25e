#include "ReplyShapes.h"

#include <cstdio>
#include <functional>

namespace vondrel::bench {

namespace {

// The last of the two closing braces ends the root object that shaped opens, so this has to stay
// the final piece of the text.
constexpr const char* kData =
    R"("data":{"devname":"shape","wifi_ip":"127.0.0.1","is_running":false}})";

// `open`, then units from `unit(i)` joined by commas as long as they fit, then `close`, a
// filler string member that makes the size exact and the data member.
std::string shaped(std::size_t bytes, const std::string& open,
                   const std::function<std::string(std::size_t)>& unit, const std::string& close) {
    const std::string head = "{" + open;
    const std::string tail = close + R"(,"fill":")";
    const std::string end = std::string("\",") + kData;
    std::string bulk;
    for (std::size_t i = 0;; ++i) {
        const std::string next = (i > 0 ? "," : "") + unit(i);
        // Counting the fixed parts here leaves room for them whatever the units do. For "members"
        // at 300 bytes they take 88, 17 units with their commas take 203, and 9 bytes are left for
        // filler.
        if (head.size() + bulk.size() + next.size() + tail.size() + end.size() > bytes) {
            break;
        }
        bulk += next;
    }
    std::string text = head + bulk + tail;
    // The subtraction is unsigned, so `bytes` must cover at least the fixed parts. A unit too big
    // to fit leaves the bulk empty and filler takes its place: the deep-objects unit is 1501 bytes
    // and appears only from 1589 up.
    text.append(bytes - text.size() - end.size(), 'f');
    return text + end;
}

// Zero padding keeps the keys one length: width 7 turns 255 into "00000ff":0, 11 bytes with its
// value.
std::string hexKey(std::size_t i, int width) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "\"%0*zx\":0", width, i);
    return buffer;
}

std::string nested(int depth, const char* inner) {
    return std::string(static_cast<std::size_t>(depth), '[') + inner +
           std::string(static_cast<std::size_t>(depth), ']');
}

// The bulk inside a member the scan keeps: devname holds `unit`s, the other two fields follow.
std::string inKeptMember(std::size_t bytes, const std::string& unit) {
    const std::string head = R"({"fill":"",  "data":{"devname":[)";
    const std::string tail = R"(],"wifi_ip":"127.0.0.1","is_running":false}})";
    std::string text = head;
    for (bool first = true; text.size() + unit.size() + 1 + tail.size() <= bytes; first = false) {
        text += (first ? "" : ",") + unit;
    }
    text.append(bytes - text.size() - tail.size(), ' ');
    return text + tail;
}

}  // namespace

std::vector<ReplyShape> replyShapes(std::size_t bytes) {
    const std::string longPrefix(1000, 'k');
    // Keys of one length, told apart only by their last characters: each equality test of a
    // reader that compares keys runs to the end.
    return {
        {"members", shaped(
                        bytes, R"("pad":{)", [](std::size_t i) { return hexKey(i, 7); }, "}")},
        {"root-members", shaped(
                             bytes, "", [](std::size_t i) { return hexKey(i, 7); }, "")},
        {"long-keys",
         shaped(
             bytes, R"("pad":{)",
             [&](std::size_t i) { return "\"" + longPrefix + hexKey(i, 6).substr(1); }, "}")},
        {"duplicate-keys",
         shaped(
             bytes, R"("pad":{)", [](std::size_t i) { return i % 2 ? hexKey(i, 7) : hexKey(0, 7); },
             "}")},
        {"short-arrays", shaped(
                             bytes, R"("pad":[)", [](std::size_t) { return "[]"; }, "]")},
        {"one-element-arrays", shaped(
                                   bytes, R"("pad":[)", [](std::size_t) { return "[0]"; }, "]")},
        {"empty-objects", shaped(
                              bytes, R"("pad":[)", [](std::size_t) { return "{}"; }, "]")},
        {"one-member-objects",
         shaped(
             bytes, R"("pad":[)", [](std::size_t) { return R"({"a":0})"; }, "]")},
        {"short-strings", shaped(
                              bytes, R"("pad":[)", [](std::size_t) { return "\"\""; }, "]")},
        {"numbers", shaped(
                        bytes, R"("pad":[)", [](std::size_t) { return "0"; }, "]")},
        // What the lenient reading widens most: a raw control character becomes a six-byte
        // escape, a byte that is not UTF-8 a four-byte stand-in.
        {"raw-controls",
         shaped(
             bytes, R"("pad":[)", [](std::size_t) { return "\"" + std::string(64, '\x01') + "\""; },
             "]")},
        {"foreign-bytes",
         shaped(
             bytes, R"("pad":[)", [](std::size_t) { return "\"" + std::string(64, '\xff') + "\""; },
             "]")},
        {"escapes", shaped(
                        bytes, R"("pad":[)",
                        [](std::size_t) {
                            std::string s = "\"";
                            for (int k = 0; k < 16; ++k) {
                                s += "\\ud800\\u0041";
                            }
                            return s + "\"";
                        },
                        "]")},
        // Not a member the scan never builds, but the one it reads: a reading that built kept
        // members whole paid for this one.
        {"nested-in-devname", inKeptMember(bytes, nested(252, ""))},
        {"objects-in-devname", inKeptMember(bytes, R"({"a":0})")},
        {"deep-arrays", shaped(
                            bytes, R"("pad":[)", [](std::size_t) { return nested(250, ""); }, "]")},
        {"deep-objects", shaped(
                             bytes, R"("pad":[)",
                             [](std::size_t) {
                                 std::string s;
                                 for (int d = 0; d < 250; ++d) {
                                     s += R"({"a":)";
                                 }
                                 s += "0";
                                 s.append(250, '}');
                                 return s;
                             },
                             "]")},
    };
}

}  // namespace vondrel::bench
