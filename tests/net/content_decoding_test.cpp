/*
 * Checks how reply bodies are decoded by the name of their encoding. Samples are compressed in
 * memory, then decoded through decodeContent or directly through the gzip and zlib functions. A
 * result is the whole body or nothing: damage, a cut-off end or output over the limit gives an
 * empty answer and no partial text.
 */
#include "net/ContentDecoding.h"

#include <gtest/gtest.h>

#include "NetTestSupport.h"
#include "net/HttpRequestObject.h"

namespace vondrel::net {
namespace {

using testing_support::bytesOf;
using testing_support::compressed;

const std::string kText = "{\"message\":\"ok\"} and some more text to compress, text, text";

TEST(ContentDecoding, DecodesGzipAndZlibAndNamesAnyCase) {
    for (const char* name : {"gzip", "GZIP", " Gzip "}) {
        auto decoded = decodeContent(name, bytesOf(compressed(kText, true)), kMaxBodyBytes);
        ASSERT_TRUE(decoded) << name;
        EXPECT_EQ(toText(*decoded), kText) << name;
    }
    auto inflated = decodeContent("Deflate", bytesOf(compressed(kText, false)), kMaxBodyBytes);
    ASSERT_TRUE(inflated);
    EXPECT_EQ(toText(*inflated), kText);
}

TEST(ContentDecoding, OtherEncodingsPassThroughUnchanged) {
    // The body really is gzip data, so an unchanged result shows that the encoding name decides
    // and the bytes are not sniffed.
    Bytes body = bytesOf(compressed(kText, true));
    for (const char* name : {"", "identity", "br", "x-gzip"}) {
        auto out = decodeContent(name, body, kMaxBodyBytes);
        ASSERT_TRUE(out) << name;
        EXPECT_EQ(*out, body) << name;
    }
}

TEST(ContentDecoding, ConcatenatedGzipMembersAreAllDecoded) {
    // A gzip body may consist of several members, and inflate stops at the end of each, so the
    // decoder has to start again while input remains.
    Bytes body = bytesOf(compressed("first ", true) + compressed("second", true));
    auto out = gunzipBody(body, kMaxBodyBytes);
    ASSERT_TRUE(out);
    EXPECT_EQ(toText(*out), "first second");
}

TEST(ContentDecoding, TruncatedOrDamagedStreamsFail) {
    std::string gz = compressed(kText, true);
    // The zlib form is a 2-byte header, the deflate data and a 4-byte checksum; taking size - 6
    // bytes from offset 2 leaves just the raw stream.
    std::string z = compressed(kText, false);
    // The gzip trailer is a 4-byte CRC followed by a 4-byte length. This cut removes only the
    // length, so all the text is there and the stream must still fail.
    EXPECT_FALSE(gunzipBody(bytesOf(gz.substr(0, gz.size() - 4)), kMaxBodyBytes));
    // Twelve bytes are the 10-byte header and two bytes of data.
    EXPECT_FALSE(gunzipBody(bytesOf(gz.substr(0, 12)), kMaxBodyBytes));
    EXPECT_FALSE(gunzipBody(Bytes{}, kMaxBodyBytes));
    EXPECT_FALSE(inflateZlibBody(bytesOf(z.substr(0, z.size() - 1)), kMaxBodyBytes));
    // A raw deflate stream is not the zlib format the encoding names.
    EXPECT_FALSE(inflateZlibBody(bytesOf(z.substr(2, z.size() - 6)), kMaxBodyBytes));
    std::string damaged = gz;
    damaged[damaged.size() / 2] ^= 0x55;
    // Index size - 5 is the last CRC byte, just before the four length bytes.
    damaged[damaged.size() - 5] ^= 0x55;  // the CRC too, so that no stream can pass
    EXPECT_FALSE(gunzipBody(bytesOf(damaged), kMaxBodyBytes));
}

TEST(ContentDecoding, OutputLimitIsExactAndBombsFail) {
    std::string plain(100000, 'a');
    Bytes gz = bytesOf(compressed(plain, true));
    EXPECT_TRUE(gunzipBody(gz, plain.size()));
    // One byte below the real size must fail as a whole, not return 99999 bytes.
    EXPECT_FALSE(gunzipBody(gz, plain.size() - 1));
    Bytes z = bytesOf(compressed(plain, false));
    EXPECT_TRUE(inflateZlibBody(z, plain.size()));
    EXPECT_FALSE(inflateZlibBody(z, plain.size() - 1));
    // Far beyond 10x the input: the whole body comes back, not a cut-off part of it.
    auto whole = inflateZlibBody(z, kMaxBodyBytes);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->size(), plain.size());
}

}  // namespace
}  // namespace vondrel::net
