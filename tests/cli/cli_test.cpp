#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>

#include "CliCommand.h"
#include "SimProcess.h"

namespace vondrel {
namespace {

struct ParseCase {
    std::vector<std::string> arguments;
    bool valid;
    CliCommand::Kind kind;
    int operationIndex;
    std::size_t addresses;
};

TEST(CliCommand, ParsesEachVerbAndRefusesIncompleteOnes) {
    const std::vector<ParseCase> cases = {
        {{"scan", "127.0.0"}, true, CliCommand::Kind::scan, -1, 0},
        {{"scan", "127.0"}, false, CliCommand::Kind::scan, -1, 0},
        {{"stop", "127.0.0.1", "127.0.0.2"}, true, CliCommand::Kind::stop, -1, 2},
        {{"stop"}, false, CliCommand::Kind::stop, -1, 0},
        {{"run", "a.lua", "127.0.0.1"}, true, CliCommand::Kind::run, -1, 1},
        {{"upload", "a.lua"}, false, CliCommand::Kind::upload, -1, 0},
        {{"reboot-agent", "127.0.0.1"}, true, CliCommand::Kind::operation, 0, 1},
        {{"reboot", "127.0.0.1"}, true, CliCommand::Kind::operation, 1, 1},
        {{"prefs", "127.0.0.1"}, true, CliCommand::Kind::operation, 6, 1},
        {{"brightness", "7", "127.0.0.1"}, true, CliCommand::Kind::operation, 5, 1},
        {{"brightness", "11", "127.0.0.1"}, false, CliCommand::Kind::operation, 5, 0},
        {{"brightness", "x", "127.0.0.1"}, false, CliCommand::Kind::operation, 5, 0},
        {{"format", "127.0.0.1"}, false, CliCommand::Kind::scan, -1, 0},
        {{}, false, CliCommand::Kind::scan, -1, 0},
    };
    for (const ParseCase& c : cases) {
        std::string error;
        const auto command = parseCliCommand(c.arguments, error);
        ASSERT_EQ(command.has_value(), c.valid) << testing::PrintToString(c.arguments);
        if (!command) {
            EXPECT_FALSE(error.empty());
            continue;
        }
        EXPECT_EQ(command->kind, c.kind);
        EXPECT_EQ(command->operationIndex, c.operationIndex);
        EXPECT_EQ(command->addresses.size(), c.addresses);
    }
}

std::string runCli(const std::string& arguments, int* status) {
    const std::string commandLine = std::string(VONDREL_CLI_BINARY) + " " + arguments;
    FILE* pipe = popen(commandLine.c_str(), "r");
    std::string output;
    std::array<char, 4096> buffer{};
    while (pipe != nullptr) {
        const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe);
        if (n == 0)
            break;
        output.append(buffer.data(), n);
    }
    const int raw = pipe != nullptr ? pclose(pipe) : -1;
    *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return output;
}

TEST(CliAgainstFleet, ScansTheSubnetAndCommandsTheListedPhones) {
    test::SimProcess sim(3, {});
    ASSERT_TRUE(sim.running()) << sim.error();

    int status = -1;
    const std::string listing = runCli("scan " + sim.subnet(), &status);
    EXPECT_EQ(status, 0);
    for (int i = 0; i < 3; ++i) {
        EXPECT_NE(listing.find(sim.ip(i) + "\t"), std::string::npos) << listing;
    }
    EXPECT_NE(listing.find("未运行脚本"), std::string::npos) << listing;

    const std::string locked = runCli("lock " + sim.ip(1), &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(locked, sim.ip(1) + "\tok\n");
    bool sawLock = false;
    for (const auto& line : sim.logLines()) {
        if (line.value("target", "") == "/lock_screen") {
            EXPECT_EQ(line.value("ip", ""), sim.ip(1));
            sawLock = true;
        }
    }
    EXPECT_TRUE(sawLock);

    runCli("run /nonexistent/script.lua " + sim.ip(0), &status);
    EXPECT_EQ(status, 0) << "a file that cannot be read is sent as an empty script";
}

}  // namespace
}  // namespace vondrel
