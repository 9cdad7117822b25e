// Documents of the sizes a hostile reply can have: many members, duplicate names, and the
// reading that keeps only a few paths. What is pinned is the shape: member order, which of two
// members of one name counts, and reads by path.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "json/JsonDocument.h"
#include "json/JsonParse.h"
#include "json/KeptPaths.h"

namespace vondrel {
namespace {

// "k" and a number, all of one width: names that compare equal up to their last digits.
std::string memberName(std::size_t i) {
    std::string digits = std::to_string(i);
    return "k" + std::string(7 - digits.size(), '0') + digits;
}

// A permutation of 0..n-1 that is neither sorted nor reversed, so that neither a sorted nor a
// reversed reading keeps the order.
std::vector<std::size_t> scrambled(std::size_t n) {
    std::vector<std::size_t> order(n);
    for (std::size_t i = 0; i < n; ++i) {
        order[i] = (i * 7919) % n;  // 7919 is prime and divides no n used here
    }
    return order;
}

TEST(JsonDocumentMembers, DuplicateNamesKeepTheFirstPlaceAndTheLastValue) {
    struct Case {
        const char* json;
        const char* text;
    };
    const Case cases[] = {
        {R"({"a":1,"b":2,"a":3})", R"({"a":3,"b":2})"},
        {R"({"b":1,"a":2,"b":3,"a":4,"c":5,"b":6})", R"({"b":6,"a":4,"c":5})"},
        // The later value replaces the earlier one whole; nothing of the two is merged.
        {R"({"d":{"x":1,"y":2},"d":{"z":3}})", R"({"d":{"z":3}})"},
        {R"({"d":{"x":1},"d":5})", R"({"d":5})"},
        {R"({"":1,"":2})", R"({"":2})"},
        {R"({"ab":1,"a":2,"ab":3,"abc":4})", R"({"ab":3,"a":2,"abc":4})"},
        // Each object settles its own names.
        {R"([{"k":1,"k":2},{"k":3},{"j":{"k":4,"k":5},"j":{"k":6,"k":7}}])",
         R"([{"k":2},{"k":3},{"j":{"k":7}}])"},
        {R"({"a":{"a":{"a":1,"a":2},"a":{"a":3}}})", R"({"a":{"a":{"a":3}}})"},
    };
    for (const Case& c : cases) {
        JsonDocument doc;
        ASSERT_TRUE(doc.parse(c.json)) << c.json;
        EXPECT_EQ(doc.toText(), c.text) << c.json;
    }
}

TEST(JsonDocumentMembers, ManyMembersKeepTheirOrderAndReadByPath) {
    const std::size_t n = 200'000;
    const std::vector<std::size_t> order = scrambled(n);
    std::string text = "{";
    for (std::size_t i : order) {
        text += "\"" + memberName(i) + "\":" + std::to_string(i) + ",";
    }
    text += R"("data":{"is_running":false,"wifi_ip":"10.0.0.7","devname":"last"}})";

    JsonDocument doc;
    ASSERT_TRUE(doc.parse(text));
    std::vector<std::string> names;
    ASSERT_EQ(doc.memberNames(names), static_cast<int>(n + 1));
    for (std::size_t place = 0; place < n; place += 997) {
        ASSERT_EQ(names[place], memberName(order[place])) << place;
    }
    EXPECT_EQ(names.back(), "data");
    EXPECT_EQ(doc.getText(memberName(123'456)), "123456");
    EXPECT_EQ(doc.getText(memberName(order[n - 1])), std::to_string(order[n - 1]));
    EXPECT_EQ(doc.getText("data.wifi_ip"), "10.0.0.7");
    EXPECT_EQ(doc.getText("data.is_running"), "0");
    EXPECT_EQ(doc.getText(memberName(n)), "");
    // The text form is the text itself: every member in its place.
    EXPECT_EQ(doc.toText(), text);
}

TEST(JsonDocumentMembers, ManyDuplicatesSettleAsFewDo) {
    // Every name twice: the second half gives the values, the first half the places.
    const std::size_t n = 100'000;
    const std::vector<std::size_t> order = scrambled(n);
    std::string text = "{";
    std::string expected = "{";
    for (std::size_t i : order) {
        text += "\"" + memberName(i) + "\":0,";
        expected += "\"" + memberName(i) + "\":[" + std::to_string(i) + "],";
    }
    for (std::size_t i = 0; i < n; ++i) {
        text += "\"" + memberName(i) + "\":[" + std::to_string(i) + "],";
    }
    text.back() = '}';
    expected.back() = '}';

    JsonDocument doc;
    ASSERT_TRUE(doc.parse(text));
    EXPECT_EQ(doc.count(), 0);
    EXPECT_EQ(doc.getText(memberName(order[0]) + "[0]"), std::to_string(order[0]));
    EXPECT_EQ(doc.toText(), expected);
}

TEST(JsonDocumentArrays, ManyShortArraysReadByIndex) {
    const std::size_t n = 300'000;
    std::string text = R"({"pad":[)";
    for (std::size_t i = 0; i < n; ++i) {
        text += i % 2 ? "[" + std::to_string(i) + "]," : "[],";
    }
    text.back() = ']';
    text += "}";
    JsonDocument doc;
    ASSERT_TRUE(doc.parse(text));
    EXPECT_EQ(doc.count("pad"), static_cast<int>(n));
    EXPECT_EQ(doc.getText("pad[299999][0]"), "299999");
    EXPECT_EQ(doc.count("pad[299998]"), 0);
    EXPECT_EQ(doc.toText(), text);
}

TEST(JsonDocumentKeeping, ReadsOfKeptPathsAnswerAsAfterAWholeParse) {
    const std::vector<std::string> texts = {
        R"({"code":0,"data":{"is_running":true,"wifi_ip":"10.0.0.1","devname":"n","x":[1]}})",
        R"({"data":{"wifi_ip":"first"},"data":{"devname":"second"}})",
        R"({"data":{"devname":"kept"},"data":7})",
        R"({"data":[{"devname":"in an array"}]})",
        R"({"data":null})",
        R"({"data":{"devname":{"deep":[1,{"a":2}]},"devname":"again"}})",
        R"({"list":[{"name":"a"},{"name":"b"}],"o":{"2":"two"}})",
        R"([{"data":1}])",
        R"("just text")",
        "null",
        "{not json",
        // Too deep inside a member that is not kept: still refused, as a whole parse does.
        R"({"data":{"devname":"x"},"pad":)" + std::string(300, '[') + std::string(300, ']') + "}",
    };
    const json::KeptPaths kept{"data.is_running", "data.devname", "list[1].name", "o[2]"};
    for (const std::string& text : texts) {
        JsonDocument whole;
        JsonDocument partial;
        EXPECT_EQ(partial.parseKeeping(text, kept), whole.parse(text)) << text;
        for (const char* path : {"data.is_running", "data.devname", "list[1].name", "o[2]"}) {
            EXPECT_EQ(partial.typeOf(path), whole.typeOf(path)) << text << " " << path;
            EXPECT_EQ(partial.getText(path), whole.getText(path)) << text << " " << path;
            EXPECT_EQ(partial.getJson(path), whole.getJson(path)) << text << " " << path;
        }
    }
}

// Work is counted by the builder itself as it compares and places members, so a builder that
// searched the members so far for each new one (n squared) fails here however fast the machine.
TEST(JsonBuilderWork, GrowsAsNLogNInTheMembers) {
    const std::size_t n = 200'000;
    std::string text = "{";
    for (std::size_t i : scrambled(n)) {
        text += "\"" + memberName(i) + "\":" + std::to_string(i) + ",";
        text += "\"" + memberName(i % 1000) + "\":0,";  // and many names given again
    }
    text.back() = '}';
    const auto parsed = json::parseJson(text);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->value.size(), n);
    const double members = 2.0 * n;
    // Every member is counted as it is placed or compared...
    EXPECT_GE(parsed->builderSteps, static_cast<std::uint64_t>(n));
    // ... and sorting them takes about members x log2(members) comparisons; n squared would be
    // 10 000 times that.
    EXPECT_LE(static_cast<double>(parsed->builderSteps), 4.0 * members * std::log2(members))
        << parsed->builderSteps;
}

// The probe keeps three scalars: a structure at one of their paths costs what skipping it
// costs, nothing built, and reads of its text and type answer as after a whole parse.
TEST(JsonDocumentKeeping, AStructureAtAScalarPathStandsEmptyAndCostsNothing) {
    std::string bulk;
    for (int i = 0; i < 2000; ++i) {
        bulk += (i > 0 ? "," : "") + std::string(200, '[') + std::string(200, ']');
    }
    const std::vector<std::string> texts = {
        R"({"data":{"devname":[)" + bulk + R"(],"wifi_ip":"10.0.0.9","is_running":true}})",
        R"({"data":{"devname":{"a":[)" + bulk + R"(]},"wifi_ip":{"x":1},"is_running":[0]}})",
        R"({"data":{"devname":"plain","wifi_ip":"10.0.0.9","is_running":false}})",
    };
    const char* paths[] = {"data.devname", "data.wifi_ip", "data.is_running"};
    const json::KeptPaths kept =
        json::KeptPaths::scalars({"data.devname", "data.wifi_ip", "data.is_running"});
    for (const std::string& text : texts) {
        const auto parsed = json::parseJson(text, json::kMaxDepth, &kept);
        ASSERT_TRUE(parsed);
        EXPECT_LE(parsed->builderSteps, 32u) << "the three fields and their object, no more";
        JsonDocument partial;
        JsonDocument whole;
        ASSERT_EQ(partial.parseKeeping(text, kept), whole.parse(text));
        for (const char* path : paths) {
            EXPECT_EQ(partial.typeOf(path), whole.typeOf(path)) << path;
            EXPECT_EQ(partial.getText(path), whole.getText(path)) << path;
        }
    }
    JsonDocument doc;
    ASSERT_TRUE(doc.parseKeeping(texts[0], kept));
    EXPECT_EQ(doc.toText(), R"({"data":{"devname":[],"wifi_ip":"10.0.0.9","is_running":true}})");
    // A path that goes on below a kept member still has it built.
    const json::KeptPaths deeper = json::KeptPaths::scalars({"data", "data.devname.a"});
    ASSERT_TRUE(doc.parseKeeping(R"({"data":{"devname":{"a":"x"}}})", deeper));
    EXPECT_EQ(doc.getText("data.devname.a"), "x");
}

TEST(JsonDocumentKeeping, HoldsOnlyWhatThePathsReach) {
    std::string text = R"({"pad":[)";
    for (int i = 0; i < 1000; ++i) {
        text += R"([{"devname":"no"}],)";
    }
    text += R"(0],"data":{"x":{"devname":"no"},"devname":{"a":[1,2]},"wifi_ip":"1"},"z":2})";
    const json::KeptPaths kept{"data.devname", "pad.devname", "z.y"};
    JsonDocument doc;
    ASSERT_TRUE(doc.parseKeeping(text, kept));
    // An array on a path of member names is never stepped into, so it is kept empty; a path
    // through a number keeps the number, whose reads then find nothing below it.
    EXPECT_EQ(doc.toText(), R"({"pad":[],"data":{"devname":{"a":[1,2]}},"z":2})");

    const json::KeptPaths everything{""};
    ASSERT_TRUE(doc.parseKeeping(text, everything));
    JsonDocument whole;
    whole.parse(text);
    EXPECT_EQ(doc.toText(), whole.toText());
}

}  // namespace
}  // namespace vondrel
