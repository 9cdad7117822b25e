#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "CaptureServer.h"
#include "ChildProcess.h"
#include "CliCommand.h"
#include "Outcome.h"
#include "PhoneResult.h"
#include "ShellOutput.h"
#include "SimProcess.h"
#include "control/TargetList.h"

namespace vondrel {
namespace {

// ---- Arguments -------------------------------------------------------------------------------

struct ParseCase {
    std::vector<std::string> arguments;
    bool valid;
    CliCommand::Kind kind = CliCommand::Kind::scan;
    CommandVerb verb = CommandVerb::stop;
    // Counts address words as given: `-` counts as one, while `--subnet` and `--targets` add none
    // here.
    std::size_t addresses = 0;
    OutputFormat format = OutputFormat::tsv;
};

TEST(CliCommand, ParsesEachVerbAndRefusesIncompleteOnes) {
    using K = CliCommand::Kind;
    using V = CommandVerb;
    const std::vector<ParseCase> cases = {
        {{"scan", "127.0.0"}, true, K::scan},
        {{"scan", "127.0"}, false},
        {{"scan", "127.0.300"}, false},
        {{"scan", "127.0.x"}, false},
        {{"stop", "127.0.0.1", "127.0.0.2"}, true, K::command, V::stop, 2},
        {{"stop", "-"}, true, K::command, V::stop, 1},
        {{"stop"}, false},
        {{"run", "a.lua", "127.0.0.1"}, true, K::command, V::run, 1},
        {{"upload", "a.lua"}, false},
        {{"reboot-agent", "127.0.0.1"}, true, K::command, V::rebootAgent, 1},
        {{"reboot", "127.0.0.1"}, true, K::command, V::reboot, 1},
        {{"respring", "127.0.0.1"}, true, K::command, V::respring, 1},
        {{"lock", "127.0.0.1"}, true, K::command, V::lockScreen, 1},
        {{"unlock", "127.0.0.1"}, true, K::command, V::unlockScreen, 1},
        {{"brightness", "7", "127.0.0.1"}, true, K::command, V::setBrightness, 1},
        {{"prefs", "127.0.0.1"}, true, K::command, V::setPreferences, 1},
        {{"brightness", "11", "127.0.0.1"}, false},
        {{"brightness", "0", "127.0.0.1"}, false},
        {{"brightness", "x", "127.0.0.1"}, false},
        {{"snapshot", "shots", "127.0.0.1"}, true, K::command, V::snapshot, 1},
        {{"stop", "--subnet", "127.0.0"}, true, K::command, V::stop, 0},
        {{"stop", "--subnet", "127.0"}, false},
        {{"--format", "json", "lock", "127.0.0.1"},
         true,
         K::command,
         V::lockScreen,
         1,
         OutputFormat::json},
        {{"lock", "127.0.0.1", "--format", "csv"},
         true,
         K::command,
         V::lockScreen,
         1,
         OutputFormat::csv},
        {{"-f", "xml", "lock", "127.0.0.1"}, false},
        {{"format", "127.0.0.1"}, false},
        {{}, false},
        // Options stand before or after the command alike.
        {{"--format", "json", "--subnet", "127.0.9", "stop"},
         true,
         K::command,
         V::stop,
         0,
         OutputFormat::json},
        {{"stop", "--format", "json", "--subnet", "127.0.9"},
         true,
         K::command,
         V::stop,
         0,
         OutputFormat::json},
        {{"--subnet", "127.0.9", "--subnet", "127.0.10", "lock"},
         true,
         K::command,
         V::lockScreen,
         0},
        {{"scan", "127.0.1", "127.0.2"}, true, K::scan},
        {{"--targets", "hosts.txt", "stop"}, true, K::command, V::stop, 0},
        {{"--parallel", "255", "--pace", "0", "stop", "-"}, true, K::command, V::stop, 1},
        {{"--parallel", "0", "stop", "-"}, false},
        {{"--parallel", "256", "stop", "-"}, false},
        {{"--pace", "-1", "stop", "-"}, false},
        {{"--timeout", "0", "stop", "-"}, false},
        {{"--deadline", "x", "stop", "-"}, false},
        {{"--max-failed", "12", "stop", "-"}, true, K::command, V::stop, 1},
        {{"--max-failed", "5%", "stop", "-"}, true, K::command, V::stop, 1},
        {{"--max-failed", "x", "stop", "-"}, false},
        {{"--max-failed", "101%", "stop", "-"}, false},
        {{"--max-failed", "-1", "stop", "-"}, false},
        {{"--dry-run", "--summary", "--allow-empty", "stop", "-"}, true, K::command, V::stop, 1},
        // A scan reads no list and holds nothing back: either option would be ignored.
        {{"scan", "127.0.0", "--targets", "hosts.txt"}, false},
        {{"--dry-run", "scan", "127.0.0"}, false},
        {{"scan"}, false},
        {{"run", "--", "a.lua", "127.0.0.1"}, true, K::command, V::run, 1},
        {{"scan", "--", "127.0.1"}, true, K::scan},
        // After "--" nothing is an option, however it looks.
        {{"stop", "127.0.0.1", "--", "--format", "json"}, true, K::command, V::stop, 3},
        {{"--", "stop", "127.0.0.1"}, false},
        {{"watch", "127.0.0.1", "--interval", "5", "--still-after", "60"},
         true,
         K::watch,
         V::stop,
         1},
        {{"watch", "--subnet", "127.0.0", "--listen", "9464"}, true, K::watch, V::stop, 0},
        {{"--expect", "rack.txt", "watch"}, true, K::watch, V::stop, 0},
        {{"watch"}, false},
        {{"watch", "127.0.0.1", "--interval", "0"}, false},
        {{"watch", "--dry-run", "127.0.0.1"}, false},
        {{"watch", "127.0.0.1", "--listen", "host:9464"}, false},
        {{"watch", "127.0.0.1", "--listen", "70000"}, false},
        {{"--expect", "rack.txt", "stop", "-"}, true, K::command, V::stop, 1},
        {{"--expect", "rack.txt", "scan", "127.0.0"}, true, K::scan},
    };
    for (const ParseCase& c : cases) {
        const CliParse parsed = parseCliCommand(c.arguments);
        ASSERT_EQ(parsed.command.has_value(), c.valid) << testing::PrintToString(c.arguments);
        if (!parsed.command) {
            EXPECT_FALSE(parsed.error.empty()) << testing::PrintToString(c.arguments);
            EXPECT_EQ(parsed.error.find('\n'), std::string::npos) << parsed.error;
            continue;
        }
        EXPECT_EQ(parsed.command->kind, c.kind) << testing::PrintToString(c.arguments);
        if (c.kind == K::command) {
            EXPECT_EQ(verbWord(parsed.command->verb), verbWord(c.verb));
        }
        EXPECT_EQ(parsed.command->addresses.size(), c.addresses);
        EXPECT_EQ(parsed.command->format, c.format);
    }
    const CliParse brightness = parseCliCommand({"brightness", "7", "127.0.0.1"});
    EXPECT_EQ(brightness.command->brightnessPosition, 7);
    const CliParse options =
        parseCliCommand({"--timeout", "2.5", "stop", "--deadline", "60", "--parallel", "7", "-",
                         "--pace", "0", "--max-failed", "5%", "--dry-run", "--summary"});
    ASSERT_TRUE(options.command) << options.error;
    EXPECT_EQ(options.command->timeoutMs, 2500);
    EXPECT_EQ(options.command->deadlineMs, 60000);
    EXPECT_EQ(options.command->parallel, 7);
    EXPECT_EQ(options.command->paceMs, 0);
    EXPECT_EQ(options.command->maxFailed.percent, 5.0);
    EXPECT_TRUE(options.command->dryRun && options.command->summary);
    EXPECT_FALSE(options.command->allowEmpty);
    const CliParse watch =
        parseCliCommand({"watch", "-", "--interval", "2.5", "--still-after", "90", "--listen",
                         "127.0.0.1:9464", "--expect", "a.txt", "--expect", "b.txt"});
    ASSERT_TRUE(watch.command) << watch.error;
    EXPECT_EQ(watch.command->intervalMs, 2500);
    EXPECT_EQ(watch.command->stillAfterMs, 90000);
    EXPECT_EQ(watch.command->listen, "127.0.0.1:9464");
    EXPECT_EQ(watch.command->expectFiles, (std::vector<std::string>{"a.txt", "b.txt"}));
    const CliParse watchDefaults = parseCliCommand({"watch", "127.0.0.1"});
    EXPECT_EQ(watchDefaults.command->intervalMs, 30000);
    EXPECT_EQ(watchDefaults.command->stillAfterMs, 300000);
    EXPECT_EQ(watchDefaults.command->listen, "");
    const CliParse defaults = parseCliCommand({"stop", "-"});
    EXPECT_EQ(defaults.command->paceMs, 10);
    EXPECT_FALSE(defaults.command->parallel);
    EXPECT_EQ(defaults.command->timeoutMs, 0);
    const CliParse scans = parseCliCommand({"scan", "127.0.1", "127.0.2"});
    EXPECT_EQ(scans.command->subnets,
              (std::vector<std::vector<std::string>>{{"127", "0", "1"}, {"127", "0", "2"}}));
    const CliParse subnet = parseCliCommand({"stop", "--subnet", "127.0.5"});
    EXPECT_EQ(subnet.command->subnets, (std::vector<std::vector<std::string>>{{"127", "0", "5"}}));
}

// Help and version come back with neither a command nor an error, so a caller must look at `text`
// before it treats a missing command as bad usage.
TEST(CliCommand, HelpAndVersionAreTextsNotCommands) {
    const CliParse help = parseCliCommand({"--help"});
    EXPECT_FALSE(help.command);
    EXPECT_TRUE(help.error.empty());
    // A sample of verbs, options, outcome words and exit statuses: whoever renames one of these
    // has to keep the help in step.
    for (const char* word : {"scan", "snapshot", "--format", "--subnet", "bad-address", "130",
                             "--max-failed", "--allow-empty", "--dry-run", "stopped", "143"})
        EXPECT_NE(help.text.find(word), std::string::npos) << word;

    const CliParse version = parseCliCommand({"--version"});
    EXPECT_FALSE(version.command);
    EXPECT_EQ(version.text, std::string("vondrel-cli ") + VONDREL_VERSION + "\n");
}

// The budget is the number or share of failed targets that a run may have and still succeed.
// Reaching it is allowed; going past it is not.
TEST(CliCommand, TheFailureBudgetDecidesWhenARunHasFailed) {
    struct Case {
        const char* budget;
        std::size_t failed, targets;
        bool exceeded;
    };
    // 10% of 254 is 25.4, so 25 failures pass and 26 do not. 50% of 2 is exactly 1, and one
    // failure still passes. With 0% a single failure is already too many, just as with a plain 0.
    const std::vector<Case> cases = {
        {"0", 0, 254, false}, {"0", 1, 254, true},     {"3", 3, 254, false},
        {"3", 4, 254, true},  {"10%", 25, 254, false}, {"10%", 26, 254, true},
        {"0%", 1, 2, true},   {"100%", 2, 2, false},   {"50%", 1, 2, false},
    };
    for (const Case& c : cases) {
        const auto budget = parseFailureBudget(c.budget);
        ASSERT_TRUE(budget) << c.budget;
        EXPECT_EQ(budget->exceededBy(c.failed, c.targets), c.exceeded)
            << c.budget << " " << c.failed << "/" << c.targets;
    }
}

// ---- Targets ---------------------------------------------------------------------------------

TEST(CliTargets, EachLineGivesItsFirstField) {
    struct Case {
        const char* input;
        std::vector<std::string> targets;
    };
    // The first field may end at a tab, a comma or a blank, and blanks before it are skipped. That
    // lets the tool read its own tsv, csv and json as well as a hand-written host list. The csv
    // header and a line that begins with a tab before a name give no target.
    const std::vector<Case> cases = {
        {"127.0.0.1\n127.0.0.2\n", {"127.0.0.1", "127.0.0.2"}},
        {"127.0.0.1\t模拟设备1\t未运行脚本\tok\n", {"127.0.0.1"}},  // scan's own tsv
        {"  127.0.0.3  trailing words\r\n\n   \n", {"127.0.0.3"}},
        {"address,outcome,message,elapsed_ms\n127.0.0.4,ok,ok,3\n", {"127.0.0.4"}},  // csv
        {"{\"address\":\"127.0.0.5\",\"outcome\":\"ok\"}\n", {"127.0.0.5"}},         // json
        {"\tname without an address\n", {}},
        {"127.0.0.6", {"127.0.0.6"}},  // no final newline
        {"# rack 4\n  # spare\n127.0.0.7 # the door\n#127.0.0.8\n", {"127.0.0.7"}},
        {"127.0.0.9,rack 1\n127.0.0.10 spare\n", {"127.0.0.9", "127.0.0.10"}},
    };
    for (const Case& c : cases) {
        std::istringstream in(c.input);
        std::vector<std::string> rejected;
        TargetCollector targets([&](const std::string& t) { rejected.push_back(t); });
        targets.addStream(in);
        EXPECT_EQ(targets.addresses(), c.targets) << c.input;
        // Blank lines, comments and the csv header have to be passed over silently. Were they
        // reported as rejected, piping the tool's own csv back in would count a failed target.
        EXPECT_TRUE(rejected.empty()) << c.input << testing::PrintToString(rejected);
    }
}

TEST(CliTargets, AnOverlongLineGivesTheTargetThatEndsWithinItsKeptPart) {
    // The tool's own lines carry a phone's message uncut, and json escapes a control byte as
    // six: a line may run far past the limit after its target.
    const std::string longText(3 * kTargetLineLimit, 'm');
    const std::string escaped = nlohmann::json(std::string(kTargetLineLimit, '\x01')).dump();
    struct Case {
        std::string line;
        std::vector<std::string> targets;
        std::vector<std::string> rejected;
    };
    // What counts is whether the target is complete within the kept part, not how long the line
    // is. In the fourth case the nested `address` with the value `x` has to be passed over for the
    // one at the top level. In the last, the address follows the long message and lies past the
    // cut, so the line is rejected by its beginning.
    const std::vector<Case> cases = {
        {"127.0.0.1\t" + longText + "\tok\t", {"127.0.0.1"}, {}},         // tsv
        {"127.0.0.2,ok,\"" + longText + "\",3,200,", {"127.0.0.2"}, {}},  // csv
        {"{\"address\":\"127.0.0.3\",\"message\":" + escaped + ",\"outcome\":\"ok\"}",
         {"127.0.0.3"},
         {}},
        {"  {\"outcome\":{\"address\":\"x\"},\"address\":\"127.0.0.4\",\"m\":\"" + longText + "\"}",
         {"127.0.0.4"},
         {}},
        {"127.0.0.5" + std::string(kTargetLineLimit, ' ') + "x", {"127.0.0.5"}, {}},
        {"# " + longText, {}, {}},
        {"nothost\t" + longText, {}, {"nothost"}},
        // The target runs past the kept part: the line is known by its first bytes.
        {std::string(kTargetLineLimit, ' ') + "127.0.0.6",
         {},
         {std::string(kTargetShownBytes, ' ')}},
        {"{\"message\":\"" + longText + "\",\"address\":\"127.0.0.7\"}",
         {},
         {("{\"message\":\"" + longText).substr(0, kTargetShownBytes)}},
    };
    for (const Case& c : cases) {
        // Guards the table itself: a line that fits the limit would pass through the ordinary path
        // and prove nothing here.
        ASSERT_GT(c.line.size(), kTargetLineLimit);
        std::istringstream in(c.line + "\n127.0.0.9\n");
        std::vector<std::string> rejected;
        TargetCollector targets([&](const std::string& t) { rejected.push_back(t); });
        targets.addStream(in);
        std::vector<std::string> expected = c.targets;
        expected.push_back("127.0.0.9");  // the rest of the line was skipped, and only it
        // The label is cut to 80 bytes, since a failing case would otherwise print several times
        // the line limit.
        EXPECT_EQ(targets.addresses(), expected) << c.line.substr(0, 80);
        EXPECT_EQ(rejected, c.rejected) << c.line.substr(0, 80);
    }
}

// Addresses from arguments and from a stream go into one list, in the order first seen, and a
// repeat from either source is dropped.
TEST(CliTargets, DashReadsStandardInputOnceAndRepeatsAreDropped) {
    std::istringstream in("127.0.0.2\n127.0.0.3\n127.0.0.1\n");
    // Nothing in this test should be rejected, so no callback is supplied.
    TargetCollector targets({});
    targets.addLine("127.0.0.1");
    targets.addStream(in);
    targets.addLine("127.0.0.9");
    targets.addLine("127.0.0.2");
    // One phone however its address is written: it goes out, and is shown, canonical.
    targets.addLine("127.0.0.01");
    // Leading zeros are decimal padding, not octal: `000` is 0 here, and the `010` in the next
    // line is 10, where an octal reading would give 8.
    targets.addLine(" 127.000.0.9\t");
    targets.addLine("0127.0.0.010");
    EXPECT_EQ(targets.addresses(), (std::vector<std::string>{"127.0.0.1", "127.0.0.2", "127.0.0.3",
                                                             "127.0.0.9", "127.0.0.10"}));
}

// Checks both what is reported for a bad line and when: the callback has to run while the input is
// still being read.
TEST(CliTargets, NonAddressesAreRejectedAtOnceAndOverlongLinesByTheirFirstBytes) {
    // Begins like an address but is longer than the limit, so its last octet runs past the kept
    // part and the line must not be taken for a shortened address.
    const std::string overlong = "127.0.0." + std::string(kTargetLineLimit, '1');
    // The last line has no line end and is three times the limit, so the end of input has to close
    // an overlong line too.
    std::istringstream in("localhost\n999.0.0.1\n127.0.0.1\n" + overlong + "\n127.0.0.2\n" +
                          std::string(3 * kTargetLineLimit, 'z'));
    std::vector<std::string> rejected;
    // 99 cannot occur as a count here, so the check below also fails if the callback never sees
    // 999.0.0.1.
    std::size_t addressesWhenRejected = 99;
    // The callback needs the collector, which does not exist until the callback has been passed to
    // it. The pointer is therefore filled in afterwards, and this must happen before `addStream`,
    // or the callback would dereference null.
    TargetCollector* self = nullptr;
    TargetCollector targets([&](const std::string& t) {
        rejected.push_back(t);
        if (t == "999.0.0.1")
            addressesWhenRejected = self->addresses().size();
    });
    self = &targets;
    targets.addStream(in);
    EXPECT_EQ(targets.addresses(), (std::vector<std::string>{"127.0.0.1", "127.0.0.2"}));
    ASSERT_EQ(rejected.size(), 4u) << testing::PrintToString(rejected);
    EXPECT_EQ(rejected[0], "localhost");
    EXPECT_EQ(addressesWhenRejected, 0u) << "reported as read, not after the list";
    EXPECT_EQ(rejected[2], overlong.substr(0, kTargetShownBytes));
    EXPECT_EQ(rejected[3], std::string(kTargetShownBytes, 'z'));
    EXPECT_EQ(targets.rejectedCount(), 4u);
}

// ---- Outcomes and formats --------------------------------------------------------------------

TEST(CliOutcome, EachReplyAndFailureEndsInOneOutcome) {
    using F = net::RequestFailure;
    struct Case {
        const char* body;
        F failure;
        // Empty where the failure alone does not settle an outcome, which is the case for a
        // stopped request in all three mappings.
        std::optional<Outcome> message, reboot, snapshot;
    };
    // The eight-byte PNG signature followed by plain text: the signature is enough for a snapshot
    // to count as an image. It contains no zero byte, so it survives the trip through `const
    // char*`.
    const std::string png = "\x89PNG\r\n\x1a\n rest";
    // The same reply is judged three ways. A message outcome needs a `message` key; the word as a
    // value, as in `{"text":"message"}`, does not do. A reboot is ok for any reply and also for a
    // timeout, an oversized reply or a connection that ends otherwise; refused, unreachable and
    // bad address remain failures. A snapshot needs the image, so even a friendly `ok` message is
    // empty for it.
    const std::vector<Case> cases = {
        {"{\"code\":0,\"message\":\"ok\"}", F::none, Outcome::ok, Outcome::ok, Outcome::empty},
        {"{\"message\": \"ok\"}", F::none, Outcome::ok, Outcome::ok, Outcome::empty},
        {"{\"code\":0}", F::none, Outcome::empty, Outcome::ok, Outcome::empty},
        {"{\"text\":\"message\"}", F::none, Outcome::empty, Outcome::ok, Outcome::empty},
        {"<html>Bad request</html>", F::none, Outcome::empty, Outcome::ok, Outcome::empty},
        {"", F::none, Outcome::empty, Outcome::ok, Outcome::empty},
        {png.c_str(), F::none, Outcome::empty, Outcome::ok, Outcome::ok},
        {"", F::refused, Outcome::refused, Outcome::refused, Outcome::refused},
        {"", F::unreachable, Outcome::unreachable, Outcome::unreachable, Outcome::unreachable},
        {"", F::timedOut, Outcome::timeout, Outcome::ok, Outcome::timeout},
        {"", F::tooLarge, Outcome::tooLarge, Outcome::ok, Outcome::tooLarge},
        {"", F::badAddress, Outcome::badAddress, Outcome::badAddress, Outcome::badAddress},
        {"", F::other, Outcome::empty, Outcome::ok, Outcome::empty},
        {"", F::stopped, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        DeviceReply reply{toBytes(c.body), c.failure};
        const std::string what =
            std::string(c.body) + " / " + std::string(net::failureWord(c.failure));
        EXPECT_EQ(messageOutcome(reply), c.message) << what;
        EXPECT_EQ(rebootOutcome(reply), c.reboot) << what;
        EXPECT_EQ(snapshotOutcome(reply), c.snapshot) << what;
    }
    // These words are part of the output that scripts read, and the tests of the executable below
    // compare against them literally.
    const std::vector<std::pair<Outcome, const char*>> words = {
        {Outcome::ok, "ok"},
        {Outcome::empty, "empty"},
        {Outcome::refused, "refused"},
        {Outcome::unreachable, "unreachable"},
        {Outcome::timeout, "timeout"},
        {Outcome::tooLarge, "too-large"},
        {Outcome::badAddress, "bad-address"},
    };
    for (const auto& [outcome, word] : words)
        EXPECT_EQ(outcomeWord(outcome), word);
}

// Puts the same three results through each format and compares whole lines, so a moved, added or
// missing column shows at once.
TEST(CliFormat, EachFormatWritesOneLinePerPhone) {
    PhoneResult command;
    command.address = "127.0.0.7";
    command.outcome = Outcome::ok;
    // Holds the separators of all the formats at once: a comma and quotes for csv, a tab and a
    // line end for tsv and json.
    command.message = "done,\t\"quoted\"\nnext";
    command.elapsedMs = 12;
    PhoneResult scan = command;
    scan.message = "ok";
    scan.name = "测试机7";
    scan.running = true;

    // A failure leaves `message` empty and carries its explanation in `reason`, together with the
    // status the phone answered with.
    PhoneResult failed;
    failed.address = "127.0.0.8";
    failed.outcome = Outcome::empty;
    failed.httpStatus = 400;
    failed.reason = "reply has no message";

    // In tsv the tab and the line end inside the message turn into spaces, since the format has no
    // quoting; the quotes stay as they are. The empty reason still leaves its tab, so the number
    // of columns does not depend on the outcome.
    EXPECT_EQ(formatResult(command, OutputFormat::tsv, false),
              "127.0.0.7\tdone, \"quoted\" next\tok\t\n");
    EXPECT_EQ(formatResult(scan, OutputFormat::tsv, true),
              "127.0.0.7\t测试机7\t正在运行脚本\tok\t\n");
    EXPECT_EQ(formatResult(failed, OutputFormat::tsv, false),
              "127.0.0.8\t\tempty\treply has no message\n");
    // The absence of a header keeps tsv usable line by line in a pipe.
    EXPECT_EQ(formatHeader(OutputFormat::tsv, false), "");

    EXPECT_EQ(formatHeader(OutputFormat::csv, false),
              "address,outcome,message,elapsed_ms,http_status,reason\n");
    // In csv the message is kept exactly: the field is quoted, inner quotes are doubled and the
    // line end stays inside it. One record can therefore cover two physical lines, which matters
    // to anyone who splits csv output with `lines`.
    EXPECT_EQ(formatResult(command, OutputFormat::csv, false),
              "127.0.0.7,ok,\"done,\t\"\"quoted\"\"\nnext\",12,0,\n");
    EXPECT_EQ(formatResult(failed, OutputFormat::csv, false),
              "127.0.0.8,empty,,0,400,reply has no message\n");
    EXPECT_EQ(formatHeader(OutputFormat::csv, true),
              "address,outcome,message,elapsed_ms,http_status,reason,name,running\n");
    EXPECT_EQ(formatResult(scan, OutputFormat::csv, true), "127.0.0.7,ok,ok,12,0,,测试机7,true\n");

    // In json the line end of the message must come out escaped, so that the only raw one closes
    // the line. `jsonByAddress` relies on this when it splits the output.
    const std::string line = formatResult(command, OutputFormat::json, false);
    ASSERT_EQ(line.back(), '\n');
    EXPECT_EQ(line.find('\n'), line.size() - 1);
    const auto object = nlohmann::json::parse(line);
    EXPECT_EQ(object, (nlohmann::json{{"address", "127.0.0.7"},
                                      {"outcome", "ok"},
                                      {"message", command.message},
                                      {"elapsed_ms", 12},
                                      {"http_status", 0},
                                      {"reason", ""}}));
    const auto failedObject =
        nlohmann::json::parse(formatResult(failed, OutputFormat::json, false));
    EXPECT_EQ(failedObject["http_status"], 400);
    EXPECT_EQ(failedObject["reason"], "reply has no message");
    const auto scanObject = nlohmann::json::parse(formatResult(scan, OutputFormat::json, true));
    EXPECT_EQ(scanObject["name"], "测试机7");
    EXPECT_EQ(scanObject["running"], true);
    // The six common keys plus `name` and `running`, which belong to a scan alone.
    EXPECT_EQ(scanObject.size(), 8u);

    // A byte that is not UTF-8 must not cost the line.
    command.message = "bad \xff byte";
    // The json library's `dump` throws on invalid UTF-8 in its default mode, and its parser
    // refuses such bytes, so this holds only if the formatter deals with the byte itself.
    EXPECT_NO_THROW(nlohmann::json::parse(formatResult(command, OutputFormat::json, false)));
}

// ---- The executable against the simulated fleet ----------------------------------------------

struct CliRun {
    // The exit status, or -1 if the shell could not be started or did not end by exiting.
    int status = -1;
    std::string out;
    std::string err;
};

// Wraps text for the shell in single quotes, where nothing but the quote itself is special. A
// quote closes the string, adds an escaped quote and opens it again, so `it's` becomes
// `'it'\''s'`.
std::string quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

// Reads in binary so that bytes are compared untouched. A file that cannot be opened gives an
// empty string, not an error.
std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs the tool through the shell: `shellPrefix` goes before it (a pipe, `unshare`); `input` is
// its standard input unless the prefix pipes into it.
CliRun runCli(const std::vector<std::string>& arguments, const std::string& input = "",
              const std::string& shellPrefix = "") {
    const std::filesystem::path dir = std::filesystem::temp_directory_path();
    const std::string tag = std::to_string(getpid()) + "-" + std::to_string(std::rand());
    const std::filesystem::path in = dir / ("cli-in-" + tag);
    const std::filesystem::path err = dir / ("cli-err-" + tag);
    std::ofstream(in, std::ios::binary) << input;
    std::string line = shellPrefix + VONDREL_CLI_BINARY;
    for (const std::string& argument : arguments)
        line += " " + quoted(argument);
    const bool piped = shellPrefix.find('|') != std::string::npos;
    if (!piped)
        line += " <" + quoted(in.string());
    line += " 2>" + quoted(err.string());
    const test::ShellOutput shell = test::runShell(line);
    CliRun run;
    run.status = shell.status;
    run.out = shell.out;
    run.err = readFile(err);
    std::filesystem::remove(in);
    std::filesystem::remove(err);
    return run;
}

// A final line end adds no empty entry, so the size is the number of lines printed; `"a\nb\n"`
// gives two.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

// address -> the JSON object of its line; every line must be one object.
std::map<std::string, nlohmann::json> jsonByAddress(const std::string& text) {
    // A line that is not json makes the parser throw, which fails the calling test. A second line
    // for an address fails the expectation instead of silently replacing the first.
    std::map<std::string, nlohmann::json> out;
    for (const std::string& line : lines(text)) {
        const auto object = nlohmann::json::parse(line);
        EXPECT_TRUE(out.emplace(object.at("address").get<std::string>(), object).second)
            << "one line per phone: " << line;
    }
    return out;
}

TEST(CliAgainstFleet, EveryPhoneEndsInItsOwnOutcome) {
    // .10 ok, .11 garbage (no message), .12 refuse, .13 huge (over the cap).
    test::SimProcess sim(4,
                         {"--fault", "11=garbage", "--fault", "12=refuse", "--fault", "13=huge"});
    ASSERT_TRUE(sim.running()) << sim.error();

    const CliRun run = runCli({"--format", "json", "stop", sim.ip(0), sim.ip(1), sim.ip(2),
                               sim.ip(3), "999.0.0.1", "localhost"});
    EXPECT_EQ(run.status, 2) << run.err;
    const auto phones = jsonByAddress(run.out);
    const std::map<std::string, std::string> expected = {
        {sim.ip(0), "ok"},        {sim.ip(1), "empty"},         {sim.ip(2), "refused"},
        {sim.ip(3), "too-large"}, {"999.0.0.1", "bad-address"}, {"localhost", "bad-address"},
    };
    ASSERT_EQ(phones.size(), expected.size()) << run.out;
    for (const auto& [address, outcome] : expected) {
        ASSERT_TRUE(phones.count(address)) << address;
        EXPECT_EQ(phones.at(address)["outcome"], outcome) << address;
        EXPECT_TRUE(phones.at(address)["elapsed_ms"].is_number_integer());
    }
    EXPECT_EQ(phones.at(sim.ip(0))["message"], "ok");
    EXPECT_EQ(phones.at(sim.ip(1))["message"], "");
    // The reply over its cap was refused after its status line, which still counts.
    EXPECT_EQ(phones.at(sim.ip(3))["http_status"], 200);
    EXPECT_EQ(phones.at(sim.ip(3))["reason"], "reply over 1 MiB");
}

// No `--timeout` is given, so the tool's own limit has to end the wait, and the test takes as long
// as that limit.
TEST(CliAgainstFleet, ASilentPhoneTimesOut) {
    test::SimProcess sim(2, {"--fault", "11=silent"});
    ASSERT_TRUE(sim.running()) << sim.error();
    const CliRun run = runCli({"-f", "json", "unlock", sim.ip(0), sim.ip(1)});
    EXPECT_EQ(run.status, 2) << run.err;
    const auto phones = jsonByAddress(run.out);
    ASSERT_EQ(phones.size(), 2u) << run.out;
    EXPECT_EQ(phones.at(sim.ip(0))["outcome"], "ok");
    EXPECT_EQ(phones.at(sim.ip(1))["outcome"], "timeout");
}

TEST(CliAgainstCapture, HeaderFloodsAreTooLarge) {
    struct Row {
        const char* what;
        std::size_t lines;
        std::size_t valueBytes;
    };
    for (const Row& row : {Row{"a flood of header lines", 100000, 1},
                           Row{"one header line of a mebibyte", 1, 1024 * 1024}}) {
        auto phone = test::captureServersOnPorts({46952});
        phone[0]->setDefaultReply(
            test::headerFlood("{\"message\":\"ok\"}", row.lines, row.valueBytes));
        const std::string address = phone[0]->address();
        const CliRun run = runCli({"-f", "json", "stop", address});
        EXPECT_EQ(run.status, 2) << run.err;
        const auto phones = jsonByAddress(run.out);
        ASSERT_EQ(phones.count(address), 1u) << run.out;
        EXPECT_EQ(phones.at(address)["outcome"], "too-large") << row.what;
        // The cause is the header block, not the body; its status line had come.
        EXPECT_EQ(phones.at(address)["reason"], "reply header block too large") << row.what;
        EXPECT_EQ(phones.at(address)["http_status"], 200) << row.what;
        EXPECT_EQ(phone[0]->requests().size(), 1u) << row.what;
    }
}

TEST(CliAgainstCapture, AScriptIsNeverPostedToAnotherPortOfThePhone) {
    auto phone = test::captureServersOnPorts({46952, 58081});
    const std::string address = phone[0]->address();
    test::ScriptedReply aside;
    aside.status = 307;
    aside.reason = "Temporary Redirect";
    aside.headers = {{"Location", "http://" + address + ":58081/x"}};
    phone[0]->setDefaultReply(aside);
    const std::filesystem::path script =
        std::filesystem::temp_directory_path() / ("cli-script-" + std::to_string(getpid()));
    std::ofstream(script, std::ios::binary) << "print('secret')";
    const CliRun run = runCli({"-f", "json", "run", script.string(), address});
    std::filesystem::remove(script);
    EXPECT_EQ(run.status, 2) << run.err;
    const auto phones = jsonByAddress(run.out);
    ASSERT_EQ(phones.count(address), 1u) << run.out;
    EXPECT_EQ(phones.at(address)["outcome"], "empty");
    EXPECT_EQ(phones.at(address)["reason"],
              "redirect refused: it pointed to http://" + address + ":58081/x");
    EXPECT_EQ(phones.at(address)["http_status"], 307);
    ASSERT_EQ(phone[0]->requests().size(), 1u);
    EXPECT_EQ(phone[0]->requests()[0].body, "print('secret')");
    EXPECT_TRUE(phone[1]->requests().empty());
}

TEST(CliAgainstFleet, APhoneWithNoRouteIsUnreachable) {
    // A network namespace of its own has only a loopback that is down: no packet can go
    // anywhere, and every connect finds no route.
    if (std::system("unshare --net true >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "no network namespaces here";
    // The prefix has no pipe, so `runCli` still supplies standard input. `unshare` replaces itself
    // with the tool, which makes the status below the tool's own.
    const CliRun run = runCli({"-f", "json", "lock", "127.0.0.9"}, "", "unshare --net ");
    EXPECT_EQ(run.status, 2) << run.err;
    const auto phones = jsonByAddress(run.out);
    ASSERT_EQ(phones.size(), 1u) << run.out;
    EXPECT_EQ(phones.at("127.0.0.9")["outcome"], "unreachable");
}

TEST(CliAgainstFleet, ScansAndCommandsInEachFormat) {
    // Only .11 gets a name and a running script. The others keep the simulator's defaults, so the
    // expected lines also show that values are not mixed up between phones.
    test::SimProcess::Options options;
    options.count = 3;
    options.fleetJson = R"({"phones":[{"host":11,"name":"测试机11","running":true}]})";
    test::SimProcess sim(options);
    ASSERT_TRUE(sim.running()) << sim.error();

    const CliRun tsv = runCli({"scan", sim.subnet()});
    EXPECT_EQ(tsv.status, 0) << tsv.err;
    std::vector<std::string> listed = lines(tsv.out);
    // Phones are reported as they answer, in no fixed order, so the lines are sorted before they
    // are compared.
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, (std::vector<std::string>{sim.ip(0) + "\t模拟设备10\t未运行脚本\tok\t",
                                                sim.ip(1) + "\t测试机11\t正在运行脚本\tok\t",
                                                sim.ip(2) + "\t模拟设备12\t未运行脚本\tok\t"}));

    const CliRun json = runCli({"--format", "json", "scan", sim.subnet()});
    EXPECT_EQ(json.status, 0) << json.err;
    const auto scanned = jsonByAddress(json.out);
    ASSERT_EQ(scanned.size(), 3u);
    EXPECT_EQ(scanned.at(sim.ip(1))["name"], "测试机11");
    EXPECT_EQ(scanned.at(sim.ip(1))["running"], true);
    EXPECT_EQ(scanned.at(sim.ip(0))["running"], false);
    EXPECT_EQ(scanned.at(sim.ip(0))["outcome"], "ok");

    const CliRun csv = runCli({"--format", "csv", "lock", sim.ip(0), sim.ip(1)});
    EXPECT_EQ(csv.status, 0) << csv.err;
    std::vector<std::string> rows = lines(csv.out);
    ASSERT_EQ(rows.size(), 3u) << csv.out;
    EXPECT_EQ(rows[0], "address,outcome,message,elapsed_ms,http_status,reason");
    // Sorting starts behind the header, which was checked first and has to stay at the top.
    std::sort(rows.begin() + 1, rows.end());
    // Compares the beginning of the row, because the elapsed time that follows differs from run to
    // run.
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(rows[1 + i].rfind(sim.ip(i) + ",ok,ok,", 0), 0u) << rows[1 + i];

    const CliRun locked = runCli({"lock", sim.ip(1)});
    EXPECT_EQ(locked.status, 0);
    EXPECT_EQ(locked.out, sim.ip(1) + "\tok\tok\t\n");
    // Counts what the phones actually received, which shows that the lines printed match commands
    // sent. `value` with a default tolerates log lines without these keys.
    std::map<std::string, int> locks;
    for (const auto& line : sim.logLines()) {
        if (line.value("target", "") == "/lock_screen")
            ++locks[line.value("ip", "")];
    }
    EXPECT_EQ(locks, (std::map<std::string, int>{{sim.ip(0), 1}, {sim.ip(1), 2}}))
        << "the csv run locks both, the tsv run .11 alone";
}

// Covers the three sources of targets in turn: the scan's output through a pipe, a list on
// standard input, and a subnet the command scans by itself.
TEST(CliAgainstFleet, ScanPipedToStopAndSubnetTargets) {
    // The fault is limited to `/recycle`, so .12 answers the scan properly and becomes a target,
    // and then fails the stop alone.
    test::SimProcess sim(3, {"--fault", "12=garbage@/recycle"});
    ASSERT_TRUE(sim.running()) << sim.error();
    const std::string scan = std::string(VONDREL_CLI_BINARY) + " scan " + sim.subnet() + " | ";
    // The prefix ends in a pipe, so `-` reads the scan's lines directly, name and state columns
    // included.
    const CliRun piped = runCli({"stop", "-"}, "", scan);
    EXPECT_EQ(piped.status, 2) << piped.err;
    std::vector<std::string> stopped = lines(piped.out);
    std::sort(stopped.begin(), stopped.end());
    EXPECT_EQ(stopped, (std::vector<std::string>{sim.ip(0) + "\tok\tok\t", sim.ip(1) + "\tok\tok\t",
                                                 sim.ip(2) + "\t\tempty\treply has no message"}));

    const CliRun fromInput = runCli({"stop", "-"}, sim.ip(0) + "\n" + sim.ip(1) + "\tname\n");
    EXPECT_EQ(fromInput.status, 0) << fromInput.err;
    EXPECT_EQ(lines(fromInput.out).size(), 2u) << fromInput.out;

    // .12 succeeds this time, since its fault does not touch the respring request.
    const CliRun subnet = runCli({"-f", "json", "respring", "--subnet", sim.subnet()});
    EXPECT_EQ(subnet.status, 0) << subnet.err;
    const auto phones = jsonByAddress(subnet.out);
    EXPECT_EQ(phones.size(), 3u) << subnet.out;
    int resprings = 0;
    // The comparison adds 1 for each match and 0 otherwise.
    for (const auto& line : sim.logLines())
        resprings += line.value("target", "") == "/respring";
    EXPECT_EQ(resprings, 3);
}

TEST(CliAgainstFleet, ItsOwnLinesPipeBackInWhateverTheMessageLength) {
    // .10 answers the stop with a message longer than a target line may be.
    test::SimProcess sim(2, {"--fault", "10=longmessage:6000@/recycle"});
    ASSERT_TRUE(sim.running()) << sim.error();
    for (const char* format : {"tsv", "json", "csv"}) {
        SCOPED_TRACE(format);
        const CliRun stop = runCli({"-f", format, "stop", sim.ip(0), sim.ip(1)});
        std::size_t longest = 0;
        for (const std::string& line : lines(stop.out))
            longest = std::max(longest, line.size());
        // Makes sure the premise holds. With a message that fits the limit, the second half would
        // pass without testing the cut.
        ASSERT_GT(longest, kTargetLineLimit) << stop.out.substr(0, 200);

        // Runs the stop a second time as the source of the pipe, so that real output in this
        // format is read and not a copy of it.
        const std::string first = std::string(VONDREL_CLI_BINARY) + " -f " + format + " stop " +
                                  sim.ip(0) + " " + sim.ip(1) + " | ";
        const CliRun lock = runCli({"-f", "json", "lock", "-"}, "", first);
        // Status 0 also shows that the csv header was not taken for a bad target, as one rejected
        // line would give 2.
        EXPECT_EQ(lock.status, 0) << lock.err;
        const auto phones = jsonByAddress(lock.out);
        ASSERT_EQ(phones.size(), 2u) << lock.out;
        EXPECT_EQ(phones.at(sim.ip(0))["outcome"], "ok");
        EXPECT_EQ(phones.at(sim.ip(1))["outcome"], "ok");
    }
    std::map<std::string, int> locks;
    for (const auto& line : sim.logLines()) {
        if (line.value("target", "") == "/lock_screen")
            ++locks[line.value("ip", "")];
    }
    // One lock for each of the three formats, so no phone was lost to a long line and none was hit
    // twice.
    EXPECT_EQ(locks, (std::map<std::string, int>{{sim.ip(0), 3}, {sim.ip(1), 3}}));
}

// Runs a lock and then a snapshot over targets given in several spellings, and lets the request
// log prove that neither phone was asked twice.
TEST(CliAgainstFleet, OnePhoneGetsOneCommandHoweverItsAddressIsWritten) {
    // .11 reports its own address with its last octet padded.
    test::SimProcess sim(2, {"--fault", "11=zeroip"});
    ASSERT_TRUE(sim.running()) << sim.error();
    const std::string padded = "0" + sim.ip(0);
    // Five spellings for two phones: .10 plain and with one zero in front, .11 plain and, on
    // standard input, with two zeros. Printing the padded form would already fail the count by
    // canonical address below.
    const CliRun lock =
        runCli({"-f", "json", "lock", sim.ip(0), padded, sim.ip(1), "-"}, "00" + sim.ip(1) + "\n");
    EXPECT_EQ(lock.status, 0) << lock.err;
    const auto locked = jsonByAddress(lock.out);
    EXPECT_EQ(locked.size(), 2u) << lock.out;
    EXPECT_EQ(locked.count(sim.ip(0)) + locked.count(sim.ip(1)), 2u) << lock.out;

    // The scan finds .11 under its padded address, given again here canonical: one snapshot,
    // named from the scan without asking the phone again.
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("cli-one-" + std::to_string(getpid()));
    const CliRun shot = runCli(
        {"-f", "json", "snapshot", dir.string(), "--subnet", sim.subnet(), padded, sim.ip(1)});
    // Can go at once, because the checks below use the report and the log, not the pictures.
    std::filesystem::remove_all(dir);
    EXPECT_EQ(shot.status, 0) << shot.err;
    const auto shots = jsonByAddress(shot.out);
    EXPECT_EQ(shots.size(), 2u) << shot.out;
    EXPECT_EQ(shots.count(sim.ip(0)) + shots.count(sim.ip(1)), 2u) << shot.out;

    std::map<std::string, std::map<std::string, int>> asked;
    for (const auto& line : sim.logLines()) {
        const std::string target = line.value("target", "");
        // Drops the query, so that requests to one path count together whatever parameters they
        // carry.
        ++asked[line.value("ip", "")][target.substr(0, target.find('?'))];
    }
    // The lock was given addresses and needs no device information; the single `/deviceinfo` comes
    // from the scan before the snapshot. A second one would mean that the name was asked for
    // again.
    const std::map<std::string, int> once = {
        {"/deviceinfo", 1}, {"/lock_screen", 1}, {"/snapshot", 1}};
    EXPECT_EQ(asked[sim.ip(0)], once);
    EXPECT_EQ(asked[sim.ip(1)], once);
}

TEST(CliAgainstFleet, SnapshotSavesThePngUnderTheWindowsName) {
    test::SimProcess sim(2, {"--fault", "11=notimage"});
    ASSERT_TRUE(sim.running()) << sim.error();
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("cli-shots-" + std::to_string(getpid()));
    // A folder left behind by an aborted run under the same process id would spoil the listing at
    // the end, which expects exactly one file.
    std::filesystem::remove_all(dir);

    const CliRun run = runCli({"-f", "json", "snapshot", dir.string(), sim.ip(0), sim.ip(1)});
    EXPECT_EQ(run.status, 2) << run.err;
    const auto phones = jsonByAddress(run.out);
    ASSERT_EQ(phones.size(), 2u) << run.out;
    EXPECT_EQ(phones.at(sim.ip(1))["outcome"], "empty");
    ASSERT_EQ(phones.at(sim.ip(0))["outcome"], "ok");
    // For a saved snapshot the `message` field holds the path of the file, so the test finds the
    // picture the way a script would.
    const std::filesystem::path saved = phones.at(sim.ip(0))["message"].get<std::string>();
    EXPECT_EQ(saved.parent_path(), dir);
    const std::string name = saved.filename().string();
    // The window's rule: name, stamp with its real milliseconds, a number only if taken.
    EXPECT_TRUE(std::regex_match(name, std::regex("模拟设备10_[0-9]{13}(-[0-9]+)?\\.png"))) << name;
    EXPECT_EQ(saved.extension(), ".png");
    EXPECT_EQ(readFile(saved).substr(0, 4), "\x89PNG");

    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        files.push_back(entry.path());
    // Being the only entry also rules out a partial or temporary file left next to the picture.
    EXPECT_EQ(files, std::vector<std::filesystem::path>{saved}) << "nothing for the non-image";
    std::filesystem::remove_all(dir);
}

// The folder exists, so the command starts; no file can be made in it (not even by root), so
// the phone's picture is lost and its outcome must say so.
TEST(CliAgainstFleet, SnapshotThatCannotBeWrittenIsNotOk) {
    test::SimProcess sim(1, {});
    ASSERT_TRUE(sim.running()) << sim.error();
    const CliRun run = runCli({"-f", "json", "snapshot", "/proc/self", sim.ip(0)});
    EXPECT_EQ(run.status, 2) << run.err;
    const auto phones = jsonByAddress(run.out);
    ASSERT_EQ(phones.size(), 1u) << run.out;
    // Leaves open which failure word is used; what matters is that the phone does not count as ok
    // and that the message names the folder.
    EXPECT_NE(phones.at(sim.ip(0))["outcome"], "ok");
    EXPECT_NE(phones.at(sim.ip(0))["message"].get<std::string>().find("/proc/self"),
              std::string::npos)
        << run.out;
}

TEST(CliExitStatus, BadUsageAndInputSayWhyOnOneLine) {
    const std::filesystem::path big =
        std::filesystem::temp_directory_path() / ("cli-big-" + std::to_string(getpid()) + ".lua");
    std::ofstream(big).close();
    std::filesystem::resize_file(big, (64u << 20) + 1);  // sparse
    const std::vector<std::vector<std::string>> cases = {
        {"run", big.string(), "127.0.0.1"},
        {"upload", big.string(), "127.0.0.1"},
        {"stop", "--targets", "/nonexistent/hosts.txt"},
        {},
        {"bogus", "127.0.0.1"},
        {"scan", "1.2"},
        {"stop"},
        {"brightness", "11", "127.0.0.1"},
        {"--format", "xml", "stop", "127.0.0.1"},
        {"run", "/nonexistent/script.lua", "127.0.0.1"},
        {"upload", "/", "127.0.0.1"},
        {"snapshot", "/proc/version/shots", "127.0.0.1"},
        {"scan", "127.0.0", "--targets", "/etc/hostname"},
        {"scan", "127.0.0", "--dry-run"},
    };
    for (const auto& arguments : cases) {
        const CliRun run = runCli(arguments);
        EXPECT_EQ(run.status, 1) << testing::PrintToString(arguments);
        EXPECT_EQ(run.out, "");
        ASSERT_FALSE(run.err.empty()) << testing::PrintToString(arguments);
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
        EXPECT_EQ(run.err.rfind("vondrel-cli: ", 0), 0u) << run.err;
    }
    std::filesystem::remove(big);
    const CliRun help = runCli({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("snapshot"), std::string::npos);
}

// Tries the same bound on a regular file, an endless device, a pipe and a fifo, for both verbs
// that send a file, and checks that the phone never hears of it.
TEST(CliExitStatus, AScriptOver64MiBIsRefusedWhereverItIsReadFrom) {
    auto phone = test::captureServersOnPorts({46952});
    const std::string address = phone[0]->address();
    const std::filesystem::path dir = std::filesystem::temp_directory_path();
    const std::string tag = std::to_string(getpid());
    const std::filesystem::path big = dir / ("cli-big-" + tag + ".lua");
    std::ofstream(big).close();
    std::filesystem::resize_file(big, (64u << 20) + 1);  // sparse
    const std::filesystem::path fifo = dir / ("cli-fifo-" + tag);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // A pipe or a device tells no size: only reading finds that it passes the bound.
    const std::string overBound = "timeout 60 head -c 67174400 /dev/zero";
    struct Case {
        std::string prefix;
        std::string file;
    };
    // `/dev/zero` never ends, so the tool has to give up at the bound and not read to the end
    // first. The fifo's writer runs in the background, because opening a fifo waits for the other
    // side and the tool would otherwise never be started. It is part of the prefix so that every
    // run gets a fresh writer.
    const std::vector<Case> cases = {
        {"", big.string()},
        {"", "/dev/zero"},
        {overBound + " | ", "/dev/stdin"},
        {"(" + overBound + " >" + quoted(fifo.string()) + " &); ", fifo.string()},
    };
    for (const char* verb : {"run", "upload"}) {
        for (const Case& c : cases) {
            const CliRun run = runCli({verb, c.file, address}, "", c.prefix);
            EXPECT_EQ(run.status, 1) << verb << " " << c.file;
            EXPECT_EQ(run.out, "");
            EXPECT_EQ(run.err, "vondrel-cli: " + c.file +
                                   " is over 64 MiB, the most a script file may have\n");
        }
    }
    EXPECT_TRUE(phone[0]->requests().empty()) << "nothing is sent";
    // Within the bound a pipe is read once and sent whole.
    const CliRun piped = runCli({"run", fifo.string(), address}, "",
                                "(printf 'print(1)' >" + quoted(fifo.string()) + " &); ");
    EXPECT_EQ(piped.status, 2) << piped.err;  // the capture's reply carries no message
    // The earlier runs left no request, so this one is the first the server sees. The single
    // writer is gone after one pass, so the body is complete only if the tool kept what it read
    // the first time.
    ASSERT_EQ(phone[0]->requests().size(), 1u);
    EXPECT_EQ(phone[0]->requests()[0].body, "print(1)");
    std::filesystem::remove(big);
    std::filesystem::remove(fifo);
}

TEST(CliExitStatus, EveryExecutableTellsItsVersion) {
    std::vector<std::pair<std::string, std::string>> programs = {
        {VONDREL_CLI_BINARY, "vondrel-cli"},
        {VONDREL_SIM_BINARY, "vondrel-sim"},
    };
#ifdef VONDREL_CENTER_BINARY
    // Joins the list only in builds that define the path of this program.
    programs.emplace_back(VONDREL_CENTER_BINARY, "vondrel-center");
#endif
    for (const auto& [path, name] : programs) {
        FILE* pipe = popen((quoted(path) + " --version").c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        std::array<char, 256> buffer{};
        // One call is enough: `fread` goes on until the buffer is full or the output ends, and a
        // version line is far shorter than 256 bytes.
        const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe);
        const int raw = pclose(pipe);
        EXPECT_EQ(std::string(buffer.data(), n), name + " " + VONDREL_VERSION + "\n");
        EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << name;
    }
}

// Ctrl-C or SIGTERM during a run against one answering and one silent phone.
void interruptAgainstASilentPhone(int signal, int expectedStatus) {
    // An assertion in this helper ends the helper, not the test that calls it.
    test::SimProcess sim(2, {"--fault", "11=silent"});
    ASSERT_TRUE(sim.running()) << sim.error();
    int out = -1;
    // Started directly and not through a shell, so that `pid` is the tool itself and the signal
    // reaches it.
    const pid_t pid = test::spawnWithStdoutPipe(
        {VONDREL_CLI_BINARY, "-f", "json", "stop", sim.ip(0), sim.ip(1)}, &out);
    ASSERT_GT(pid, 0);

    // Interrupt once the answering phone is reported and the silent one holds its request.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::string seen;
    // The call appends to `seen` in the condition, so the body is empty. The loop also ends on end
    // of output or at the deadline, which is why the address is checked again afterwards.
    while (seen.find(sim.ip(0)) == std::string::npos &&
           test::readSomeBefore(out, deadline, seen) == test::ReadOutcome::data) {
    }
    ASSERT_NE(seen.find(sim.ip(0)), std::string::npos) << seen;
    bool silentAsked = false;
    // One log line for each phone is awaited, so the silent phone's request is known to be in
    // flight when the signal is sent. Interrupting earlier would test a request that was never
    // made.
    for (const auto& line : sim.waitForLogLines(2))
        silentAsked = silentAsked || line.value("ip", "") == sim.ip(1);
    EXPECT_TRUE(silentAsked);
    const auto interruptedAt = std::chrono::steady_clock::now();
    ASSERT_EQ(kill(pid, signal), 0);

    // Collects what is printed after the signal, up to the end of output. It comes before the wait
    // for the exit so that the tool cannot block on a full pipe.
    while (test::readSomeBefore(out, deadline, seen) == test::ReadOutcome::data) {
    }
    close(out);
    int status = 0;
    ASSERT_EQ(test::waitForExit(pid, std::chrono::seconds(20), &status), 0);
    // The tool has to catch the signal and exit by itself; death by the signal would fail here.
    // The expected codes follow the shell's convention of 128 plus the signal number, 130 for
    // SIGINT and 143 for SIGTERM.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), expectedStatus);
    EXPECT_LT(std::chrono::steady_clock::now() - interruptedAt, std::chrono::seconds(15))
        << "the silent phone's request was not stopped";
    const auto phones = jsonByAddress(seen);
    ASSERT_EQ(phones.size(), 2u) << "the lines cover every target: " << seen;
    EXPECT_EQ(phones.at(sim.ip(0))["outcome"], "ok");
    EXPECT_EQ(phones.at(sim.ip(1))["outcome"], "stopped");
}

TEST(CliCtrlC, StopsTheSilentPhoneAndStillPrintsEveryTarget) {
    for (const auto& [signal, status] : {std::pair{SIGINT, 130}, std::pair{SIGTERM, 143}}) {
        SCOPED_TRACE(signal);
        interruptAgainstASilentPhone(signal, status);
    }
}

// A target list from a pipe whose writer keeps it open: Ctrl-C or the deadline still ends the
// run, and what was read so far is reported.
TEST(CliCtrlC, AStopEndsTheRunWhileTheTargetListIsStillComing) {
    const std::filesystem::path fifo =
        std::filesystem::temp_directory_path() / ("cli-slow-list-" + std::to_string(getpid()));
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        std::vector<std::string> options;
        int signal;  // 0: the deadline stops the run
        int status;
    };
    for (const Case& c : {Case{{}, SIGINT, 130}, Case{{"--deadline", "1"}, 0, 4}}) {
        SCOPED_TRACE(c.status);
        // Held open for writing for the whole case: the list never ends by itself.
        const int writer = open(fifo.c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(writer, 0);
        std::string line = "exec " + quoted(VONDREL_CLI_BINARY) + " -f json";
        for (const std::string& option : c.options)
            line += " " + option;
        line += " stop - <" + quoted(fifo.string());
        int out = -1;
        const pid_t pid = test::spawnWithStdoutPipe({"/bin/sh", "-c", line}, &out);
        ASSERT_GT(pid, 0);
        const std::string list = "not-an-address\n127.0.0.9\n";
        ASSERT_EQ(write(writer, list.data(), list.size()), static_cast<ssize_t>(list.size()));

        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        std::string seen;
        while (seen.find("not-an-address") == std::string::npos &&
               test::readSomeBefore(out, deadline, seen) == test::ReadOutcome::data) {
        }
        ASSERT_NE(seen.find("not-an-address"), std::string::npos) << "reported as read";
        if (c.signal != 0) {
            ASSERT_EQ(kill(pid, c.signal), 0);
        }
        int status = 0;
        const int ended = test::waitForExit(pid, std::chrono::seconds(30), &status);
        if (ended != 0)
            kill(pid, SIGKILL);
        ASSERT_EQ(ended, 0) << "still reading the list";
        while (test::readSomeBefore(out, deadline, seen) == test::ReadOutcome::data) {
        }
        close(out);
        close(writer);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), c.status);
        const auto phones = jsonByAddress(seen);
        ASSERT_EQ(phones.size(), 2u) << seen;
        EXPECT_EQ(phones.at("not-an-address")["outcome"], "bad-address");
        EXPECT_EQ(phones.at("127.0.0.9")["outcome"], "stopped");
    }
    std::filesystem::remove(fifo);
}

// Opens `fifo` for writing once its reader has it open, or answers -1 after `limit`. A reader
// that holds the FIFO open has its signal handlers: they come before any input.
int writerOnceRead(const std::filesystem::path& fifo, std::chrono::seconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
        const int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0 || errno != ENXIO)
            return fd;
        usleep(10000);
    }
    return -1;
}

// A target list or a script that is a FIFO, with no writer at all or one that never writes:
// neither the open nor the read outlasts the deadline or a signal, and every target already
// known gets its line.
TEST(CliCtrlC, AFifoThatNeverEndsIsStoppedLikeAnyInput) {
    const std::filesystem::path fifo =
        std::filesystem::temp_directory_path() / ("cli-fifo-input-" + std::to_string(getpid()));
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        std::vector<std::string> arguments;
        int signal;  // 0: no writer ever, the deadline ends the run
        int status;
    };
    const std::string list = fifo.string();
    const std::vector<Case> cases = {
        {{"--deadline", "1", "stop", "--targets", list, "127.0.0.9"}, 0, 4},
        {{"--deadline", "1", "run", list, "127.0.0.9"}, 0, 4},
        {{"--deadline", "1", "upload", list, "127.0.0.9"}, 0, 4},
        {{"stop", "--targets", list, "127.0.0.9"}, SIGTERM, 143},
        {{"run", list, "127.0.0.9"}, SIGINT, 130},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        std::vector<std::string> argv = {VONDREL_CLI_BINARY, "-f", "json"};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        int out = -1;
        const pid_t pid = test::spawnWithStdoutPipe(argv, &out);
        ASSERT_GT(pid, 0);
        int writer = -1;
        if (c.signal != 0) {
            writer = writerOnceRead(fifo, std::chrono::seconds(30));
            EXPECT_GE(writer, 0) << "the tool never opened the FIFO";
            kill(pid, c.signal);
        }
        int status = 0;
        const int ended = test::waitForExit(pid, std::chrono::seconds(30), &status);
        if (ended != 0)
            kill(pid, SIGKILL);
        ASSERT_EQ(ended, 0) << "still held by the FIFO";
        std::string seen;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (test::readSomeBefore(out, deadline, seen) == test::ReadOutcome::data) {
        }
        close(out);
        if (writer >= 0)
            close(writer);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), c.status);
        const auto phones = jsonByAddress(seen);
        ASSERT_EQ(phones.size(), 1u) << seen;
        EXPECT_EQ(phones.at("127.0.0.9")["outcome"], "stopped");
    }
    std::filesystem::remove(fifo);
}

