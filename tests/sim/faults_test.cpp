// One phone per fault kind, each checked on the wire.
#include <gtest/gtest.h>
#include <zlib.h>

#include <nlohmann/json.hpp>

#include "RawHttp.h"
#include "SimProcess.h"

namespace vondrel::test {
namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

// Decodes in a single call and returns an empty string unless the stream is complete and fits into
// 1 MiB. windowBits also selects the wrapper zlib accepts: 15 takes a zlib header, 16 + 15 a gzip
// header, and the other kind is an error.
std::string inflateBody(const std::string& data, int windowBits) {
    z_stream zs{};
    inflateInit2(&zs, windowBits);
    std::string out(1 << 20, '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    zs.avail_in = uInt(data.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = uInt(out.size());
    const int rc = inflate(&zs, Z_FINISH);
    out.resize(zs.total_out);
    inflateEnd(&zs);
    return rc == Z_STREAM_END ? out : std::string();
}

// The values are host numbers counted up from 10, so kFleetFile comes to 27. A new entry before it
// shifts that number, and the "host":27 in the fleet JSON has to follow.
enum Host {
    kSilent = 10,
    kSlow,
    kRefuse,
    kGarbage,
    kBadRequest,
    kGzip,
    kDeflate,
    kTruncated,
    kReset,
    kEndless,
    kHuge,
    kWrongIp,
    kWrongIpGiven,
    kBlank,
    kQuote,
    kNotImage,
    kScoped,
    kFleetFile,
};

// Every fault has a phone to itself, so the tests do not disturb each other although they share
// one simulator process.
class SimFaults : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        SimProcess::Options options;
        options.first = 10;
        // 27 - 10 + 1 gives 18 phones, one for each enumerator.
        options.count = kFleetFile - 10 + 1;
        options.addFault(kSilent, "silent");
        options.addFault(kSlow, "slow:1500");
        options.addFault(kRefuse, "refuse");
        options.addFault(kGarbage, "garbage");
        options.addFault(kBadRequest, "badrequest");
        options.addFault(kGzip, "gzip");
        options.addFault(kDeflate, "deflate");
        options.addFault(kTruncated, "truncated");
        options.addFault(kReset, "reset");
        options.addFault(kEndless, "endless");
        options.addFault(kHuge, "huge:2000000");
        options.addFault(kWrongIp, "wrongip");
        options.addFault(kWrongIpGiven, "wrongip:127.0.0.99");
        options.addFault(kBlank, "blank");
        options.addFault(kQuote, "quote");
        options.addFault(kNotImage, "notimage");
        // A fault is a kind, with an optional value after ":" and an optional path after "@".
        // Commas join several for one phone.
        options.addFault(kScoped, "truncated@/recycle,blank@/spawn");
        // kFleetFile gets its fault from this JSON instead of addFault, which covers the second
        // way to configure a phone.
        options.fleetJson = R"({"phones":[{"host":27,"name":"Fleet 27","wifiIp":"127.0.0.200",
                                "faults":["badrequest@/lock_screen"]}]})";
        sim_ = new SimProcess(options);
    }
    static void TearDownTestSuite() {
        delete sim_;
        sim_ = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(sim_->running()) << sim_->error(); }
    // Turns a host number into the index that SimProcess expects: kSlow is 11, minus a first host
    // of 10, so index 1.
    static std::string ip(int host) { return sim_->ip(host - sim_->first()); }
    // Throws if the reply is not JSON, so it suits phones whose fault leaves /deviceinfo readable.
    static json info(int host) { return json::parse(simPost(ip(host), "/deviceinfo", "").body); }

    static SimProcess* sim_;
};
SimProcess* SimFaults::sim_ = nullptr;

TEST_F(SimFaults, SilentPhoneAcceptsAndHoldsWithoutAnswering) {
    // The test waits out the full time-out, so it is cut from the default 10 seconds to 400 ms.
    const RawReply reply =
        simPost(ip(kSilent), "/deviceinfo", "", {std::chrono::milliseconds(400)});
    EXPECT_TRUE(reply.connected);
    EXPECT_TRUE(reply.timedOut);
    EXPECT_FALSE(reply.gotHead);
}

