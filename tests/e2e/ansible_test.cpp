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

    // The example inventory with each rack's phone_subnet replaced by the one given.
    fs::path inventoryFor(const std::vector<std::string>& racks) const {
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
// have failed it twice.
const std::map<std::string, int> kRacksFailed = {
    {"rack1", 0}, {"rack2", 1}, {"rack3", 1}, {"rack4", 0}};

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

    const Finished run =
        runToEnd({playbook_, "-i", inventoryFor(racks.subnets()).string(),
                  (kExample / "fleet.yml").string(), "-e", "vondrel_cli=" VONDREL_CLI_BINARY});
    // A rack whose phones failed twice ends failed, and so does the run.
    EXPECT_EQ(run.exitCode, 2) << run.output;

    const std::string a = racks.faulty.subnet(), b = racks.mixed.subnet();
    const std::map<std::string, std::string> expected = {
        {"rack1", racks.clean.subnet() + ": 6 phones; first pass ok 6; retried 0; still failed 0"},
        {"rack2", a + ": 6 phones; first pass empty 2, ok 4; retried 2 (" + a + ".12 " + a +
                      ".13): empty 2; still failed 2 (" + a +
                      ".12: reply has no message, HTTP 400; " + a +
                      ".13: reply has no message, HTTP 200)"},
        {"rack3", b + ": 5 phones; first pass empty 1, ok 4; retried 1 (" + b +
                      ".14): empty 1; still failed 1 (" + b +
                      ".14: connection broke off, HTTP 200)"},
        {"rack4", racks.off + ": 0 phones; first pass none; retried 0; still failed 0"},
    };
    EXPECT_EQ(recaps(run.output), expected) << run.output;
    EXPECT_EQ(failedHosts(run.output), kRacksFailed) << run.output;
    // Each rack was scanned once, and only the phones that failed were asked a second time.
    expectRequests(racks, 1, 1, 2);
}

TEST_F(AnsibleExample, ModulePlaysADryRunInCheckModeThenRetriesOnlyTheFailedPhones) {
    const FourRacks racks;
    for (const SimProcess* sim : racks.all())
        ASSERT_TRUE(sim->running()) << sim->error();
    const std::vector<std::string> play = {playbook_,
                                           "-i",
                                           inventoryFor(racks.subnets()).string(),
                                           (kExample / "fleet_module.yml").string(),
                                           "-e",
                                           "vondrel_cli=" VONDREL_CLI_BINARY};

    std::vector<std::string> check = play;
    check.push_back("--check");
    const Finished planned = runToEnd(check);
    EXPECT_EQ(planned.exitCode, 0) << planned.output;
    const std::map<std::string, std::string> plannedRecaps = {
        {"rack1", racks.clean.subnet() + ": 6 phones: planned 6; retried 0; still failed 0"},
        {"rack2", racks.faulty.subnet() + ": 6 phones: planned 6; retried 0; still failed 0"},
        {"rack3", racks.mixed.subnet() + ": 5 phones: planned 5; retried 0; still failed 0"},
        {"rack4", racks.off + ": 0 phones; retried 0; still failed 0"},
    };
    EXPECT_EQ(recaps(planned.output), plannedRecaps) << planned.output;
    // The dry run scanned and sent nothing.
    expectRequests(racks, 1, 0, 0);

    const Finished run = runToEnd(play);
    EXPECT_EQ(run.exitCode, 2) << run.output;
    const std::map<std::string, std::string> done = {
        {"rack1", racks.clean.subnet() + ": 6 phones: ok 6; retried 0; still failed 0"},
        {"rack2", racks.faulty.subnet() +
                      ": 6 phones: empty 2, ok 4; retried 2: 2 phones: empty 2; still failed 2"},
        {"rack3", racks.mixed.subnet() +
                      ": 5 phones: empty 1, ok 4; retried 1: 1 phone: empty 1; still failed 1"},
        {"rack4", racks.off + ": 0 phones; retried 0; still failed 0"},
    };
    EXPECT_EQ(recaps(run.output), done) << run.output;
    EXPECT_EQ(failedHosts(run.output), kRacksFailed) << run.output;
    expectRequests(racks, 2, 1, 2);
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
