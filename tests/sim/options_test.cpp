// Command line and fleet file, and the process around them: refusals, ready line, clean exit.
#include <gtest/gtest.h>
#include <signal.h>

#include "RawHttp.h"
#include "SimProcess.h"
#include "sim/SimOptions.h"

namespace vondrel::test {
namespace {

using sim::parseCommandLine;

// The range is inclusive: 250 + 5 - 1 = 254 is the last octet. The default name ends in that
// octet, not in the position within the fleet.
TEST(SimOptions, BuildsTheFleetFromSubnetFirstAndCount) {
    const auto parsed = parseCommandLine({"--subnet", "127.5.6", "--first", "250", "--count", "5"});
    ASSERT_TRUE(parsed.ok) << parsed.error;
    ASSERT_EQ(parsed.config.phones.size(), 5u);
    EXPECT_EQ(parsed.config.phones.front().ip, "127.5.6.250");
    EXPECT_EQ(parsed.config.phones.back().ip, "127.5.6.254");
    EXPECT_EQ(parsed.config.phones.back().name, "模拟设备254");
}

// The frame size and quality in one option; without it, the frames stay what they were.
TEST(SimOptions, FrameOptionSetsSizeAndQuality) {
    const auto plain = parseCommandLine({});
    ASSERT_TRUE(plain.ok) << plain.error;
    EXPECT_EQ(plain.config.width, 750);
    EXPECT_EQ(plain.config.height, 1334);
    EXPECT_EQ(plain.config.quality, 80);
    const auto framed = parseCommandLine({"--frame", "1170x2532:90"});
    ASSERT_TRUE(framed.ok) << framed.error;
    EXPECT_EQ(framed.config.width, 1170);
    EXPECT_EQ(framed.config.height, 2532);
    EXPECT_EQ(framed.config.quality, 90);
}

TEST(SimOptions, RefusesWhatCouldLeaveLoopbackOrMakesNoSense) {
    const std::vector<std::vector<std::string>> bad = {
        {"--subnet", "192.168.100"},
        {"--subnet", "10.0.0"},
        {"--subnet", "127.0"},
        {"--subnet", "127.0.0.1"},
        {"--first", "250", "--count", "6"},
        {"--count", "0"},
        {"--fault", "10=wrongip:192.168.100.5"},
        {"--fault", "10=nosuchfault"},
        {"--fault", "10=slow:soon"},
        {"--fault", "99=silent"},  // not in the fleet
        {"--fault", "10=truncated@recycle"},
        {"--fault", "10=redirect"},  // needs a target
        {"--fault", "10=redirect:192.168.100.5"},
        {"--fault", "10=redirect:10.0.0.1"},
        {"--fault", "10=trickle:0"},
        {"--fault", "10=trickle:fast"},
        {"--fault", "10=longname:big"},
        {"--fault", "10=padip:middle"},
        {"--frame", "1080x1920"},
        {"--frame", "1080:90"},
        {"--frame", "1080x1920:0"},
        {"--frame", "1080x1920:101"},
        {"--frame", "32x1920:90"},
        {"--frame", "1080x1920:90x"},
        {"--frame", "1080 x1920:90"},
        {"--bogus"},
    };
    for (const auto& args : bad) {
        SCOPED_TRACE(args.back());
        EXPECT_FALSE(parseCommandLine(args).ok);
    }
}

TEST(SimOptions, FaultSpecsTakeParametersPathsAndAll) {
    const auto parsed = parseCommandLine(
        {"--count", "3", "--fault", "all=gzip", "--fault", "127.0.0.11=slow:250@/spawn"});
    ASSERT_TRUE(parsed.ok) << parsed.error;
    const auto& phones = parsed.config.phones;
    EXPECT_NE(phones[0].fault(sim::FaultKind::Gzip, "/recycle"), nullptr);
    EXPECT_NE(phones[2].fault(sim::FaultKind::Gzip, "/recycle"), nullptr);
    const sim::FaultRule* slow = phones[1].fault(sim::FaultKind::Slow, "/spawn");
    ASSERT_NE(slow, nullptr);
    EXPECT_EQ(slow->param, "250");
    EXPECT_EQ(phones[1].fault(sim::FaultKind::Slow, "/recycle"), nullptr);
}

// A bare octet is completed with the fleet's own subnet, so 11 becomes 127.4.5.11. A full address
// is kept as given and may lie outside the fleet, as long as it is loopback.
TEST(SimOptions, RedirectTargetsResolveToFullLoopbackAddresses) {
    const auto parsed = parseCommandLine({"--subnet", "127.4.5", "--count", "2", "--fault",
                                          "10=redirect:11", "--fault", "11=redirect:127.9.9.9"});
    ASSERT_TRUE(parsed.ok) << parsed.error;
    const auto& phones = parsed.config.phones;
    const sim::FaultRule* byOctet = phones[0].fault(sim::FaultKind::Redirect, "/spawn");
    const sim::FaultRule* byAddress = phones[1].fault(sim::FaultKind::Redirect, "/spawn");
    ASSERT_NE(byOctet, nullptr);
    ASSERT_NE(byAddress, nullptr);
    EXPECT_EQ(byOctet->param, "127.4.5.11");
    EXPECT_EQ(byAddress->param, "127.9.9.9");
}

TEST(SimProcessRun, RefusesANonLoopbackSubnetWithoutBinding) {
    SimProcess sim(1, {"--subnet", "192.168.100"});
    EXPECT_FALSE(sim.running());
}

TEST(SimProcessRun, ExitsCleanlyOnBothStopSignals) {
    for (int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        // A new process for each signal, since the first one has ended by the time the second is
        // tried.
        SimProcess sim(2, {"--fault", "10=silent"});
        ASSERT_TRUE(sim.running()) << sim.error();
        // A held connection must not keep the process alive.
        std::thread held([&] { simGet(sim.ip(0), "/recycle", {std::chrono::seconds(5)}); });
        // Once the request is in the log its connection is surely open, so the stop below really
        // meets a held one.
        sim.waitForLogLines(1);
        EXPECT_EQ(sim.stop(signal), 0);
        // The thread uses sim by reference and must end before sim goes out of scope; destroying a
        // thread that was not joined would also terminate the test program.
        held.join();
    }
}

}  // namespace
}  // namespace vondrel::test