TEST_F(SimFaults, SlowPhoneAnswersAfterItsDelay) {
    const auto start = Clock::now();
    const RawReply reply = simGet(ip(kSlow), "/recycle");
    // The bound is 100 ms below the configured 1500 to allow for timer slack. There is no upper
    // bound, so a loaded machine does not fail the test.
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(1400));
    EXPECT_NE(reply.body.find("\"message\":\"ok\""), std::string::npos);
}

TEST_F(SimFaults, RefusingPhoneHasNoListener) {
    EXPECT_FALSE(simPost(ip(kRefuse), "/deviceinfo", "").connected);
    // The colon keeps the search from matching a longer address that starts with the same digits.
    EXPECT_EQ(sim_->readyLine().find(ip(kRefuse) + ":"), std::string::npos);
}

TEST_F(SimFaults, GarbageAndBadRequestBodies) {
    const RawReply garbage = simPost(ip(kGarbage), "/deviceinfo", "");
    EXPECT_EQ(garbage.status, 200);
    // With false as the third argument, parse returns a discarded value instead of throwing, so
    // the failure can be tested for.
    EXPECT_TRUE(json::parse(garbage.body, nullptr, false).is_discarded()) << garbage.body;

    const RawReply bad = simPost(ip(kBadRequest), "/deviceinfo", "");
    EXPECT_EQ(bad.status, 400);
    EXPECT_NE(bad.body.find("Bad request"), std::string::npos) << bad.body;
    EXPECT_NE(bad.body.find("<html>"), std::string::npos);
}

TEST_F(SimFaults, CompressedBodiesCarryTheirEncoding) {
    struct Case {
        int host;
        const char* encoding;
        int windowBits;
    };
    // HTTP's "deflate" means a zlib wrapper, hence 15 and not the negative value zlib uses for raw
    // data.
    for (const Case& c : {Case{kGzip, "gzip", 16 + 15}, Case{kDeflate, "deflate", 15}}) {
        SCOPED_TRACE(c.encoding);
        const RawReply reply = simGet(ip(c.host), "/recycle");
        EXPECT_EQ(reply.header("Content-Encoding"), c.encoding);
        EXPECT_EQ(inflateBody(reply.body, c.windowBits), "{\"code\":0,\"message\":\"ok\"}");
        // The wrong decoder must fail, so the two are really different formats.
        EXPECT_EQ(inflateBody(reply.body, c.windowBits == 15 ? 16 + 15 : 15), "");
    }
}

TEST_F(SimFaults, TruncatedBodyEndsEarlyWithACleanClose) {
    const RawReply reply = simPost(ip(kTruncated), "/deviceinfo", "");
    // The length must be there before it is dereferenced. As it announces more than is sent, the
    // reader goes on until it sees the close.
    ASSERT_TRUE(reply.contentLength.has_value());
    EXPECT_TRUE(reply.closedByPeer);
    EXPECT_FALSE(reply.reset);
    EXPECT_LT(reply.body.size(), *reply.contentLength);
    EXPECT_GT(reply.body.size(), 0u);
}

TEST_F(SimFaults, ResetCutsTheConnectionMidBody) {
    const RawReply reply = simGet(ip(kReset), "/snapshot?ext=jpg");
    EXPECT_TRUE(reply.reset);
    EXPECT_FALSE(reply.closedByPeer);
    // The head is not required to have arrived before the reset. If it did, the body must be
    // short.
    if (reply.contentLength) {
        EXPECT_LT(reply.body.size(), *reply.contentLength);
    }
}

TEST_F(SimFaults, EndlessBodyKeepsComing) {
    RawOptions options;
    // Without a Content-Length the reader would go on until the time-out, so 2 MiB ends it early.
    // The head counts towards that limit, and the lower bound of 1 MiB below leaves room for it.
    options.maxBytes = 2u << 20;
    const RawReply reply = simGet(ip(kEndless), "/recycle", options);
    EXPECT_TRUE(reply.gotHead);
    EXPECT_FALSE(reply.contentLength.has_value());
    EXPECT_GE(reply.body.size(), 1u << 20);
    EXPECT_FALSE(reply.closedByPeer);
}