// ---- Bounded input, lost reports, exit statuses --------------------------------------------

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kPeaksMeaningful = false;  // the sanitizer's own memory dominates
#else
constexpr bool kPeaksMeaningful = true;
#endif

TEST(CliInput, StandardInputWithoutNewlinesIsOneBadAddressInBoundedMemory) {
    // 256 MiB of zero bytes and no line end: read whole it would take that much memory.
    const CliRun run = runCli({"-f", "json", "stop", "-"}, "", "head -c 268435456 /dev/zero | ");
    EXPECT_EQ(run.status, 2) << run.err;
    const std::vector<std::string> out = lines(run.out);
    ASSERT_EQ(out.size(), 1u) << run.out.substr(0, 200);
    const auto line = nlohmann::json::parse(out.front());
    // The address shown is the kept beginning, made of zero bytes. They have to pass through the
    // json line as escapes without shortening the string.
    EXPECT_EQ(line["address"], std::string(kTargetShownBytes, '\0'));
    EXPECT_EQ(line["outcome"], "bad-address");
    rusage usage{};
    // Gives the largest peak among all children waited for so far, not just this run's, and Linux
    // reports it in KiB. Earlier tests in the same process therefore count towards the limit of 96
    // MiB, which is still well below the 256 MiB of input.
    ASSERT_EQ(getrusage(RUSAGE_CHILDREN, &usage), 0);
    if (kPeaksMeaningful) {
        EXPECT_LT(usage.ru_maxrss, 96L * 1024) << "peak of the tool in KiB";
    }
}

