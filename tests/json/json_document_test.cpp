/*
 * Exercises JsonDocument through small literal documents and exact expected text: parsing, reading
 * and writing by path, serialising, sharing and depth. Refused reads answer with empty text, zero
 * or a null or invalid type code, and refused writes leave the content alone, so the tests look at
 * the state after a call. Two text forms are kept apart: getText gives plain values, while toText
 * and getJson give JSON. Many tests run one document through a sequence in which later
 * expectations rest on earlier writes, so their statements cannot be reordered. The last two tests
 * check numberText and stringify directly.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json/JsonDocument.h"
#include "json/JsonParse.h"
#include "json/JsonStringify.h"
#include "json/NumberText.h"

namespace vondrel {
namespace {

// A device information reply as the service sends it.
constexpr const char* kDeviceInfo =
    R"({"code":0,"data":{"is_running":false,"wifi_ip":"192.168.100.23",)"
    R"("devname":"测试机01","port":46952,"ratio":0.1,"big":1e14,"tags":["a","b",3]}})";

// The boolean false reads as "0", not "false", and the UTF-8 name comes back byte for byte.
TEST(JsonDocumentScan, ReadsTheThreeDeviceFields) {
    JsonDocument doc;
    ASSERT_TRUE(doc.parse(kDeviceInfo));
    EXPECT_EQ(doc.getText("data.is_running"), "0");
    EXPECT_EQ(doc.getText("data.wifi_ip"), "192.168.100.23");
    EXPECT_EQ(doc.getText("data.devname"), "测试机01");
}

TEST(JsonDocumentScan, GetTextForms) {
    struct Case {
        const char* json;
        const char* path;
        const char* text;
    };
    // Booleans read as -1 and 0, so true differs from the number 1 while false and 0 read alike.
    // Numbers keep 13 significant digits and lose trailing zeros: 123456789012345 becomes
    // 1.234567890123e+014 and 0.30000000000000004 becomes 0.3. A null, a missing member and a
    // missing parent all read as empty text.
    const Case cases[] = {
        {R"({"data":{"is_running":true}})", "data.is_running", "-1"},
        {R"({"data":{"is_running":false}})", "data.is_running", "0"},
        {R"({"data":{"is_running":1}})", "data.is_running", "1"},
        {R"({"data":{"is_running":0}})", "data.is_running", "0"},
        {R"({"data":{"is_running":null}})", "data.is_running", ""},
        {R"({"data":{}})", "data.is_running", ""},
        {R"({"code":0})", "data.is_running", ""},  // parent missing
        {R"({"n":46952})", "n", "46952"},
        {R"({"n":3.25})", "n", "3.25"},
        {R"({"n":1e14})", "n", "1e+014"},
        {R"({"n":0.1})", "n", "0.1"},
        {R"({"n":-2.5e-7})", "n", "-2.5e-007"},
        {R"({"n":1e100})", "n", "1e+100"},
        {R"({"n":123456789012345})", "n", "1.234567890123e+014"},
        {R"({"n":0.30000000000000004})", "n", "0.3"},
        {R"({"list":[{"name":"x"},{"name":"y"}]})", "list[1].name", "y"},
        {R"({"list":[1]})", "list[5]", ""},
        {R"({"s":"a\"b\\c"})", "s", "a\"b\\c"},
        {R"({"o":{"2":"two"}})", "o[2]", "two"},  // an index on an object names a member
        {R"({"s":"text"})", "s.length", ""},
    };
    for (const Case& c : cases) {
        JsonDocument doc;
        doc.parse(c.json);
        EXPECT_EQ(doc.getText(c.path), c.text) << c.json << " " << c.path;
    }
}

TEST(JsonDocumentParse, Answers) {
    JsonDocument doc;
    EXPECT_FALSE(doc.parse("<html><body>Bad request</body></html>"));
    // After a refused parse the root is null, so reads by path still work and find nothing.
    EXPECT_EQ(doc.typeOf(), JsonType::kNull);
    EXPECT_EQ(doc.getText("data.wifi_ip"), "");
    // The text null is valid JSON, yet the answer is false: parse reports whether the root ended
    // up as something other than null.
    EXPECT_FALSE(doc.parse("null"));
    EXPECT_FALSE(doc.parse(""));
    EXPECT_FALSE(doc.parse("{\"a\":1,}"));
    EXPECT_FALSE(doc.parse("[1e999]"));  // out of a double's range
    EXPECT_TRUE(doc.parse("{}"));
    // A missing field reads the same after a good parse as after a refused one; parse's own answer
    // is what tells the two apart.
    EXPECT_EQ(doc.getText("data.is_running"), "");
    EXPECT_EQ(doc.getText("anything"), "");
    EXPECT_TRUE(doc.parse("false"));  // a scalar root is not null
    EXPECT_TRUE(doc.parse("[1,2]"));
    EXPECT_EQ(doc.typeOf(), JsonType::kArray);
}

TEST(JsonDocumentParse, EachParseStartsAFreshRoot) {
    JsonDocument doc;
    // Content written by hand must go with the next parse just as parsed content does.
    doc.setText("written", "before");
    ASSERT_TRUE(doc.parse(R"({"first":{"x":1}})"));
    EXPECT_EQ(doc.getText("written"), "");
    ASSERT_TRUE(doc.parse(R"({"second":2})"));
    EXPECT_EQ(doc.getText("first.x"), "");
    EXPECT_EQ(doc.typeOf("first"), JsonType::kNull);
    EXPECT_EQ(doc.toText(), R"({"second":2})");
    // A failed parse does not leave the previous content behind either.
    EXPECT_FALSE(doc.parse("{oops"));
    EXPECT_EQ(doc.getText("second"), "");
}

TEST(JsonDocumentParse, NestingIsCapped) {
    // The innermost empty array counts as a level: nested(3) is [[[]]] and has depth 3, so
    // nested(kMaxDepth) sits exactly on the cap.
    auto nested = [](int depth) {
        return std::string(static_cast<std::size_t>(depth), '[') +
               std::string(static_cast<std::size_t>(depth), ']');
    };
    JsonDocument doc;
    EXPECT_TRUE(doc.parse(nested(json::kMaxDepth)));
    EXPECT_EQ(json::depthOf(doc.root()), json::kMaxDepth);
    EXPECT_FALSE(doc.parse(nested(json::kMaxDepth + 1)));
    // Far deeper than any stack would take recursively.
    EXPECT_FALSE(doc.parse(nested(1'000'000)));
    // Nothing is closed here, so the text is malformed as well as deep; it has to be refused with
    // an answer instead of exhausting the stack.
    EXPECT_FALSE(doc.parse(std::string(1'000'000, '{')));
    // Brackets inside strings are text, not nesting.
    std::string quoted = "[\"" + std::string(10'000, '[') + "\\\"" + "\"]";
    // The escaped quote after the brackets must not end the string. If it did, the real closing
    // quote would open a new string and swallow the final bracket.
    EXPECT_TRUE(doc.parse(quoted));
    EXPECT_EQ(doc.count(), 1);
}

TEST(JsonDocumentTypes, TypeCodes) {
    JsonDocument doc;
    ASSERT_TRUE(doc.parse(R"({"a":[1],"o":{},"s":"x","z":null,"b":true,"n":2,"data":{"m":1}})"));
    EXPECT_EQ(doc.typeOf("a"), JsonType::kArray);
    EXPECT_EQ(doc.typeOf("o"), JsonType::kObject);
    EXPECT_EQ(doc.typeOf("s"), JsonType::kString);
    EXPECT_EQ(doc.typeOf("z"), JsonType::kNull);
    EXPECT_EQ(doc.typeOf("b"), JsonType::kBoolean);
    EXPECT_EQ(doc.typeOf("n"), JsonType::kNumber);
    // A path whose last step finds nothing is null, but one that must step through a missing or
    // null value cannot be evaluated and is invalid. That is why missing and missing.child differ.
    EXPECT_EQ(doc.typeOf("missing"), JsonType::kNull);
    EXPECT_EQ(doc.typeOf("missing.child"), JsonType::kInvalid);
    EXPECT_EQ(doc.typeOf("z.child"), JsonType::kInvalid);
    EXPECT_EQ(doc.typeOf("s.child"), JsonType::kNull);  // a scalar has no members
    EXPECT_EQ(doc.typeOf("a[0]"), JsonType::kNumber);
    // The empty path names the root.
    EXPECT_EQ(doc.typeOf(""), JsonType::kObject);
    // Malformed paths cannot be evaluated; only index-first operations take a leading index.
    for (const char* bad : {"a..b", "a[", "a[x]", "a[1", ".a", "a.", "[0]", "a]"}) {
        EXPECT_EQ(doc.typeOf(bad), JsonType::kInvalid) << bad;
        EXPECT_FALSE(doc.has(bad)) << bad;
    }
}

// A string counts as a number when, blanks around it aside, all of it is a decimal number: " 42 "
// gives 42 and "1e3" gives 1000. A numeric start as in "12abc", hexadecimal and "inf" give 0, the
// same answer as for null, objects and missing paths.
TEST(JsonDocumentTypes, HasAndGetNumber) {
    JsonDocument doc;
    ASSERT_TRUE(
        doc.parse(R"({"n":2.5,"t":true,"f":false,"s":" 42 ","e":"1e3","x":"12abc","h":"0x10",)"
                  R"("i":"inf","z":null,"o":{}})"));
    EXPECT_TRUE(doc.has("n"));
    // has tests for a value that is not null, not for truth, so false is present while the null
    // member z is not.
    EXPECT_TRUE(doc.has("f"));
    EXPECT_TRUE(doc.has("o"));
    EXPECT_FALSE(doc.has("z"));
    EXPECT_FALSE(doc.has("nothing"));
    EXPECT_FALSE(doc.has("nothing.deeper"));
    EXPECT_EQ(doc.getNumber("n"), 2.5);
    EXPECT_EQ(doc.getNumber("t"), -1);
    EXPECT_EQ(doc.getNumber("f"), 0);
    EXPECT_EQ(doc.getNumber("s"), 42);
    EXPECT_EQ(doc.getNumber("e"), 1000);
    EXPECT_EQ(doc.getNumber("x"), 0);
    EXPECT_EQ(doc.getNumber("h"), 0);
    EXPECT_EQ(doc.getNumber("i"), 0);
    EXPECT_EQ(doc.getNumber("z"), 0);
    EXPECT_EQ(doc.getNumber("o"), 0);
    EXPECT_EQ(doc.getNumber("nothing.deeper"), 0);
}

TEST(JsonDocumentText, SerialisedForm) {
    struct Case {
        const char* json;
        const char* text;
    };
    // Exponents begin at 1e21 upwards and below 1e-6, so 1e14 is written out in full here although
    // getText gives 1e+014. Digits stop at the shortest text that reads back as the same double:
    // 123456789012345678901 becomes 123456789012345680000. Minus zero loses its sign. A surrogate
    // pair in the input comes out as one four-byte UTF-8 character.
    const Case cases[] = {
        // insertion order, compact
        {R"({ "z" : 1 , "a" : [ true , null , "s" ] , "m" : { } })",
         R"({"z":1,"a":[true,null,"s"],"m":{}})"},
        // numbers as the script language writes them
        {"[1e14,1e21,1e-7,0.000001,123456789012345678901,-0,2.50,12345678901234567890]",
         "[100000000000000,1e+21,1e-7,0.000001,123456789012345680000,0,2.5,"
         "12345678901234567000]"},
        {"[1.5e300,5e-324,-1.25e-7]", "[1.5e+300,5e-324,-1.25e-7]"},
        // short escapes, and \u with lower-case digits for the listed characters
        {R"(["\b\t\n\f\r\"\\/", "\u0001\u001F\u007f\u009F\u00AD\u0600\u070F\u17B4"])",
         R"(["\b\t\n\f\r\"\\/","\u0001\u001f\u007f\u009f\u00ad\u0600\u070f\u17b4"])"},
        {R"(["\u200C\u2028\u202F\u2060\u206F\uFEFF\uFFF0\uFFFF\u00AE\u2030"])",
         "[\"\\u200c\\u2028\\u202f\\u2060\\u206f\\ufeff\\ufff0\\uffff\xC2\xAE\xE2\x80\xB0\"]"},
        {R"({"名":"设备\ud83d\ude00"})", "{\"名\":\"设备\xF0\x9F\x98\x80\"}"},
    };
    for (const Case& c : cases) {
        JsonDocument doc;
        ASSERT_TRUE(doc.parse(c.json)) << c.json;
        EXPECT_EQ(doc.toText(), c.text);
        EXPECT_EQ(doc.getJson(""), c.text);
    }
}

TEST(JsonDocumentText, SetTextBackslashReachesToTextUnescaped) {
    JsonDocument doc;
    // The C++ literal is six characters, a backslash and u0041. setText swaps the backslash for
    // U+2400, whose UTF-8 bytes are E2 90 80.
    doc.setText("p", "\\u0041");
    EXPECT_EQ(doc.toText(), R"({"p":"\u0041"})");
    // The stored text keeps the stand-in; only toText turns it back.
    EXPECT_EQ(doc.getText("p"), "\xE2\x90\x80u0041");
    EXPECT_EQ(doc.getJson("p"), "\"\xE2\x90\x80u0041\"");
    JsonDocument reader;
    ASSERT_TRUE(reader.parse(doc.toText()));
    EXPECT_EQ(reader.getText("p"), "A");
}

TEST(JsonDocumentText, SetTextKeepsQuotesAndLineBreaks) {
    JsonDocument doc;
    doc.setText("q", "it's \"quoted\"\r\nnext");
    // Quotes and line breaks are stored as given; escaping happens when the document is
    // serialised.
    EXPECT_EQ(doc.getText("q"), "it's \"quoted\"\r\nnext");
    EXPECT_EQ(doc.toText(), R"({"q":"it's \"quoted\"\r\nnext"})");
}

TEST(JsonDocumentText, AnyStandInCharacterBecomesABackslash) {
    JsonDocument doc;
    ASSERT_TRUE(doc.parse("{\"a\":\"x\xE2\x90\x80n\"}"));
    EXPECT_EQ(doc.toText(), R"({"a":"x\n"})");
}

TEST(JsonDocumentWrite, SetTextSetJsonSetNumber) {
    JsonDocument doc;
    // With true as the last argument the text is parsed and stored as a value; without it the text
    // is stored as a string.
    doc.setText("a", R"({"b":[1,2]})", true);
    EXPECT_EQ(doc.getText("a.b[1]"), "2");
    doc.setText("a.b[3]", "x");  // grows the array with null
    EXPECT_EQ(doc.getJson("a.b"), R"([1,2,null,"x"])");
    // Empty text taken as JSON makes an empty object here, whereas setJson further down refuses
    // empty text and keeps the old value.
    doc.setText("e", "", true);
    EXPECT_EQ(doc.typeOf("e"), JsonType::kObject);
    doc.setText("bad", "{nope", true);
    EXPECT_FALSE(doc.has("bad"));
    doc.setText("a.b[16789012345678]", "far");  // would need terabytes: nothing changes
    doc.setText("missing.child", "x");          // parent missing: nothing changes
    doc.setText("a.b[0].x", "x");               // a number holds no members
    doc.setText("a.b.name", "x");               // an array holds no named members
    // One comparison covers all the refused writes above: neither "bad" nor any padding or
    // half-made parent may show up.
    EXPECT_EQ(doc.toText(), R"({"a":{"b":[1,2,null,"x"]},"e":{}})");

    doc.setJson("a", R"(["r"])");
    EXPECT_EQ(doc.getJson("a"), R"(["r"])");
    doc.setJson("a", "");  // not JSON
    EXPECT_EQ(doc.getJson("a"), R"(["r"])");

    // The sum is 0.30000000000000004 as a double; rounding to 13 digits makes it equal to the
    // literal 0.3.
    doc.setNumber("n", 0.1 + 0.2);  // stored as written with 13 digits
    EXPECT_EQ(doc.getNumber("n"), 0.3);
    doc.setNumber("big", 1e14);
    EXPECT_EQ(doc.getText("big"), "1e+014");
    // JSON has no infinity, so the member is not there afterwards, as the final text also shows.
    doc.setNumber("inf", 1.0 / 0.0);
    EXPECT_FALSE(doc.has("inf"));
    // Overwriting keeps the member's place.
    doc.setText("a", "again");
    EXPECT_EQ(doc.toText(), R"({"a":"again","e":{},"n":0.3,"big":100000000000000})");
}

// setText, getJson, count, memberNames, removeMember and getText as JSON accept a path that starts
// with an index. typeOf and plain getText do not, and the last two expectations pin that
// difference.
TEST(JsonDocumentWrite, IndexFirstPaths) {
    JsonDocument doc;
    doc.setRoot(R"([{"name":"a"},[1,2,3]])", true);
    doc.setText("[0].name", "b");
    EXPECT_EQ(doc.getJson("[0]"), R"({"name":"b"})");
    EXPECT_EQ(doc.getText("[0].name", true), R"("b")");
    EXPECT_EQ(doc.count("[1]"), 3);
    std::vector<std::string> names;
    EXPECT_EQ(doc.memberNames(names, "[0]"), 1);
    EXPECT_EQ(names, std::vector<std::string>{"name"});
    doc.removeMember("[0].name");
    EXPECT_EQ(doc.getJson("[0]"), "{}");
    // getText without asJson is not index-first.
    EXPECT_EQ(doc.getText("[1][0]"), "");
    EXPECT_EQ(doc.typeOf("[1]"), JsonType::kInvalid);
}

TEST(JsonDocumentCopy, CopiesShareOneRoot) {
    JsonDocument original;
    original.parse(R"({"a":1})");
    JsonDocument copy = original;
    copy.setText("b", "two");
    EXPECT_EQ(original.getText("b"), "two");
    // clear empties the shared root in place, so the copy sees it too. parse, further down, gives
    // its document a new root and leaves the other holder with the old content.
    original.clear();
    EXPECT_EQ(copy.toText(), "{}");
    JsonDocument moved = std::move(copy);
    EXPECT_EQ(copy.toText(), "{}");  // a moved-from document still has its root
    moved.setText("c", "3");
    // The move handed over the shared root, so a write through moved still reaches original.
    EXPECT_EQ(original.getText("c"), "3");
    // A parse gives the parsing document a root of its own.
    original.parse(R"({"fresh":true})");
    EXPECT_EQ(moved.toText(), R"({"c":"3"})");
    EXPECT_EQ(original.toText(), R"({"fresh":true})");
}

TEST(JsonDocumentCopy, GetDocumentCopiesTheValue) {
    JsonDocument doc;
    doc.parse(R"({"data":{"x":[1,2]},"list":[{"k":"v"},5]})");
    JsonDocument part = doc.getDocument("data");
    EXPECT_EQ(part.toText(), R"({"x":[1,2]})");
    // The part is a copy of the value, unlike a copied JsonDocument, so this write must not reach
    // doc.
    part.setText("y", "new");
    EXPECT_FALSE(doc.has("data.y"));
    // A missing path, an index past the end or a negative index gives a document with a null root,
    // not an error.
    EXPECT_EQ(doc.getDocument("nothing").typeOf(), JsonType::kNull);
    EXPECT_EQ(doc.getDocument("nothing.deeper").typeOf(), JsonType::kNull);
    EXPECT_EQ(doc.getElementDocument(0, "list").toText(), R"({"k":"v"})");
    EXPECT_EQ(doc.getElementDocument(9, "list").typeOf(), JsonType::kNull);
    EXPECT_EQ(doc.getElementDocument(-1, "list").typeOf(), JsonType::kNull);
}

TEST(JsonDocumentArrays, CountAppendAndElements) {
    JsonDocument doc;
    doc.parse(R"({"list":[1,"two",true],"obj":{"length":7},"s":"abc"})");
    EXPECT_EQ(doc.count("list"), 3);
    // An object answers with the number in its length member, here 7; a string gives 0, not its
    // character count.
    EXPECT_EQ(doc.count("obj"), 7);
    EXPECT_EQ(doc.count("s"), 0);
    EXPECT_EQ(doc.count("nothing"), 0);
    EXPECT_EQ(doc.count(), 0);  // an object root without a length member

    EXPECT_EQ(doc.getElementText(1, "list"), "two");
    EXPECT_EQ(doc.getElementText(2, "list"), "-1");
    EXPECT_EQ(doc.getElementText(1, "list", true), R"("two")");
    EXPECT_EQ(doc.getElementText(5, "list"), "");

    doc.append(R"({"k":1})", "list", true);
    doc.append("plain", "list");
    doc.append("[oops", "list", true);  // not JSON: nothing appended
    EXPECT_EQ(doc.getJson("list"), R"([1,"two",true,{"k":1},"plain"])");
    doc.append("x", "s");  // a non-array target becomes an array first
    doc.append("y", "fresh");
    EXPECT_EQ(doc.getJson("s"), R"(["x"])");
    EXPECT_EQ(doc.getJson("fresh"), R"(["y"])");
    doc.append("z", "nothing.deeper");
    EXPECT_FALSE(doc.has("nothing"));

    // The root is an object at this point, so it is replaced by an array and all its members are
    // lost.
    doc.append("first");  // the empty path is the root
    EXPECT_EQ(doc.toText(), R"(["first"])");
    doc.append("2", {}, true);
    doc.setElement(0, "3", true);
    // The array is [3,2], so writing index 3 first fills index 2 with null.
    doc.setElement(3, "last");
    EXPECT_EQ(doc.toText(), R"([3,2,null,"last"])");
    doc.removeAt(1);
    // Indexes outside the array, on either side, remove nothing.
    doc.removeAt(7);
    doc.removeAt(-1);
    EXPECT_EQ(doc.toText(), R"([3,null,"last"])");
    EXPECT_EQ(doc.count(), 3);
}

TEST(JsonDocumentArrays, RemoveElementAndMember) {
    JsonDocument doc;
    doc.parse(R"({"list":[0,1,2,3],"a":[{"b":[10,11,12]}],"m":{"x":1,"y":2}})");
    doc.removeElement("list[1]");
    EXPECT_EQ(doc.getJson("list"), "[0,2,3]");
    doc.removeElement("a[0].b[2]");  // the element the whole path names
    EXPECT_EQ(doc.getJson("a"), R"([{"b":[10,11]}])");
    // None of these three names an array element: the index is past the end, the path has no
    // index, or the index applies to an object.
    doc.removeElement("list[9]");
    doc.removeElement("list");
    doc.removeElement("m[0]");
    EXPECT_EQ(doc.getJson("list"), "[0,2,3]");

    doc.removeMember("m.x");
    EXPECT_EQ(doc.getJson("m"), R"({"y":2})");
    doc.removeMember("list[0]");  // leaves a hole, not a shift
    EXPECT_EQ(doc.getJson("list"), "[null,2,3]");
    doc.removeMember("nothing.deeper");
    EXPECT_EQ(doc.toText(), R"({"list":[null,2,3],"a":[{"b":[10,11]}],"m":{"y":2}})");
}

TEST(JsonDocumentMembers, MemberNamesSkipTheScriptMembers) {
    JsonDocument doc;
    doc.parse(R"({"b":1,"toJSONString":2,"a":{"x":1},"parseJSON":3,"名字":4,"l":[5,6]})");
    std::vector<std::string> names{"stale"};
    // The output list is replaced, so "stale" goes, and toJSONString and parseJSON are left out of
    // both names and count: six members give 4.
    EXPECT_EQ(doc.memberNames(names), 4);
    EXPECT_EQ(names, (std::vector<std::string>{"b", "a", "名字", "l"}));
    // An array lists its indexes as text; a value without members empties the list.
    EXPECT_EQ(doc.memberNames(names, "l"), 2);
    EXPECT_EQ(names, (std::vector<std::string>{"0", "1"}));
    EXPECT_EQ(doc.memberNames(names, "b"), 0);
    EXPECT_TRUE(names.empty());
    EXPECT_EQ(doc.memberNames(names, "nothing.deeper"), 0);
}

TEST(JsonDocumentRoot, ResetSetRootAndClear) {
    JsonDocument doc;
    EXPECT_EQ(doc.toText(), "{}");
    doc.reset(JsonType::kArray);
    EXPECT_EQ(doc.toText(), "[]");
    doc.reset(JsonType::kString);  // any other code changes nothing
    EXPECT_EQ(doc.toText(), "[]");
    // The null code resets to an empty object, not to a null root.
    doc.reset(JsonType::kNull);
    EXPECT_EQ(doc.toText(), "{}");
    doc.reset(JsonType::kArray);
    doc.reset(JsonType::kObject);
    EXPECT_EQ(doc.toText(), "{}");

    doc.setRoot("plain");
    EXPECT_EQ(doc.toText(), R"("plain")");
    EXPECT_EQ(doc.typeOf(), JsonType::kString);
    doc.setRoot(R"({"k":[1]})", true);
    EXPECT_EQ(doc.getText("k[0]"), "1");
    // Text that is not JSON leaves the earlier root in place.
    doc.setRoot("{broken", true);
    EXPECT_EQ(doc.toText(), R"({"k":[1]})");
    doc.clear();
    EXPECT_EQ(doc.toText(), "{}");
}

TEST(JsonDocumentDepth, WritesCannotNestPastTheCap) {
    JsonDocument doc;
    doc.setRoot("[]", true);
    // Append arrays ever deeper by path; each level is one step longer.
    std::string path;
    // Each pass puts an empty array into the innermost one, so pass n brings the depth to n + 1.
    // The cap is reached at pass kMaxDepth - 1 and the 20 passes after it must change nothing.
    for (int level = 1; level < json::kMaxDepth + 20; ++level) {
        doc.setText(path.empty() ? "[0]" : path + "[0]", "[]", true);
        path += "[0]";
    }
    EXPECT_EQ(json::depthOf(doc.root()), json::kMaxDepth);

    // A long member path into an empty object cannot grow it past the cap either.
    JsonDocument chain;
    std::string member = "m";
    // Three kinds of write go through each level. The appended list nests one level deeper than
    // the object holding it, so it meets the cap first.
    for (int level = 0; level < json::kMaxDepth + 20; ++level) {
        chain.setText(member, "{}", true);
        chain.setNumber(member + ".n", level);
        chain.append("x", member + ".list");
        member += ".m";
    }
    EXPECT_LE(json::depthOf(chain.root()), json::kMaxDepth);
    EXPECT_FALSE(chain.toText().empty());
    JsonDocument copy = chain.getDocument("m");
    // Taking the value of m drops the root's own level, hence one less than the cap.
    EXPECT_LE(json::depthOf(copy.root()), json::kMaxDepth - 1);
}

TEST(JsonNumberText, PrintfFormWithThreeDigitExponent) {
    EXPECT_EQ(json::numberText(46952), "46952");
    EXPECT_EQ(json::numberText(0), "0");
    EXPECT_EQ(json::numberText(1e14), "1e+014");
    EXPECT_EQ(json::numberText(1e-5), "1e-005");
    EXPECT_EQ(json::numberText(1.5e-300), "1.5e-300");
    // Thirteen digits just fit the precision, so this stays plain, while 1e14 needs an exponent.
    EXPECT_EQ(json::numberText(1234567890123.0), "1234567890123");
    EXPECT_EQ(json::numberText(-0.5), "-0.5");
}

TEST(JsonStringify, DeepValueBuiltByHandDoesNotRecurse) {
    // Values built directly (not through a document) have no cap; the serialiser must cope.
    json::Value deep = json::Value::array();
    // tip follows the innermost array. An outer array is not changed after its one push_back, so
    // the pointer into it stays valid.
    json::Value* tip = &deep;
    for (int i = 0; i < 100'000; ++i) {
        tip->push_back(json::Value::array());
        tip = &(*tip)[0];
    }
    std::string text = json::stringify(deep);
    // The outer array plus 100,000 nested ones make 100,001 pairs of brackets, two characters
    // each.
    EXPECT_EQ(text.size(), 2u * 100'001u);
    EXPECT_EQ(json::stringify(json::Value(1.0 / 0.0)), "null");
    EXPECT_EQ(json::depthOf(deep), 100'001);
    // Take it apart leaf first so that the test itself does not depend on recursion.
    while (!deep.empty()) {
        // The child has to be moved out first, because assigning to deep replaces the array that
        // holds it. Each pass strips one level until the innermost, empty array is left.
        json::Value inner = std::move(deep[0]);
        deep = std::move(inner);
    }
}

}  // namespace
}  // namespace vondrel
