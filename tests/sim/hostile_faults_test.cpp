// The misbehaviours of hostile phones, each checked on the wire: bodies that never finish,
// redirects to other phones, texts far too long, cookies without end, and device information
// that strict readers refuse.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <set>

#include "RawHttp.h"
#include "SimProcess.h"

namespace vondrel::test {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

enum Host {
    kTrickle = 10,
    kRedirect,
    kTarget,
    kLongName,
    kLongMessage,
    kCookies,
    kZeroIp,
    kPadBoth,
    kPadLead,
    kPadTrail,
    kTab,
    kZeroRunning,
    kRlo,
    kEndlessShot,
    kWide,
    kWideAtTheCap,
    kNestedName,
    kHundred = 100,  // an octet that already has three digits
};

class HostileFaults : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        SimProcess::Options options;
        options.first = 10;
        options.count = kHundred - 10 + 1;
        options.addFault(kTrickle, "trickle:1000");
        options.addFault(kRedirect, "redirect:" + std::to_string(kTarget));
        options.addFault(kLongName, "longname:300000");
        options.addFault(kLongMessage, "longmessage:200001@/recycle");
        options.addFault(kCookies, "cookieflood:3");
        options.addFault(kZeroIp, "zeroip");
        options.addFault(kHundred, "zeroip");
        options.addFault(kPadBoth, "padip");
        options.addFault(kPadLead, "padip:lead");
        options.addFault(kPadTrail, "padip:trail");
        options.addFault(kTab, "tabname");
        options.addFault(kZeroRunning, "zerorunning");
        options.addFault(kRlo, "rloname");
        options.addFault(kEndlessShot, "endless@/snapshot");
        options.addFault(kWide, "wide:200000@/deviceinfo");
        options.addFault(kWideAtTheCap, "wide@/deviceinfo");
        options.addFault(kNestedName, "nestedname:300000");
        sim_ = new SimProcess(options);
    }
    static void TearDownTestSuite() {
        delete sim_;
        sim_ = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(sim_->running()) << sim_->error(); }
    static std::string ip(int host) { return sim_->ip(host - sim_->first()); }
    static std::string infoText(int host) { return simPost(ip(host), "/deviceinfo", "").body; }
    static json info(int host) { return json::parse(infoText(host)); }
    static json state(int host) { return json::parse(simGet(ip(host), "/sim/state").body); }

    static SimProcess* sim_;
};
SimProcess* HostileFaults::sim_ = nullptr;

TEST_F(HostileFaults, TricklerSendsAFewBytesAtATimeAndNeverFinishesSoon) {
    RawOptions options;
    // At 1000 B/s about 700 bytes arrive in this time, which leaves ample room below the 4000
    // checked at the end.
    options.timeout = 700ms;
    const RawReply reply = simGet(ip(kTrickle), "/recycle", options);
    EXPECT_TRUE(reply.connected);
    EXPECT_TRUE(reply.timedOut);
    // At 1000 B/s the head arrives within 0.3 s; the padded body would take over 17 minutes.
    ASSERT_TRUE(reply.gotHead);
    ASSERT_TRUE(reply.contentLength.has_value());
    EXPECT_GE(*reply.contentLength, 1u << 20);
    EXPECT_GT(reply.body.size(), 0u);
    EXPECT_LT(reply.body.size(), 4000u);
}

// Status 307 tells a client to repeat the same method and body, so a client that followed it would
// start the script on the other phone. Path and query must therefore survive in Location.
TEST_F(HostileFaults, RedirectSendsA307ToTheSameTargetOnAnotherPhone) {
    const RawReply reply = simPost(ip(kRedirect), "/spawn?x=1", "print('hi')");
    EXPECT_EQ(reply.status, 307);
    EXPECT_EQ(reply.header("Location"), "http://" + ip(kTarget) + ":46952/spawn?x=1");
    // The redirect alone reaches nobody else.
    for (const json& line : sim_->logLines()) {
        // The log spans the suite, so this holds only while no other test sends anything to
        // kTarget.
        EXPECT_NE(line["ip"], ip(kTarget)) << line.dump();
    }
    // Asked last because this request goes to kTarget itself and must not come before the look at
    // the log.
    EXPECT_EQ(state(kTarget)["spawns"], 0);
}