TEST(CliInput, TargetsThatAreNotAddressesAreReportedAtOnceWithoutAPause) {
    // 20 000 targets at the 10 ms pause would take 200 s; unpaced they take well under a second.
    std::string input = "# a host file\n\n";
    for (int i = 0; i < 20000; ++i)
        input += "host-" + std::to_string(i) + ".rack\n";
    const auto start = std::chrono::steady_clock::now();
    const CliRun run = runCli({"stop", "-", "--summary"}, input);
    // Half of what the pauses alone would take, so a slow machine still passes while a pause for
    // each rejected line cannot.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(100));
    EXPECT_EQ(run.status, 2) << run.err;
    const std::vector<std::string> out = lines(run.out);
    ASSERT_EQ(out.size(), 20000u);
    // Without `--format` the output is tsv, and its summary on standard error is plain text. The
    // first line belonging to the first target shows that rejected lines are printed in input
    // order.
    EXPECT_EQ(out.front(), "host-0.rack\t\tbad-address\tnot a device address");
    EXPECT_NE(run.err.find("targets 20000: bad-address 20000"), std::string::npos) << run.err;
}

TEST(CliInput, ALostReportIsAnErrorOnStandardError) {
    test::SimProcess sim(1, {});
    ASSERT_TRUE(sim.running()) << sim.error();
    const std::filesystem::path err =
        std::filesystem::temp_directory_path() / ("cli-lost-" + std::to_string(getpid()));
    // Writes to `/dev/full` fail as on a full disk, and `>&-` starts the tool with standard output
    // closed. Both need `std::system`, because `runCli` takes standard output for itself.
    for (const char* redirect : {" >/dev/full", " >&-"}) {
        const std::string line = quoted(VONDREL_CLI_BINARY) + " lock " + sim.ip(0) + redirect +
                                 " 2>" + quoted(err.string());
        const int raw = std::system(line.c_str());
        ASSERT_TRUE(WIFEXITED(raw)) << redirect;
        // The phone answered properly, yet the status is 1: without its report, the run cannot be
        // called a success.
        EXPECT_EQ(WEXITSTATUS(raw), 1) << redirect;
        const std::string said = readFile(err);
        EXPECT_NE(said.find("vondrel-cli: cannot write the report"), std::string::npos)
            << redirect << ": " << said;
    }
    std::filesystem::remove(err);
}

