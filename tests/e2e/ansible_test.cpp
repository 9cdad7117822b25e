// The Ansible examples run as an operator runs them: ansible-playbook with the example's
// configuration and inventory, the racks being simulated fleets on loopback subnets of their
// own. Nothing is installed here: without ansible-playbook the tests are skipped.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ChildProcess.h"
#include "SimProcess.h"

namespace vondrel::test {
namespace {

namespace fs = std::filesystem;

const fs::path kExample = fs::path(VONDREL_SOURCE_DIR) / "examples" / "ansible";

// The program's full path when it is on PATH, or empty.
std::string onPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path != nullptr ? path : "");
    for (std::string dir; std::getline(dirs, dir, ':');) {
        const fs::path candidate = fs::path(dir.empty() ? "." : dir) / program;
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate.string();
    }
    return "";
}

struct Finished {
    int exitCode = -1;  // -1 when it did not end by itself within the bound
    std::string output;
};

// Runs `args` to its end (bounded generously: a two-core machine runs four racks at once) and
// answers what it printed on standard output.
Finished runToEnd(const std::vector<std::string>& args) {
    Finished finished;
    int fd = -1;
    const pid_t pid = spawnWithStdoutPipe(args, &fd);
    if (pid < 0)
        return finished;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(8);
    while (readSomeBefore(fd, deadline, finished.output) == ReadOutcome::data) {
    }
    close(fd);
    int status = 0;
    if (waitForExit(pid, std::chrono::seconds(30), &status) != 0) {
        kill(pid, SIGKILL);
        waitForExit(pid, std::chrono::seconds(30), &status);
        return finished;
    }
    finished.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return finished;
}

// Ansible's own state (its temporary files, its collections) goes into a folder of the test's,
// not the home folder, and its output carries no colours.
class AnsibleExample : public testing::Test {
  protected:
    void SetUp() override {
        playbook_ = onPath("ansible-playbook");
        doc_ = onPath("ansible-doc");
        if (playbook_.empty() || doc_.empty())
            GTEST_SKIP() << "ansible-playbook is not installed (scripts/bootstrap installs it)";
        char pattern[] = "/tmp/vondrel-ansible-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        home_ = pattern;
        const std::map<std::string, std::string> variables = {
            {"ANSIBLE_CONFIG", (kExample / "ansible.cfg").string()},
            {"ANSIBLE_HOME", (home_ / "home").string()},
            {"ANSIBLE_LOCAL_TEMP", (home_ / "tmp").string()},
            {"ANSIBLE_NOCOLOR", "1"},
            {"ANSIBLE_FORCE_COLOR", "0"},
        };
        for (const auto& [name, value] : variables)
            setenv(name.c_str(), value.c_str(), 1);
    }
    void TearDown() override {
        std::error_code error;
        if (!home_.empty())
            fs::remove_all(home_, error);
    }

    // The example inventory with each rack's phone_subnet replaced by the one given, and the
    // rack's further host variables from `extras` (by rack number) appended.
    fs::path inventoryFor(const std::vector<std::string>& racks,
                          const std::map<std::size_t, std::string>& extras = {}) const {
        std::ifstream example(kExample / "inventory.ini");
        std::stringstream written;
        const std::regex rackLine(R"(^rack([0-9]+) (.*)phone_subnet=[0-9.]+(.*)$)");
        int seen = 0;
        for (std::string line; std::getline(example, line);) {
            std::smatch match;
            if (std::regex_match(line, match, rackLine)) {
                const std::size_t index = std::stoul(match[1]) - 1;
                EXPECT_LT(index, racks.size()) << line;
                if (index < racks.size()) {
                    line = "rack" + match[1].str() + " " + match[2].str() +
                           "phone_subnet=" + racks[index] + match[3].str();
                    if (const auto extra = extras.find(index + 1); extra != extras.end())
                        line += " " + extra->second;
                    ++seen;
                }
            }
            written << line << "\n";
        }
        EXPECT_EQ(seen, int(racks.size())) << "the example inventory names one host per rack";
        const fs::path path = home_ / "inventory.ini";
        std::ofstream(path) << written.str();
        return path;
    }