TEST_F(HostileFaults, LongNameHasExactlyTheGivenBytes) {
    const std::string name = info(kLongName)["data"]["devname"];
    EXPECT_EQ(name.size(), 300000u);
    // Sizes are in UTF-8 bytes, not characters: two Chinese characters of 3 bytes and four letters
    // make 10.
    EXPECT_EQ(name.substr(0, 10), "名字Name");
    EXPECT_EQ(info(kLongName)["data"]["wifi_ip"], ip(kLongName));
}

TEST_F(HostileFaults, LongMessageIsGbkTextOnlyWhereThePathSaysSo) {
    const RawReply reply = simGet(ip(kLongMessage), "/recycle");
    // The reply is compared as raw bytes, since the JSON parser accepts UTF-8 only and would
    // refuse these four bytes of GBK.
    const std::string head = "{\"code\":0,\"message\":\"\xC9\xE8\xB1\xB8";
    ASSERT_EQ(reply.body.compare(0, head.size(), head), 0);
    // The empty envelope has 23 bytes, so the whole body comes to 200024.
    EXPECT_EQ(reply.body.size(), std::string("{\"code\":0,\"message\":\"\"}").size() + 200001u);
    EXPECT_EQ(reply.body.substr(reply.body.size() - 3), "g\"}");
    EXPECT_EQ(info(kLongMessage)["message"], "ok");
}

TEST_F(HostileFaults, CookieFloodNamesNewCookiesOnEveryReply) {
    // Kept across both replies: 2 replies of 3 cookies give 6 names only if the second reply
    // repeats none of the first.
    std::set<std::string> names;
    for (int i = 0; i < 2; ++i) {
        const RawReply reply = simGet(ip(kCookies), "/recycle");
        int cookies = 0;
        for (const auto& [name, value] : reply.headers) {
            if (name == "Set-Cookie") {
                ++cookies;
                names.insert(value.substr(0, value.find('=')));
            }
        }
        EXPECT_EQ(cookies, 3);
    }
    EXPECT_EQ(names.size(), 6u);
}