TEST(CliAgainstFleet, EveryHostWithAnUnreadableReplyHasItsOwnLine) {
    test::SimProcess sim(5, {"--fault", "11=garbage", "--fault", "12=garbage", "--fault",
                             "13=garbage", "--fault", "14=garbage"});
    ASSERT_TRUE(sim.running()) << sim.error();
    const CliRun run = runCli({"-f", "json", "scan", sim.subnet()});
    const auto phones = jsonByAddress(run.out);
    // Exactly five lines: a host that answers with something unreadable is reported, while
    // addresses in the subnet where nothing answers are left out.
    ASSERT_EQ(phones.size(), 5u) << run.out;
    EXPECT_EQ(phones.at(sim.ip(0))["outcome"], "ok");
    for (int i = 1; i < 5; ++i) {
        EXPECT_EQ(phones.at(sim.ip(i))["outcome"], "empty") << sim.ip(i);
        EXPECT_EQ(phones.at(sim.ip(i))["reason"], "reply is not device information");
    }
    EXPECT_EQ(run.status, 2) << run.err;
}

TEST(CliExitStatus, TheFailureBudgetAndEmptyRunsDecideTheStatus) {
    // .10 to .12 answer, .13 refuses: one failed target of four.
    test::SimProcess sim(4, {"--fault", "13=refuse"});
    ASSERT_TRUE(sim.running()) << sim.error();
    const std::string all = sim.ip(0) + "\n" + sim.ip(1) + "\n" + sim.ip(2) + "\n" + sim.ip(3);
    // Replaces the last octet of the subnet, so 127.0.5 would become 127.0.250, a neighbouring
    // subnet in which no simulated phone runs.
    const std::string empty = sim.subnet().substr(0, sim.subnet().rfind('.')) + ".250";
    struct Case {
        std::vector<std::string> arguments;
        std::string input;
        int status;
        std::size_t lines;
    };
    // One failure in four is 25%, so a budget of 25% passes and 24%, which allows 0.96 of a phone,
    // does not. Having no target at all is status 3, whether the list is empty or the scan finds
    // nothing, unless `--allow-empty` turns it into success.
    const std::vector<Case> cases = {
        {{"lock", "-"}, all, 2, 4},
        {{"lock", "-", "--max-failed", "1"}, all, 0, 4},
        {{"--max-failed", "25%", "lock", "-"}, all, 0, 4},
        {{"--max-failed", "24%", "lock", "-"}, all, 2, 4},
        {{"lock", "-"}, "# nothing but a comment\n\n", 3, 0},
        {{"lock", "-", "--allow-empty"}, "", 0, 0},
        {{"lock", "--subnet", empty}, "", 3, 0},
        {{"scan", empty}, "", 3, 0},
        {{"scan", empty, "--allow-empty"}, "", 0, 0},
    };
    for (const Case& c : cases) {
        const CliRun run = runCli(c.arguments, c.input);
        EXPECT_EQ(run.status, c.status) << testing::PrintToString(c.arguments) << run.err;
        EXPECT_EQ(lines(run.out).size(), c.lines) << run.out;
        if (c.status == 3) {
            EXPECT_EQ(run.err.rfind("vondrel-cli: no target", 0), 0u) << run.err;
            EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
        }
    }
}

