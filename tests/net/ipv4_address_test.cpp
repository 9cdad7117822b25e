/*
 * Pins down which texts are read as an IPv4 address and what the result holds. A table goes
 * through the strict parser first; a second test covers the variant that tolerates blanks at the
 * ends, and a third checks the number and the loopback answer taken from the octets.
 */
#include "net/Ipv4Address.h"

#include <gtest/gtest.h>

namespace vondrel::net {
namespace {

struct Case {
    const char* text;
    const char* canonical;  // nullptr: not an address
};

TEST(Ipv4Address, ReadsEveryOctetAsDecimal) {
    const Case cases[] = {
        {"127.0.0.10", "127.0.0.10"},
        {"127.0.42.031", "127.0.42.31"},  // octal would read 25
        {"010.000.000.001", "10.0.0.1"},
        {"0000127.0.0.08", "127.0.0.8"},  // 08 is not even octal
        {"255.255.255.255", "255.255.255.255"},
        {"0.0.0.0", "0.0.0.0"},
        {"256.0.0.1", nullptr},
        {"127.0.0.1000", nullptr},
        {"127.0.0", nullptr},
        {"127.0.0.1.", nullptr},
        {"127..0.1", nullptr},
        {"127.0.0.1 ", nullptr},
        {" 127.0.0.1", nullptr},
        {"0x7f.0.0.1", nullptr},
        {"+127.0.0.1", nullptr},
        {"2130706433", nullptr},
        {"127.1", nullptr},
        {"", nullptr},
        {"127.0.0.1/8", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto address = parseIpv4(c.text);
        if (c.canonical == nullptr) {
            EXPECT_FALSE(address.has_value());
        } else {
            // An ASSERT, because the next line dereferences the optional; a failure leaves the
            // test, so later rows are not run.
            ASSERT_TRUE(address.has_value());
            EXPECT_EQ(address->text(), c.canonical);
        }
    }
}

TEST(Ipv4Address, ReportedAddressesLoseSurroundingBlanksOnly) {
    EXPECT_EQ(parseReportedIpv4(" 127.0.0.12\t")->text(), "127.0.0.12");
    EXPECT_EQ(parseReportedIpv4("\r\n127.0.0.012\n")->text(), "127.0.0.12");
    EXPECT_FALSE(parseReportedIpv4("127.0. 0.12").has_value());
    EXPECT_FALSE(parseReportedIpv4("   ").has_value());
}

TEST(Ipv4Address, ValueAndLoopbackFollowTheOctets) {
    const auto address = parseIpv4("127.1.2.3");
    ASSERT_TRUE(address.has_value());
    // The first octet is the highest byte: 127, 1, 2, 3 become 0x7f, 0x01, 0x02, 0x03 from the top
    // down.
    EXPECT_EQ(address->value(), 0x7f010203u);
    EXPECT_TRUE(address->isLoopback());
    // 128 is the first octet just past the loopback block.
    EXPECT_FALSE(parseIpv4("128.0.0.1")->isLoopback());
}

}  // namespace
}  // namespace vondrel::net
