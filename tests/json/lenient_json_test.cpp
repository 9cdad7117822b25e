/*
 * Checks that several kinds of malformed JSON are repaired before a strict parse, and that other
 * broken text is still rejected. Text passes through strictFromLenient and then
 * JsonDocument::parse, and a value read back passes through restoreForeignBytes, which brings back
 * bytes that were not UTF-8. The remaining tests set the limits of the repair: strict text is not
 * rewritten, parse alone stays strict, and restoring leaves ordinary text as it was.
 */
#include <gtest/gtest.h>

#include <string>

#include "json/JsonDocument.h"
#include "json/LenientJson.h"

namespace vondrel {
namespace {

// The parse result is not checked here, so a failed repair shows up only through the text getText
// returns.
std::string leniently(const std::string& text, const char* path) {
    JsonDocument doc;
    doc.parse(json::strictFromLenient(text));
    return json::restoreForeignBytes(doc.getText(path));
}

TEST(LenientJson, ReadsWhatPhonesSend) {
    struct Case {
        std::string json;
        const char* path;
        std::string text;
    };
    // Numbers come back as printed values, not source text: 0012.50 gives 12.5 and 1e05 gives
    // 100000. One literal is split before its "b" because the hex escape would otherwise take that
    // letter as another digit. In the bytes 95 5C 22, reading 5C as an escape would swallow the
    // closing quote and leave the string open.
    const Case cases[] = {
        {"{\"n\":\"a\tb\"}", "n", "a\tb"},
        {"{\"n\":\"line\nbreak\x01\x1f\"}", "n", "line\nbreak\x01\x1f"},
        {R"({"r":01})", "r", "1"},
        {R"({"r":00})", "r", "0"},
        {R"({"r":-007})", "r", "-7"},
        {R"({"r":0012.50})", "r", "12.5"},
        {R"({"r":0.05})", "r", "0.05"},  // zeros after the point are digits
        {R"({"r":1e05})", "r", "100000"},
        {R"({"r":010})", "r", "10"},  // decimal, never octal
        {R"({"r":-0})", "r", "-0"},
        {R"({"r":-00})", "r", "-0"},
        {R"({"r":-0.0})", "r", "-0"},
        {R"({"r":0})", "r", "0"},
        {R"({"s":"\ud800"})", "s", "\xEF\xBF\xBD"},
        {R"({"s":"a\udc00b"})", "s",
         "a\xEF\xBF\xBD"
         "b"},
        {R"({"s":"\ud800\ud800x"})", "s", "\xEF\xBF\xBD\xEF\xBF\xBDx"},
        {R"({"s":"\ud83d\ude00"})", "s", "\xF0\x9F\x98\x80"},  // a real pair stays one
        {R"({"s":"\u0041\"\\"})", "s", "A\"\\"},
        {R"({"s":"01 -0 \t"})", "s", "01 -0 \t"},  // inside a string nothing is a number
        // GBK bytes come back unchanged, even a pair whose trail is a backslash.
        {"{\"s\":\"\xB2\xE2\xCA\xD4\"}", "s", "\xB2\xE2\xCA\xD4"},
        {"{\"s\":\"\x95\\\"}", "s", "\x95\\"},
        {"{\"s\":\"x\xFF\"}", "s", "x\xFF"},
        {"{\"s\":\"\xE6\xB5\x8B\"}", "s", "\xE6\xB5\x8B"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(leniently(c.json, c.path), c.text) << c.json;
    }
}

TEST(LenientJson, WhatIsNotJsonStaysNotJson) {
    // The repair must not complete or reinterpret a document: an unclosed string, a missing brace
    // or a hex number has to reach the parser still broken.
    const std::string texts[] = {
        "<html>Bad request</html>",
        "{\"a\":1,}",
        "{\"a\":\"open",
        "{\"a\":0x10}",
        "{\"a\":-}",
        "{\"a\":\"\\x\"}",
        "{'a':1}",
        "{\"a\":1",
        "",
    };
    for (const std::string& text : texts) {
        JsonDocument doc;
        EXPECT_FALSE(doc.parse(json::strictFromLenient(text))) << text;
    }
}

TEST(LenientJson, StrictJsonPassesUnchanged) {
    const std::string text = R"({"code":0,"data":{"is_running":false,"wifi_ip":"192.168.100.23",)"
                             R"("devname":"测试机01","n":[0,-1.5e-3,10,0.25],"e":"\n\u00e9\\"}})";
    EXPECT_EQ(json::strictFromLenient(text), text);
}

TEST(LenientJson, StrictParseStaysStrict) {
    // Everything but the phone's reply keeps rejecting these.
    JsonDocument doc;
    EXPECT_FALSE(doc.parse("{\"n\":\"a\tb\"}"));
    EXPECT_FALSE(doc.parse(R"({"r":01})"));
    EXPECT_FALSE(doc.parse(R"({"s":"\ud800"})"));
}

TEST(LenientJson, RestoreLeavesOrdinaryTextAlone) {
    const std::string text =
        "测试 \xF0\x9F\x98\x80 \xF4\x8F\xBB\xBF plain";  // U+10FEFF is no stand-in
    EXPECT_EQ(json::restoreForeignBytes(text), text);
}

}  // namespace
}  // namespace vondrel