TEST(CliAgainstFleet, StatusAndReasonTellFailuresApart) {
    test::SimProcess sim(
        4, {"--fault", "11=badrequest", "--fault", "12=refuse", "--fault", "13=reset"});
    ASSERT_TRUE(sim.running()) << sim.error();
    const CliRun run =
        runCli({"-f", "json", "stop", sim.ip(0), sim.ip(1), sim.ip(2), sim.ip(3), "999.0.0.1"});
    const auto phones = jsonByAddress(run.out);
    ASSERT_EQ(phones.size(), 5u) << run.out;
    const std::map<std::string, std::pair<int, std::string>> expected = {
        {sim.ip(0), {200, ""}},
        {sim.ip(1), {400, "reply has no message"}},
        {sim.ip(2), {0, "connection refused"}},
        // Its status line came before the connection was cut.
        {sim.ip(3), {200, "connection broke off"}},
        {"999.0.0.1", {0, "not a device address"}},
    };
    for (const auto& [address, want] : expected) {
        EXPECT_EQ(phones.at(address)["http_status"], want.first) << address;
        EXPECT_EQ(phones.at(address)["reason"], want.second) << address;
    }
}

TEST(CliAgainstFleet, TheDeadlineStopsWhatIsLeftAndTheSummaryCountsIt) {
    // .11 never answers; at the deadline its request is stopped and .12, still waiting for its
    // turn in a pool of one, is never sent.
    test::SimProcess sim(3, {"--fault", "11=silent"});
    ASSERT_TRUE(sim.running()) << sim.error();
    // However many failures --max-failed allows, a run the deadline cut short is no success.
    const CliRun run =
        runCli({"--format", "json", "--parallel", "1", "--deadline", "3", "--summary",
                "--max-failed", "100%", "stop", sim.ip(0), sim.ip(1), sim.ip(2)});
    EXPECT_EQ(run.status, 4) << run.err;
    const auto phones = jsonByAddress(run.out);
    ASSERT_EQ(phones.size(), 3u) << run.out;
    EXPECT_EQ(phones.at(sim.ip(0))["outcome"], "ok");
    EXPECT_EQ(phones.at(sim.ip(1))["outcome"], "stopped");
    EXPECT_EQ(phones.at(sim.ip(2))["outcome"], "stopped");
    // .12 waited for its turn from the start of the run to the deadline.
    EXPECT_GE(phones.at(sim.ip(2))["elapsed_ms"].get<int>(), 2000) << run.out;
    EXPECT_GT(phones.at(sim.ip(1))["elapsed_ms"].get<int>(), 0) << run.out;
    for (const auto& line : sim.logLines())
        EXPECT_NE(line.value("ip", ""), sim.ip(2)) << "never sent";
    const std::vector<std::string> said = lines(run.err);
    ASSERT_FALSE(said.empty());
    const auto summary = nlohmann::json::parse(said.back());
    EXPECT_EQ(summary["targets"], 3);
    EXPECT_EQ(summary["outcomes"]["ok"], 1);
    EXPECT_EQ(summary["outcomes"]["stopped"], 2);
    EXPECT_EQ(summary["outcomes"]["refused"], 0);
    EXPECT_TRUE(summary["elapsed_ms"].is_number_integer());
}

