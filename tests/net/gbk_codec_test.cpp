// One table of GBK cases for every platform build: the Linux build runs it against iconv, the
// Windows build against the code page functions, so both halves answer to the same truth.
#include "net/GbkCodec.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace vondrel::net {
namespace {

using namespace std::string_literals;

const std::string kMark = "\xEF\xBF\xBD";  // U+FFFD

std::string hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        out += digits[byte >> 4];
        out += digits[byte & 0xF];
        out += ' ';
    }
    return out;
}

struct Case {
    std::string from;
    std::string to;
    const char* what;
};

TEST(GbkCodec, GbkToUtf8) {
    const Case cases[] = {
        {"", "", "nothing"},
        {"main.lua", "main.lua", "ASCII passes"},
        {"a\0b"s, "a\0b"s, "a zero byte is a character like any other"},
        {"\xbd\xc5\xb1\xbe.lua", "脚本.lua", "double-byte characters"},
        {"\xb2\xe2\xca\xd4\xbb\xfa"
         "01",
         "测试机01", "a device name"},
        {"\x80", "€", "the code page's one-byte euro sign"},
        {"\xa1\xa1", "\u3000", "ideographic space"},
        {"\xa1\xa4", "\u00b7", "middle dot"},
        {"\xa8\xa6", "é", "Latin letter in the GB2312 rows"},
        {"\x81\x40", "丂", "first code of the GBK extension"},
        {"\xfe\x4f", "\ufa29", "a compatibility ideograph in the last row"},
        {"\xff", kMark, "no character starts with 0xff"},
        {"a\xff"
         "b",
         "a" + kMark + "b", "a stray byte is marked in place"},
        {"\xb2", kMark, "a lead byte cut off at the end"},
        {"\xb2\x20", kMark + " ", "a lead byte before a blank: the blank survives"},
        {"\x81\x7f", kMark + "\x7f", "0x7f is no trail byte"},
        {"\x81\xff", kMark + kMark, "0xff is no trail byte, nor a lead byte"},
        {"\xaa\xa1", kMark + kMark, "user-defined area AAA1-AFFE"},
        {"\xf8\xa1"
         "x",
         kMark + kMark + "x", "user-defined area F8A1-FEFE"},
        {"\xa1\x40", kMark + "@", "user-defined area A140-A7A0: its trail is ASCII"},
        {"\xfe\xfe", kMark + kMark, "the last user-defined code"},
        {"\xed\xa0\x80", "頎€", "bytes of a UTF-8 surrogate form are GBK text"},
    };
    for (const Case& c : cases) {
        const auto got = gbkToUtf8(c.from);
        ASSERT_TRUE(got.has_value()) << c.what;
        EXPECT_EQ(hex(*got), hex(c.to)) << c.what;
    }
}

TEST(GbkCodec, Utf8ToGbk) {
    const Case cases[] = {
        {"", "", "nothing"},
        {"main.lua", "main.lua", "ASCII passes"},
        {"a\0b"s, "a\0b"s, "a zero byte passes"},
        {"脚本.lua", "\xbd\xc5\xb1\xbe.lua", "double-byte characters"},
        {"€", "\x80", "the euro sign has its one byte"},
        {"\u3000", "\xa1\xa1", "ideographic space"},
        {"丂", "\x81\x40", "first code of the GBK extension"},
        {"a\xF0\x9F\x98\x80"
         "b",
         "a\xF0\x9F\x98\x80"
         "b",
         "an emoji keeps its UTF-8 bytes"},
        {"\xee\x80\x80", "\xee\x80\x80", "U+E000 is kept: no user-defined codes"},
        {"\xef\xa3\xbf", "\xef\xa3\xbf", "U+F8FF is kept too"},
        {"À", "À", "no best fit: a letter GBK lacks keeps its bytes, not A"},
        {"\u0080", "\u0080", "U+0080 is not the euro sign"},
        {"\x80"
         "李",
         "\x80\xc0\xee", "a stray continuation byte stays in place"},
        {"\xC0\xAF", "\xC0\xAF", "an overlong form stays as it is"},
        {"\xE6\xB5", "\xE6\xB5", "a cut-off character stays as it is"},
        {"\xED\xA0\x80", "\xED\xA0\x80", "a surrogate form stays as it is"},
    };
    for (const Case& c : cases) {
        const auto got = utf8ToGbk(c.from);
        ASSERT_TRUE(got.has_value()) << c.what;
        EXPECT_EQ(hex(*got), hex(c.to)) << c.what;
    }
}

// Every double-byte code, both ways: the count of characters, a digest of what they decode to
// (taken from the POSIX converter) and the way back. A table that differs in one character on
// either platform changes the digest.
TEST(GbkCodec, EveryDoubleByteCode) {
    int characters = 0;
    std::uint64_t digest = 14695981039346656037ull;  // FNV-1a
    for (int lead = 0x81; lead <= 0xFE; ++lead) {
        for (int trail = 0x40; trail <= 0xFE; ++trail) {
            const std::string code{static_cast<char>(lead), static_cast<char>(trail)};
            const std::string text = gbkToUtf8(code).value_or("?");
            for (const char c : text) {
                digest = (digest ^ static_cast<unsigned char>(c)) * 1099511628211ull;
            }
            if (text.find(kMark) != std::string::npos) {
                continue;
            }
            ++characters;
            EXPECT_EQ(hex(utf8ToGbk(text).value_or("?")), hex(code)) << hex(code) << "→" << text;
        }
    }
    EXPECT_EQ(characters, 21791);
    EXPECT_EQ(digest, 6153718544448684056ull);
}

TEST(GbkCodec, OneByteCodes) {
    // Only ASCII and the euro sign stand alone; every other byte is a lead byte or nothing.
    for (int byte = 0; byte <= 0xFF; ++byte) {
        const std::string code(1, static_cast<char>(byte));
        const std::string text = gbkToUtf8(code).value_or("?");
        if (byte < 0x80) {
            EXPECT_EQ(text, code) << byte;
        } else if (byte == 0x80) {
            EXPECT_EQ(text, "€");
        } else {
            EXPECT_EQ(text, kMark) << byte;
        }
    }
}

TEST(GbkCodec, LongTextsCrossInOnePiece) {
    // Longer than any one-call buffer, with a mark in the middle so that the walk takes over.
    std::string gbk;
    std::string utf8;
    for (int i = 0; i < 5000; ++i) {
        gbk += "\xb2\xe2\xca\xd4";
        utf8 += "测试";
    }
    EXPECT_EQ(gbkToUtf8(gbk), utf8);
    EXPECT_EQ(utf8ToGbk(utf8), gbk);
    EXPECT_EQ(gbkToUtf8(gbk + "\xff" + gbk), utf8 + kMark + utf8);
}

}  // namespace
}  // namespace vondrel::net
