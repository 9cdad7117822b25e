/*
 * Checks that phone text is cut after a number of characters, not bytes, whether it arrives as
 * UTF-8, GBK or stray bytes. boundedPhoneText is tested with small limits and keeps the source
 * bytes, while phoneCellText applies kPhoneTextLimit and returns UTF-8.
 */
#include <gtest/gtest.h>

#include <string>

#include "control/PhoneText.h"

namespace vondrel {
namespace {

std::string repeat(const std::string& unit, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) {
        out += unit;
    }
    return out;
}

TEST(PhoneText, CutsAtACharacterBoundary) {
    struct Case {
        const char* what;
        std::string text;
        std::size_t limit;
        std::string kept;
    };
    // "测试机01" with limit 2 keeps six bytes, three for each character. A byte that starts neither a
    // UTF-8 sequence nor a GBK pair counts as one character. The split literals stop a hex escape
    // from swallowing the digit or letter after it.
    const Case cases[] = {
        {"short text", "abc", 5, "abc"},
        {"exactly the limit", "abcde", 5, "abcde"},
        {"ASCII", "abcdef", 5, "abcde"},
        {"UTF-8 sequences", "测试机01", 2, "测试"},
        {"four-byte UTF-8", "\xF0\x9F\x98\x80x", 1, "\xF0\x9F\x98\x80"},
        {"GBK pairs", "\xB2\xE2\xCA\xD4\xBB\xFA", 2, "\xB2\xE2\xCA\xD4"},
        {"GBK pair with a backslash trail", "\x95\\ab", 1, "\x95\\"},
        {"lone byte", "\xFF\xFFz", 2, "\xFF\xFF"},
        {"lead before a digit is one byte",
         "\x81"
         "1bc",
         2,
         "\x81"
         "1"},
        {"cut UTF-8 reads as a GBK pair",
         "a\xE6\xB5"
         "c",
         2, "a\xE6\xB5"},
        {"zero limit", "abc", 0, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(boundedPhoneText(c.text, c.limit), c.kept) << c.what;
    }
}

TEST(PhoneText, CellTextsAreBoundedBeforeConversion) {
    // A megabyte of UTF-8, of ASCII and of GBK each come out as kPhoneTextLimit characters.
    EXPECT_EQ(phoneCellText(repeat("名", 400'000)), repeat("名", kPhoneTextLimit));
    EXPECT_EQ(phoneCellText(std::string(1'000'000, 'x')), std::string(kPhoneTextLimit, 'x'));
    // 测 in GBK is B2 E2.
    EXPECT_EQ(phoneCellText(repeat("\xB2\xE2", 500'000)), repeat("测", kPhoneTextLimit));
    // Text under the limit comes back unchanged, and empty text stays empty.
    EXPECT_EQ(phoneCellText("测试"), "测试");
    EXPECT_EQ(phoneCellText(""), "");
}

}  // namespace
}  // namespace vondrel