// A scan the deadline cut short: the hosts it never probed have no line, and the summary
// counts them, whether the scan was the command or found its targets. Host 0 is posted at
// once, the next only after a pause far longer than the deadline.
TEST(CliAgainstFleet, HostsAScanNeverProbedAreCountedInTheSummary) {
    const std::string empty = "127.0.251";
    for (const char* verb : {"scan", "stop"}) {
        SCOPED_TRACE(verb);
        std::vector<std::string> arguments = {"-f", "json",   "--summary", "--deadline",
                                              "1",  "--pace", "60000"};
        if (std::string(verb) == "scan")
            arguments.insert(arguments.end(), {"scan", empty});
        else
            arguments.insert(arguments.end(), {"stop", "--subnet", empty});
        const CliRun run = runCli(arguments);
        EXPECT_EQ(run.status, 4) << run.err;
        EXPECT_EQ(run.out, "");
        const std::vector<std::string> said = lines(run.err);
        ASSERT_FALSE(said.empty());
        const auto summary = nlohmann::json::parse(said.back());
        EXPECT_EQ(summary["targets"], 0);
        // Host 0 was probed, unless the stop came while its refusal was still on its way.
        EXPECT_GE(summary["not_probed"].get<int>(), 254) << said.back();
        EXPECT_LE(summary["not_probed"].get<int>(), 255) << said.back();
    }
}