    // Where the play gathers every rack's results, and the lines it wrote there.
    fs::path resultsFile() const { return home_ / "results" / "fleet.jsonl"; }
    std::vector<nlohmann::json> gathered() const {
        std::vector<nlohmann::json> lines;
        std::ifstream in(resultsFile());
        for (std::string line; std::getline(in, line);) {
            if (!line.empty())
                lines.push_back(nlohmann::json::parse(line));
        }
        return lines;
    }
    std::vector<std::string> play(const fs::path& playbook, const fs::path& inventory) const {
        return {playbook_,
                "-i",
                inventory.string(),
                playbook.string(),
                "-e",
                "vondrel_cli=" VONDREL_CLI_BINARY,
                "-e",
                "vondrel_results_file=" + resultsFile().string()};
    }

    std::string playbook_;
    std::string doc_;
    fs::path home_;
};

// How often each phone of a simulated rack was asked for `target`, by address.
std::map<std::string, int> requestsFor(const SimProcess& rack, const std::string& target) {
    std::map<std::string, int> counts;
    for (const auto& line : rack.logLines()) {
        if (line.value("target", "") == target)
            ++counts[line.value("ip", "")];
    }
    return counts;
}

// The "msg" of each recap line the playbook printed, by rack.
std::map<std::string, std::string> recaps(const std::string& output) {
    std::map<std::string, std::string> found;
    const std::regex recap(R"re("msg": "recap (rack[0-9]+) ([^"]*)")re");
    for (auto it = std::sregex_iterator(output.begin(), output.end(), recap);
         it != std::sregex_iterator(); ++it)
        found[(*it)[1]] = (*it)[2];
    return found;
}

// The failed= count of each host in ansible-playbook's own recap.
std::map<std::string, int> failedHosts(const std::string& output) {
    std::map<std::string, int> found;
    const std::regex line(R"((rack[0-9]+) +: ok=[0-9]+ .*failed=([0-9]+))");
    for (auto it = std::sregex_iterator(output.begin(), output.end(), line);
         it != std::sregex_iterator(); ++it)
        found[(*it)[1]] = std::stoi((*it)[2]);
    return found;
}

SimProcess::Options rack(int count, const std::vector<std::pair<int, std::string>>& faults) {
    SimProcess::Options options;
    options.first = 10;
    options.count = count;
    // One event loop each: four fleets and ansible share what may be a two-core machine.
    options.args = {"--threads", "1"};
    for (const auto& [host, spec] : faults)
        options.addFault(host, spec);
    return options;
}

// A subnet where nothing listens: the simulator helper never picks a second octet below 16.
std::string unservedSubnet() {
    std::mt19937 rng(std::random_device{}());
    return "127.15." + std::to_string(std::uniform_int_distribution(1, 254)(rng));
}

// The failed= count of each rack in ansible-playbook's recap once the phones that fail the stop
// have failed it twice; the rack whose scan finds no phone fails too, as the inventory does not
// allow it to be empty.
const std::map<std::string, int> kRacksFailed = {
    {"rack1", 0}, {"rack2", 1}, {"rack3", 1}, {"rack4", 1}};

// The gathered lines, counted by rack and outcome ("rack1 ok").
std::map<std::string, int> byRackAndOutcome(const std::vector<nlohmann::json>& lines) {
    std::map<std::string, int> counts;
    for (const auto& line : lines)
        ++counts[line.value("rack", "?") + " " + line.value("outcome", "?")];
    return counts;
}

// A clean rack; one whose phones .12 and .13 answer the stop with no message; one with a phone
// that is off (never found) and one whose reply ends at half its length; a subnet with no phone.
struct FourRacks {
    SimProcess clean{rack(6, {})};
    SimProcess faulty{rack(6, {{12, "badrequest@/recycle"}, {13, "garbage@/recycle"}})};
    SimProcess mixed{rack(6, {{11, "refuse"}, {14, "truncated@/recycle"}})};
    std::string off = unservedSubnet();

    std::vector<const SimProcess*> all() const { return {&clean, &faulty, &mixed}; }
    std::vector<std::string> subnets() const {
        return {clean.subnet(), faulty.subnet(), mixed.subnet(), off};
    }
    // The last octets of the phones that fail the stop, by rack.
    std::vector<int> failing(const SimProcess* rack) const {
        return rack == &faulty  ? std::vector<int>{12, 13}
               : rack == &mixed ? std::vector<int>{14}
                                : std::vector<int>{};
    }
    bool found(const SimProcess* rack, int host) const { return !(rack == &mixed && host == 11); }
};

// Each phone found was probed `scans` times, and asked to stop `stops` times, or `failedStops`
// when it fails the stop.
void expectRequests(const FourRacks& racks, int scans, int stops, int failedStops) {
    for (const SimProcess* rack : racks.all()) {
        const std::map<std::string, int> probed = requestsFor(*rack, "/deviceinfo");
        const std::map<std::string, int> stopped = requestsFor(*rack, "/recycle");
        const std::vector<int> failing = racks.failing(rack);
        for (int index = 0; index < rack->count(); ++index) {
            const std::string ip = rack->ip(index);
            const int host = rack->first() + index;
            if (!racks.found(rack, host)) {
                EXPECT_EQ(stopped.count(ip), 0u) << ip;
                continue;
            }
            const bool fails = std::find(failing.begin(), failing.end(), host) != failing.end();
            EXPECT_EQ(probed.count(ip) ? probed.at(ip) : 0, scans) << ip;
            EXPECT_EQ(stopped.count(ip) ? stopped.at(ip) : 0, fails ? failedStops : stops) << ip;
        }
    }
}

TEST_F(AnsibleExample, PlaybookRecapsEachRackAndRetriesOnlyTheFailedPhonesOnce) {
    const FourRacks racks;
    for (const SimProcess* sim : racks.all())
        ASSERT_TRUE(sim->running()) << sim->error();

    // Rack 3 lists the phones it should have: the one that is off is missing.
    const fs::path expected3 = home_ / "rack3-phones.txt";
    {
        std::ofstream list(expected3);
        for (int index = 0; index < racks.mixed.count(); ++index)
            list << racks.mixed.ip(index) << "\n";
    }
    const Finished run = runToEnd(
        play(kExample / "fleet.yml",
             inventoryFor(racks.subnets(), {{3, "phone_expect_file=" + expected3.string()}})));
    // A rack whose phones failed twice ends failed, and so does the run.
    EXPECT_EQ(run.exitCode, 2) << run.output;

    const std::string a = racks.faulty.subnet(), b = racks.mixed.subnet();
    const std::map<std::string, std::string> expected = {
        {"rack1", racks.clean.subnet() + ": 6 phones; first pass ok 6; retried 0; still failed 0"},
        {"rack2", a + ": 6 phones; first pass empty 2, ok 4; retried 2 (" + a + ".12 " + a +
                      ".13): empty 2; still failed 2 (" + a +
                      ".12: reply has no message, HTTP 400; " + a +
                      ".13: reply has no message, HTTP 200)"},
        {"rack3",
         b + ": 5 phones; missing 1 (" + b + ".11); first pass empty 1, ok 4; retried 1 (" + b +
             ".14): empty 1; still failed 1 (" + b + ".14: connection broke off, HTTP 200)"},
        {"rack4", racks.off + ": 0 phones; first pass none; retried 0; still failed 0"},
    };
    EXPECT_EQ(recaps(run.output), expected) << run.output;
    EXPECT_EQ(failedHosts(run.output), kRacksFailed) << run.output;
    // Each rack was scanned once, and only the phones that failed were asked a second time.
    expectRequests(racks, 1, 1, 2);
    // One file for the whole run: each phone's last line, under its rack.
    const std::map<std::string, int> lines = {{"rack1 ok", 6},    {"rack2 ok", 4},
                                              {"rack2 empty", 2}, {"rack3 ok", 4},
                                              {"rack3 empty", 1}, {"rack3 missing", 1}};
    EXPECT_EQ(byRackAndOutcome(gathered()), lines);
}

// --check scans for real (it only asks who the phones are) and runs the commands as dry runs,
// so the recap is the run's plan; a rack the inventory allows to be empty may find no phone.
TEST_F(AnsibleExample, PlaybookCheckModeRecapsThePlanAndSendsNothing) {
    const FourRacks racks;
    for (const SimProcess* sim : racks.all())
        ASSERT_TRUE(sim->running()) << sim->error();
    std::vector<std::string> check = play(
        kExample / "fleet.yml", inventoryFor(racks.subnets(), {{4, "vondrel_allow_empty=true"}}));
    check.push_back("--check");
    const Finished planned = runToEnd(check);
    EXPECT_EQ(planned.exitCode, 0) << planned.output;
    const std::map<std::string, std::string> expected = {
        {"rack1",
         racks.clean.subnet() + ": 6 phones; first pass planned 6; retried 0; still failed 0"},
        {"rack2",
         racks.faulty.subnet() + ": 6 phones; first pass planned 6; retried 0; still failed 0"},
        {"rack3",
         racks.mixed.subnet() + ": 5 phones; first pass planned 5; retried 0; still failed 0"},
        {"rack4", racks.off + ": 0 phones; first pass none; retried 0; still failed 0"},
    };
    EXPECT_EQ(recaps(planned.output), expected) << planned.output;
    expectRequests(racks, 1, 0, 0);
    EXPECT_EQ(byRackAndOutcome(gathered()),
              (std::map<std::string, int>{
                  {"rack1 planned", 6}, {"rack2 planned", 6}, {"rack3 planned", 5}}));
}

TEST_F(AnsibleExample, ModulePlaysADryRunInCheckModeThenRetriesOnlyTheFailedPhones) {
    const FourRacks racks;
    for (const SimProcess* sim : racks.all())
        ASSERT_TRUE(sim->running()) << sim->error();
    const std::vector<std::string> modulePlay =
        play(kExample / "fleet_module.yml", inventoryFor(racks.subnets()));

    std::vector<std::string> check = modulePlay;
    check.push_back("--check");
    const Finished planned = runToEnd(check);
    // The rack with no phone fails even in a dry run: the inventory does not allow it empty.
    EXPECT_EQ(planned.exitCode, 2) << planned.output;
    const std::map<std::string, std::string> plannedRecaps = {
        {"rack1", racks.clean.subnet() + ": 6 phones: planned 6; retried 0; still failed 0"},
        {"rack2", racks.faulty.subnet() + ": 6 phones: planned 6; retried 0; still failed 0"},
        {"rack3", racks.mixed.subnet() + ": 5 phones: planned 5; retried 0; still failed 0"},
        {"rack4", racks.off +
                      ": 0 phones (vondrel-cli: no target: the scan found no phone); retried 0; "
                      "still failed 0"},
    };
    EXPECT_EQ(recaps(planned.output), plannedRecaps) << planned.output;
    // The dry run scanned and sent nothing.
    expectRequests(racks, 1, 0, 0);

    const Finished run = runToEnd(modulePlay);
    EXPECT_EQ(run.exitCode, 2) << run.output;
    const std::map<std::string, std::string> done = {
        {"rack1", racks.clean.subnet() + ": 6 phones: ok 6; retried 0; still failed 0"},
        {"rack2", racks.faulty.subnet() +
                      ": 6 phones: empty 2, ok 4; retried 2: 2 phones: empty 2; still failed 2"},
        {"rack3", racks.mixed.subnet() +
                      ": 5 phones: empty 1, ok 4; retried 1: 1 phone: empty 1; still failed 1"},
        {"rack4", racks.off +
                      ": 0 phones (vondrel-cli: no target: the scan found no phone); retried 0; "
                      "still failed 0"},
    };
    EXPECT_EQ(recaps(run.output), done) << run.output;
    EXPECT_EQ(failedHosts(run.output), kRacksFailed) << run.output;
    expectRequests(racks, 2, 1, 2);
    const std::map<std::string, int> lines = {
        {"rack1 ok", 6}, {"rack2 ok", 4}, {"rack2 empty", 2}, {"rack3 ok", 4}, {"rack3 empty", 1}};
    EXPECT_EQ(byRackAndOutcome(gathered()), lines);
}

// The module on its own: a list far longer than a pipe holds travels as a file, so the tool's
// bad-address lines never wait for a reader; exit 2 (more failed than max_failed allows) fails
// the task, changed because phones were reached, while a run that reached no phone changed
// nothing; expected phones that are missing are counted and never retried.
TEST_F(AnsibleExample, ModuleHandsItsTargetsOverAsAFileAndTellsTheTruth) {
    SimProcess faulty(rack(4, {{12, "badrequest@/recycle"}}));
    ASSERT_TRUE(faulty.running()) << faulty.error();
    // A stand-in for the tool that answers as it does with --expect: one phone found, one
    // listed but missing; it wants the expected list and the targets as files.
    const fs::path stub = home_ / "expecting-cli";
    std::ofstream(stub)
        << "#!/bin/sh\n"
           "case \" $* \" in *' --expect '*' --targets '*|*' --targets '*' --expect '*) ;;\n"
           "  *) echo \"no files: $*\" >&2; exit 1 ;; esac\n"
           "echo '{\"address\":\"127.0.0.10\",\"outcome\":\"ok\",\"message\":\"ok\","
           "\"elapsed_ms\":1,\"http_status\":200,\"reason\":\"\"}'\n"
           "echo '{\"address\":\"127.0.0.11\",\"outcome\":\"missing\",\"message\":\"\","
           "\"elapsed_ms\":0,\"http_status\":0,\"reason\":\"not found by the scan\"}'\n"
           "exit 0\n";
    fs::permissions(stub, fs::perms::owner_all);
    const fs::path playbook = home_ / "module.yml";
    std::ofstream(playbook)
        << "- hosts: rack1\n  gather_facts: false\n  tasks:\n"
           "    - vondrel_fleet:\n        cli: " VONDREL_CLI_BINARY
           "\n        command: lock\n"
           "        targets: \"{{ query('sequence', 'start=1 end=50000 format=host-%d') }}\"\n"
           "      register: long\n      ignore_errors: true\n"
           "    - vondrel_fleet:\n        cli: " VONDREL_CLI_BINARY
           "\n        command: stop\n"
           "        subnets: [\""
        << faulty.subnet()
        << "\"]\n"
           "      register: some\n      ignore_errors: true\n"
           "    - vondrel_fleet:\n        cli: "
        << stub.string()
        << "\n        command: stop\n"
           "        targets: [127.0.0.10]\n        expect: /etc/hostname\n"
           "        max_failed: 100%\n"
           "      register: expected\n"
           "    - debug:\n        msg: >-\n"
           "          facts long {{ long.failed }} {{ long.changed }} {{ long.rc }} {{ long.msg }} "
           "|\n"
           "          some {{ some.failed }} {{ some.changed }} {{ some.rc }}\n"
           "          {{ some.failed_phones | join(' ') }} |\n"
           "          expected {{ expected.changed }} {{ expected.msg }}\n"
           "          {{ expected.missing_phones | join(' ') }} [{{ expected.failed_phones | "
           "join(' ') }}]\n";
    const Finished run = runToEnd(
        {playbook_, "-i", inventoryFor({faulty.subnet(), "127.0.1", "127.0.2", "127.0.3"}).string(),
         playbook.string()});
    EXPECT_EQ(run.exitCode, 0) << run.output.substr(0, 2000);
    const std::regex facts(R"re("msg": "facts ([^"]*)")re");
    std::smatch found;
    ASSERT_TRUE(std::regex_search(run.output, found, facts)) << run.output.substr(0, 2000);
    EXPECT_EQ(found[1].str(),
              "long True False 2 50000 phones: bad-address 50000 | some True True 2 " +
                  faulty.subnet() + ".12 | expected True 2 phones: missing 1, ok 1 127.0.0.11 []");
}

TEST_F(AnsibleExample, ModuleDocumentationShowsItsOptionsExamplesAndReturnValues) {
    const Finished shown = runToEnd({doc_, "-M", (kExample / "library").string(), "vondrel_fleet"});
    ASSERT_EQ(shown.exitCode, 0) << shown.output;
    for (const char* part :
         {"VONDREL_FLEET", "OPTIONS", "EXAMPLES", "RETURN VALUES", "check mode", "= command",
          "subnets", "targets_file", "max_failed", "allow_empty", "failed_phones", "summary"})
        EXPECT_NE(shown.output.find(part), std::string::npos) << part << "\n" << shown.output;
}

}  // namespace
}  // namespace vondrel::test