TEST_F(SimFaults, HugeBodyIsPaddedJsonThatStillHoldsTheMessage) {
    const RawReply reply = simGet(ip(kHuge), "/recycle");
    ASSERT_TRUE(reply.contentLength.has_value());
    EXPECT_GE(*reply.contentLength, 2000000u);
    // Fatal, since parsing a body that was cut short would just hide the real cause.
    ASSERT_EQ(reply.body.size(), *reply.contentLength);
    const json doc = json::parse(reply.body, nullptr, false);
    ASSERT_FALSE(doc.is_discarded());
    EXPECT_EQ(doc["message"], "ok");
    // The number in the fault is the size of the padding alone, so the whole body is somewhat
    // longer.
    EXPECT_EQ(doc["pad"].get<std::string>().size(), 2000000u);
}

TEST_F(SimFaults, ReportedAddressCanDifferFromTheOwnOne) {
    const std::string foreign = info(kWrongIp)["data"]["wifi_ip"];
    EXPECT_NE(foreign, ip(kWrongIp));
    // rfind with position 0 tests for a prefix. The plain "wrongip" picks its own address, so the
    // test asks just for another one in 127.x.x.x, while the next two phones have theirs given.
    EXPECT_EQ(foreign.rfind("127.", 0), 0u) << foreign;
    EXPECT_EQ(info(kWrongIpGiven)["data"]["wifi_ip"], "127.0.0.99");
    EXPECT_EQ(info(kFleetFile)["data"]["wifi_ip"], "127.0.0.200");
    EXPECT_EQ(info(kFleetFile)["data"]["devname"], "Fleet 27");
}

// Code that looks for "message":" without a blank misses the first form. Code that cuts at the
// next quote gets the second one wrong, ending after the backslash in ok \"done\".
TEST_F(SimFaults, MessageFormsThatDefeatACutAtTheExactMarker) {
    EXPECT_NE(simGet(ip(kBlank), "/recycle").body.find("\"message\": \"ok\""), std::string::npos);
    EXPECT_NE(simGet(ip(kQuote), "/recycle").body.find("\"message\":\"ok \\\"done\\\"\""),
              std::string::npos);
    // Still JSON in both cases.
    EXPECT_EQ(json::parse(simGet(ip(kQuote), "/recycle").body)["message"], "ok \"done\"");
}

TEST_F(SimFaults, NotImageSnapshotAndOtherRequestsUntouched) {
    const RawReply snap = simGet(ip(kNotImage), "/snapshot?ext=jpg");
    EXPECT_EQ(snap.status, 200);
    ASSERT_GE(snap.body.size(), 2u);
    // ff d8 are the bytes that open every JPEG. The explicit length compares exactly two bytes.
    EXPECT_NE(snap.body.substr(0, 2), std::string("\xff\xd8", 2));
    EXPECT_EQ(info(kNotImage)["data"]["wifi_ip"], ip(kNotImage));
}

TEST_F(SimFaults, FaultWithAPathOnlyHitsThatRequest) {
    // /deviceinfo is named in neither fault of this phone, so it must answer as usual.
    EXPECT_EQ(info(kScoped)["message"], "ok");
    const RawReply recycle = simGet(ip(kScoped), "/recycle");
    ASSERT_TRUE(recycle.contentLength.has_value());
    EXPECT_LT(recycle.body.size(), *recycle.contentLength);
    // The blank after the colon is the mark of the second fault, which shows that each path gets
    // its own.
    EXPECT_NE(simPost(ip(kScoped), "/spawn", "x").body.find("\"message\": \"ok\""),
              std::string::npos);
    EXPECT_EQ(simGet(ip(kFleetFile), "/lock_screen").status, 400);
    EXPECT_EQ(simGet(ip(kFleetFile), "/unlock_screen").status, 200);
}

}  // namespace
}  // namespace vondrel::test