// Checks the option in both directions: it shortens the limits of commands and snapshots, and it
// lengthens that of a scan's probe.
TEST(CliAgainstFleet, TheTimeoutBoundsEachRequest) {
    // .11 never answers, .12 trickles every reply (its screenshot would take the default two
    // minutes), .13 trickles a probe reply that takes longer than a probe's own 3 s.
    test::SimProcess sim(4, {"--fault", "11=silent", "--fault", "12=trickle", "--fault",
                             "13=trickle:2000@/deviceinfo,huge:10000@/deviceinfo"});
    ASSERT_TRUE(sim.running()) << sim.error();
    const CliRun run = runCli({"-f", "json", "--timeout", "1", "lock", sim.ip(0), sim.ip(1)});
    EXPECT_EQ(run.status, 2) << run.err;
    const auto phones = jsonByAddress(run.out);
    ASSERT_EQ(phones.size(), 2u) << run.out;
    EXPECT_EQ(phones.at(sim.ip(0))["outcome"], "ok");
    EXPECT_EQ(phones.at(sim.ip(1))["outcome"], "timeout");
    // The reason names the limit that was in force, which shows that the value came from the
    // option.
    EXPECT_EQ(phones.at(sim.ip(1))["reason"], "timed out after 1 s");
    EXPECT_LT(phones.at(sim.ip(1))["elapsed_ms"].get<int>(), 20000) << "not the 30 s default";

    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("cli-slow-" + std::to_string(getpid()));
    // .12 keeps sending, so a limit on silence between bytes would never strike. The timeout has
    // to cover the whole request.
    const CliRun shot =
        runCli({"-f", "json", "--timeout", "2", "snapshot", dir.string(), sim.ip(0), sim.ip(2)});
    std::filesystem::remove_all(dir);
    EXPECT_EQ(shot.status, 2) << shot.err;
    const auto shots = jsonByAddress(shot.out);
    ASSERT_EQ(shots.size(), 2u) << shot.out;
    EXPECT_EQ(shots.at(sim.ip(0))["outcome"], "ok");
    EXPECT_EQ(shots.at(sim.ip(2))["outcome"], "timeout");
    EXPECT_LT(shots.at(sim.ip(2))["elapsed_ms"].get<int>(), 60000) << "not the 2 min default";

    // 12 s lies above the probe's own 3 s, so .13 is found only if the option replaces that limit.
    // The status is not checked, as the other slow phones may fail this scan.
    const CliRun scan = runCli({"-f", "json", "--timeout", "12", "scan", sim.subnet()});
    const auto found = jsonByAddress(scan.out);
    ASSERT_EQ(found.count(sim.ip(3)), 1u) << "given the time to finish its reply: " << scan.out;
    EXPECT_EQ(found.at(sim.ip(3))["outcome"], "ok");
}

