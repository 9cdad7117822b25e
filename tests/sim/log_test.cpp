// The request log: what tests of the control centre read to see what went out on the wire.
#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <nlohmann/json.hpp>

#include "RawHttp.h"
#include "SimProcess.h"

namespace vondrel::test {
namespace {

using nlohmann::json;

TEST(SimLog, LineKeepsHeadersAsReceivedAndTheBody) {
    SimProcess sim(1, {"--log-body-limit", "8"});
    ASSERT_TRUE(sim.running()) << sim.error();
    const std::string body = "0123456789abcdef";
    const std::string request =
        "POST /spawn HTTP/1.1\r\n"
        "accept-Language: zh-cn\r\n"
        "X-Second: b\r\n"
        "Host: " +
        sim.ip() +
        ":46952\r\n"
        "X-Second: again\r\n"
        "Content-Length: 16\r\n"
        "Connection: close\r\n\r\n" +
        body;
    ASSERT_EQ(rawExchange(sim.ip(), 46952, request).status, 200);

    const auto lines = sim.waitForLogLines(1);
    ASSERT_EQ(lines.size(), 1u);
    const json& line = lines[0];
    EXPECT_EQ(line["ip"], sim.ip());
    EXPECT_EQ(line["port"], 46952);
    EXPECT_EQ(line["method"], "POST");
    EXPECT_EQ(line["target"], "/spawn");
    EXPECT_EQ(line["version"], "HTTP/1.1");
    const json expected = json::array({{"accept-Language", "zh-cn"},
                                       {"X-Second", "b"},
                                       {"Host", sim.ip() + ":46952"},
                                       {"X-Second", "again"},
                                       {"Content-Length", "16"},
                                       {"Connection", "close"}});
    EXPECT_EQ(line["headers"], expected);
    EXPECT_EQ(line["bodyLength"], 16);
    EXPECT_EQ(SimProcess::logBody(line), "01234567");  // cut at the limit
    EXPECT_TRUE(line["bodyCut"].get<bool>());
    EXPECT_EQ(line["inFlight"], 1);
    EXPECT_TRUE(line["timeMs"].is_number_integer());
    EXPECT_TRUE(line["connection"].is_number_integer());
}

TEST(SimLog, CountsRequestsInFlightPerPhone) {
    // Each answer waits 5 s, so that all three requests are in flight together however late
    // a loaded machine starts the last of them.
    SimProcess sim(2, {"--fault", "10=slow:5000"});
    ASSERT_TRUE(sim.running()) << sim.error();
    std::vector<std::future<RawReply>> calls;
    for (int i = 0; i < 3; ++i) {
        calls.push_back(
            std::async(std::launch::async, [&] { return simGet(sim.ip(0), "/recycle"); }));
    }
    // The other phone has its own count.
    sim.waitForLogLines(3);
    simGet(sim.ip(1), "/recycle");
    for (auto& c : calls) {
        EXPECT_EQ(c.get().status, 200);
    }
    simGet(sim.ip(0), "/recycle");  // after all three have been answered

    const auto lines = sim.waitForLogLines(5);
    ASSERT_EQ(lines.size(), 5u);
    std::vector<int> slowPhone;
    for (const json& line : lines) {
        if (line["ip"] == sim.ip(0)) {
            slowPhone.push_back(line["inFlight"]);
        } else {
            EXPECT_EQ(line["inFlight"], 1);
        }
    }
    // Lines of parallel requests may be written in either order; the counts may not differ.
    ASSERT_EQ(slowPhone.size(), 4u);
    std::sort(slowPhone.begin(), slowPhone.begin() + 3);
    EXPECT_EQ(slowPhone, (std::vector<int>{1, 2, 3, 1}));
}

TEST(SimLog, KeepAliveRequestsShareAConnectionNumber) {
    SimProcess sim(1, {});
    ASSERT_TRUE(sim.running()) << sim.error();
    const std::string host = "Host: " + sim.ip() + "\r\n";
    const std::string two = "GET /lock_screen HTTP/1.1\r\n" + host + "\r\n" +
                            "GET /unlock_screen HTTP/1.1\r\n" + host + "Connection: close\r\n\r\n";
    RawOptions options;
    options.maxBytes = 1 << 20;
    rawExchange(sim.ip(), 46952, two, options);
    const auto lines = sim.waitForLogLines(2);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0]["target"], "/lock_screen");
    EXPECT_EQ(lines[1]["target"], "/unlock_screen");
    EXPECT_EQ(lines[0]["connection"], lines[1]["connection"]);
}

}  // namespace
}  // namespace vondrel::test