TEST_F(HostileFaults, ReportedAddressForms) {
    const std::string dotted = sim_->subnet() + ".";
    struct Case {
        int host;
        std::string reported;
    };
    // The zero goes in front of the octet whatever its width, so 16 turns into three digits and
    // 100 into four. The requests still go to the real address; only the reported text differs.
    const Case cases[] = {
        {kZeroIp, dotted + "016"},
        {kHundred, dotted + "0100"},
        {kPadBoth, " " + ip(kPadBoth) + " "},
        {kPadLead, " " + ip(kPadLead)},
        {kPadTrail, ip(kPadTrail) + " "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        EXPECT_EQ(info(c.host)["data"]["wifi_ip"], c.reported);
    }
}

TEST_F(HostileFaults, DeviceInformationThatStrictJsonRefuses) {
    const std::string tab = infoText(kTab);
    // JSON forbids a bare tab inside a string; it would have to be written as an escape.
    EXPECT_NE(tab.find("\"devname\":\"Tab\t"), std::string::npos) << tab;
    // With false as the third argument the parser returns a discarded value instead of throwing.
    EXPECT_TRUE(json::parse(tab, nullptr, false).is_discarded());

    const std::string idle = infoText(kZeroRunning);
    // JSON numbers may not have a leading zero, which makes both 00 and 01 invalid. The idle form
    // must be read before the spawn below, because that switches the phone to running.
    EXPECT_NE(idle.find("\"is_running\":00,"), std::string::npos) << idle;
    EXPECT_TRUE(json::parse(idle, nullptr, false).is_discarded());
    simPost(ip(kZeroRunning), "/spawn", "x");
    EXPECT_NE(infoText(kZeroRunning).find("\"is_running\":01,"), std::string::npos);
}

TEST_F(HostileFaults, NameWithARightToLeftOverride) {
    const std::string name = info(kRlo)["data"]["devname"];
    // These three bytes are U+202E in UTF-8, the character that makes the following text display
    // from right to left.
    EXPECT_NE(name.find("\xE2\x80\xAE"), std::string::npos);
    EXPECT_EQ(name.rfind("模拟设备", 0), 0u);
}

TEST_F(HostileFaults, EndlessSnapshotStartsAsAnImageAndKeepsComing) {
    RawOptions options;
    // The reply has no end of its own, so the client has to stop reading, here after 1 MiB.
    options.maxBytes = 1u << 20;
    const RawReply shot = simGet(ip(kEndlessShot), "/snapshot?ext=jpg", options);
    EXPECT_FALSE(shot.contentLength.has_value());
    ASSERT_GE(shot.body.size(), 1u << 20);
    EXPECT_EQ(shot.body.substr(0, 2), std::string("\xff\xd8", 2));
    // Only the snapshot: other requests answer whole.
    EXPECT_EQ(info(kEndlessShot)["message"], "ok");
}

TEST_F(HostileFaults, WideDeviceInformationIsManyMembersOfExactlyTheGivenBytes) {
    struct Case {
        int host;
        std::size_t bytes;
    };
    // The second size, 1048575, is one byte below 1 MiB. Its fault was given without a number, so
    // this case also pins the default.
    for (const Case& c : {Case{kWide, 200000}, Case{kWideAtTheCap, (1u << 20) - 1}}) {
        SCOPED_TRACE(c.host);
        const std::string text = infoText(c.host);
        EXPECT_EQ(text.size(), c.bytes);
        ASSERT_EQ(text.rfind("{\"pad\":{\"0000000\":0,\"0000001\":0,", 0), 0u);
        const json reply = json::parse(text);
        // Every member but the last filler has a key of seven hex digits, counted from 0.
        const json& pad = reply["pad"];
        // A member such as "0000000":0, takes 12 bytes. Leaving 200 bytes for the rest of the
        // reply, 200000 bytes must hold at least 199800 / 12 = 16650 members.
        EXPECT_GE(pad.size(), (c.bytes - 200) / 12);
        std::size_t counted = 0;
        for (const auto& [key, value] : pad.items()) {
            if (key != "~") {
                ASSERT_EQ(key.size(), 7u);
                // The parser's object iterates in key order, and for hex keys of equal width that
                // is numeric order, so the count can run along. The filler "~" sorts behind all of
                // them.
                EXPECT_EQ(std::stoul(key, nullptr, 16), counted++);
                EXPECT_EQ(value, 0);
            }
        }
        EXPECT_EQ(counted + 1, pad.size());
        EXPECT_EQ(reply["data"]["wifi_ip"], ip(c.host));
        EXPECT_EQ(reply["message"], "ok");
    }
    // Only the device information is widened.
    EXPECT_LT(simGet(ip(kWide), "/recycle").body.size(), 100u);
}

// The bulk sits in a member the scan reads: devname holds arrays nested 252 deep, the other
// fields stay readable, and the reply has the size asked for.
TEST_F(HostileFaults, ANestedNameHidesItsBulkInDevname) {
    const std::string text = infoText(kNestedName);
    EXPECT_EQ(text.size(), 300000u);
    const std::string unit = std::string(252, '[') + std::string(252, ']');
    EXPECT_NE(text.find("\"devname\":[" + unit + "," + unit), std::string::npos);
    const json reply = json::parse(text, nullptr, true, false);
    ASSERT_TRUE(reply["data"]["devname"].is_array());
    EXPECT_GE(reply["data"]["devname"].size(), 300000u / (unit.size() + 1) - 1);
    EXPECT_EQ(reply["data"]["wifi_ip"], ip(kNestedName));
    EXPECT_EQ(reply["message"], "ok");
}

}  // namespace
}  // namespace vondrel::test