TEST(CliAgainstFleet, ADryRunScansButSendsNoCommand) {
    test::SimProcess sim(3, {});
    ASSERT_TRUE(sim.running()) << sim.error();
    const CliRun run = runCli({"--dry-run", "-v", "-f", "json", "reboot", "--subnet", sim.subnet(),
                               "127.0.0.250", "bad"});
    EXPECT_EQ(run.status, 2) << run.err;  // the bad address counts as failed
    const auto phones = jsonByAddress(run.out);
    ASSERT_EQ(phones.size(), 5u) << run.out;
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(phones.at(sim.ip(i))["outcome"], "planned");
    EXPECT_EQ(phones.at("127.0.0.250")["outcome"], "planned");
    EXPECT_EQ(phones.at("bad")["outcome"], "bad-address");
    for (const auto& line : sim.logLines())
        EXPECT_EQ(line.value("target", ""), "/deviceinfo") << "only the scan's probes";
    EXPECT_NE(run.err.find("3 phones found by the scan are targets"), std::string::npos) << run.err;

    // A dry run writes nothing: not even the folder its screenshots would go to.
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("cli-dry-shots-" + std::to_string(getpid()));
    const CliRun shots = runCli({"--dry-run", "-f", "json", "snapshot", dir.string(), sim.ip(0)});
    EXPECT_EQ(shots.status, 0) << shots.err;
    EXPECT_EQ(jsonByAddress(shots.out).at(sim.ip(0))["outcome"], "planned");
    EXPECT_FALSE(std::filesystem::exists(dir));
}

}  // namespace
}  // namespace vondrel
