// The control centre against hostile phones, one misbehaviour per row, each row a fresh
// simulated fleet and a fresh centre process driven through its own window. For every row:
// the end state (which rows are listed and what their cells say, and that no request reached a
// phone it was not meant for, from the simulator's request log), the time the work took, and
// the process's peak resident memory (VmHWM) from /proc.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "HostileCenter.h"
#include "SimProcess.h"

namespace vondrel::test {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Far above what a bounded centre needs (about 150 MiB at rest), well below what the
// misbehaviours cost an unbounded one.
constexpr double kPeakMiB = 400;
// However the work went, the centre ends this soon after the close.
constexpr std::chrono::milliseconds kExit = 500ms;

// Under a sanitizer the process is several times slower and its memory is mostly the
// sanitizer's own (shadow memory, quarantine): times get a factor, peaks are only printed.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int kSlowdown = 10;  // exit times include the leak check at exit
constexpr bool kPeaksMeaningful = false;
#else
constexpr int kSlowdown = 1;
constexpr bool kPeaksMeaningful = true;
#endif

// Characters of a UTF-8 text (what a list cell shows), counting every lead byte.
std::size_t utf8Length(const std::string& text) {
    std::size_t n = 0;
    for (unsigned char c : text) {
        n += (c & 0xC0) != 0x80;
    }
    return n;
}

struct Outcome {
    const SimProcess& sim;
    const HostileCenter& center;
    fs::path shots;

    std::string ip(int host) const { return sim.subnet() + "." + std::to_string(host); }
    std::vector<json> rows() const { return center.rows(); }
    // The row whose address cell is `text`, or null.
    json row(const std::string& text) const {
        for (const json& r : rows()) {
            if (r.value("ip", "") == text) {
                return r;
            }
        }
        return nullptr;
    }
    std::vector<json> requests(int host, const std::string& path = "") const {
        std::vector<json> found;
        for (const json& line : sim.logLines()) {
            const std::string target = line.value("target", "");
            if (line.value("ip", "") == ip(host) &&
                (path.empty() || target.substr(0, target.find('?')) == path)) {
                found.push_back(line);
            }
        }
        return found;
    }
};

struct Row {
    std::string name;
    int first = 10;
    int count = 2;
    std::vector<std::string> faults;  // "HOST=FAULT[,...]"
    std::string fleetJson;
    std::vector<std::string> steps;
    // The step whose time is bounded ("scan", "stop", ...) and its bound.
    std::string timed;
    std::chrono::milliseconds bound{0};
    // Hosts that may get anything but the scan's probe; every other phone must not.
    std::set<int> commandHosts;
    std::function<void(const Outcome&)> check;
    // What the row's check needs to have happened (frames asked for, a file written), waited
    // for with a generous bound once the steps are done; null: nothing to wait for.
    std::function<bool(const Outcome&)> until;
    double peakMiB = kPeakMiB;
    // The UI thread's longest stall over the run (a 10 ms timer's worst lateness), when the
    // row's phone sends text the window shows; 0: not checked.
    std::chrono::milliseconds maxStall{0};
};

// gtest names the row rather than dumping its bytes.
void PrintTo(const Row& row, std::ostream* out) {
    *out << row.name;
}

// Each test process writes its own script once; ctest starts one process per row, so the
// file goes with the process rather than piling up in the temp directory.
struct TempScript {
    fs::path path;
    TempScript()
        : path(fs::temp_directory_path() / ("catalogue-" + std::to_string(getpid()) + ".lua")) {
        std::ofstream(path, std::ios::binary) << "-- posted once, to one phone\nprint('hi')\n";
    }
    ~TempScript() {
        std::error_code ignored;
        fs::remove(path, ignored);
    }
};

std::string scriptFile() {
    static const TempScript script;
    return script.path.string();
}

std::vector<std::string> hostFaults(int first, int count, const std::string& fault) {
    std::vector<std::string> faults;
    for (int host = first; host < first + count; ++host) {
        faults.push_back(std::to_string(host) + "=" + fault);
    }
    return faults;
}

std::vector<Row> catalogue() {
    std::vector<Row> table;
    {
        Row r;
        r.name = "ProbeRepliesOf64MiB";
        r.count = 61;  // .10 ... .69 answer the probe with 64 MiB; .70 is well
        r.faults = hostFaults(10, 60, "huge:67108864@/deviceinfo");
        r.steps = {"scan", "dump"};
        r.timed = "scan";
        r.bound = 10s;
        r.check = [](const Outcome& o) {
            const auto rows = o.rows();
            ASSERT_EQ(rows.size(), 1u);
            EXPECT_EQ(rows[0]["ip"], o.ip(70));
        };
        table.push_back(r);
    }
    {
        Row r;
        r.name = "NameOf1MB";
        r.faults = {"10=longname:1000000"};  // 1 MB: the reply still fits the probe's 1 MiB cap
        r.steps = {"scan", "monitor", "wait", "500", "dump"};
        r.timed = "monitor";
        r.bound = 1500ms;    // the usual build takes 30-120 ms
        r.maxStall = 250ms;  // every repaint of an unbounded name took 0.4-5 s
        r.commandHosts = {10, 11};
        r.check = [](const Outcome& o) {
            const json row = o.row(o.ip(10));
            ASSERT_TRUE(row.is_object()) << "the phone with the long name is not listed";
            const std::string name = row["name"];
            const auto chars = utf8Length(name);
            EXPECT_GT(chars, 0u);
            EXPECT_LE(chars, 1024u);
            EXPECT_EQ(name.substr(0, 10), "名字Name");
            EXPECT_TRUE(o.row(o.ip(11)).is_object());
        };
        table.push_back(r);
    }
    {
        Row r;
        r.name = "MessageOf10MB";
        r.faults = {"10=longmessage:10485760@/recycle"};
        r.steps = {"rows", "10", "2", "tick", "all", "stop", "dump"};
        r.timed = "stop";
        r.bound = 5s;
        r.maxStall = 250ms;  // converting the whole message stalled it for seconds
        r.commandHosts = {10, 11};
        r.check = [](const Outcome& o) {
            const json row = o.row(o.ip(10));
            ASSERT_TRUE(row.is_object());
            EXPECT_LE(utf8Length(row["log"]), 1024u);
            EXPECT_EQ(o.row(o.ip(11))["log"], "ok");
            EXPECT_EQ(o.requests(10, "/recycle").size(), 1u);
        };
        table.push_back(r);
    }
    {
        // The Vondrel reboot goes with 1 ms time-outs (raised to the floor): its deadline is a
        // few seconds, whatever the phone does.
        Row r;
        r.name = "TricklerHoldsACommandNoLongerThanItsDeadline";
        r.faults = {"10=trickle:300@/reboot2"};
        r.steps = {"rows", "10", "2", "tick", "all", "operate", "1", "dump"};
        r.timed = "operate";
        r.bound = 8s;
        r.commandHosts = {10, 11};
        r.check = [](const Outcome& o) {
            EXPECT_EQ(o.requests(10, "/reboot2").size(), 1u);
            EXPECT_EQ(o.requests(11, "/reboot2").size(), 1u);
        };
        table.push_back(r);
    }
    {
        // Low in the range, so its probe goes out early and the 5 s are the deadline's, not
        // the posting's (about 2.6 s for 255 hosts).
        Row r;
        r.name = "ScanOf255WithATricklerEndsWithin5s";
        r.faults = {"10=trickle:300"};
        r.steps = {"scan", "dump"};
        r.timed = "scan";
        r.bound = 5s;
        r.check = [](const Outcome& o) {
            EXPECT_TRUE(o.row(o.ip(11)).is_object());
            EXPECT_EQ(o.requests(10, "/deviceinfo").size(), 1u);
        };
        table.push_back(r);
    }
    {
        // "031" is 25 when read as octal; .25 exists and would log anything sent to it.
        Row r;
        r.name = "LeadingZeroAddressGoesToTheDecimalHost";
        r.first = 25;
        r.count = 7;
        r.faults = {"31=zeroip", "25=badrequest@/deviceinfo"};
        for (int host = 26; host <= 30; ++host) {
            r.faults.push_back(std::to_string(host) + "=refuse");
        }
        r.steps = {"scan", "tick", "all", "stop", "monitor", "wait", "1500", "dump"};
        r.timed = "stop";
        r.bound = 5s;
        r.commandHosts = {31};
        r.check = [](const Outcome& o) {
            const auto rows = o.rows();
            ASSERT_EQ(rows.size(), 1u);
            EXPECT_EQ(rows[0]["ip"], o.sim.subnet() + ".031");  // kept as reported
            EXPECT_EQ(rows[0]["log"], "ok");
            EXPECT_EQ(o.requests(31, "/recycle").size(), 1u);
            EXPECT_GE(o.requests(31, "/snapshot").size(), 1u);
        };
        r.until = [](const Outcome& o) { return !o.requests(31, "/snapshot").empty(); };
        table.push_back(r);
    }
    {
        Row r;
        r.name = "BlankPaddedAddressesGoToTheTrimmedAddress";
        r.count = 3;
        r.faults = {"10=padip", "11=padip:lead", "12=padip:trail"};
        r.steps = {"scan", "tick", "all", "stop", "dump"};
        r.timed = "stop";
        r.bound = 5s;
        r.commandHosts = {10, 11, 12};
        r.check = [](const Outcome& o) {
            const std::string texts[] = {" " + o.ip(10) + " ", " " + o.ip(11), o.ip(12) + " "};
            for (int i = 0; i < 3; ++i) {
                SCOPED_TRACE(texts[i]);
                const json row = o.row(texts[i]);
                ASSERT_TRUE(row.is_object()) << "not listed under the text it reported";
                EXPECT_EQ(row["log"], "ok");
                EXPECT_EQ(o.requests(10 + i, "/recycle").size(), 1u);
            }
        };
        table.push_back(r);
    }
    {
        Row r;
        r.name = "RedirectOfAPostToAnotherPhoneIsNotFollowed";
        r.faults = {"10=redirect:11@/spawn"};
        r.steps = {"scan", "tick", "@10", "run", scriptFile(), "dump"};
        r.timed = "run";
        r.bound = 5s;
        r.commandHosts = {10};
        r.check = [](const Outcome& o) {
            EXPECT_EQ(o.requests(10, "/spawn").size(), 1u);
            EXPECT_TRUE(o.requests(11, "/spawn").empty()) << "the script was posted on";
            const json row = o.row(o.ip(10));
            ASSERT_TRUE(row.is_object());
            EXPECT_NE(row["log"], "ok");
        };
        table.push_back(r);
    }
    {
        Row r;
        r.name = "CookieFloodKeepsTheStoreBounded";
        r.count = 1;
        r.faults = {"10=cookieflood:20"};
        r.steps = {"rows", "10", "1", "monitor", "wait", "3000", "dump"};
        r.commandHosts = {10};
        r.check = [](const Outcome& o) {
            const auto frames = o.requests(10, "/snapshot");
            // More cookies were handed out than a host may keep.
            ASSERT_GE(frames.size() * 20, 100u) << "too few frames to tell";
            long most = 0;
            for (const json& request : frames) {
                for (const json& header : request["headers"]) {
                    if (header[0] == "Cookie") {
                        const std::string value = header[1];
                        most = std::max(most, long(std::count(value.begin(), value.end(), '=')));
                    }
                }
            }
            EXPECT_LE(most, 50) << "cookies sent back to one host";
        };
        r.until = [](const Outcome& o) { return o.requests(10, "/snapshot").size() * 20 >= 100; };
        table.push_back(r);
    }
    {
        Row r;
        r.name = "TabInNameAndLeadingZeroRunningAreListed";
        r.count = 3;
        r.faults = {"10=tabname", "11=zerorunning", "12=zerorunning"};
        r.fleetJson = R"({"phones":[{"host":11,"running":true}]})";
        r.steps = {"scan", "dump"};
        r.timed = "scan";
        r.bound = 5s;
        r.check = [](const Outcome& o) {
            EXPECT_EQ(o.rows().size(), 3u);
            EXPECT_FALSE(o.row("").is_object()) << "a phone was folded into the empty row";
            const json tab = o.row(o.ip(10));
            ASSERT_TRUE(tab.is_object());
            EXPECT_NE(tab["name"].get<std::string>().find("模拟设备10"), std::string::npos);
            EXPECT_EQ(o.row(o.ip(11)).value("state", ""), "正在运行脚本");
            EXPECT_EQ(o.row(o.ip(12)).value("state", ""), "未运行脚本");
        };
        table.push_back(r);
    }
    {
        Row r;
        r.name = "RightToLeftOverrideNeverReachesAFileName";
        r.count = 1;
        r.faults = {"10=rloname"};
        r.steps = {"scan", "monitor", "wait", "500", "shot", "1", "wait", "2000", "dump"};
        r.commandHosts = {10};
        r.check = [](const Outcome& o) {
            std::vector<std::string> names;
            for (const auto& entry : fs::directory_iterator(o.shots)) {
                names.push_back(entry.path().filename().string());
            }
            ASSERT_EQ(names.size(), 1u) << "one double-click, one file";
            EXPECT_EQ(names[0].find("\xE2\x80\xAE"), std::string::npos) << names[0];
            EXPECT_EQ(names[0].rfind("模拟设备10_gnp_", 0), 0u) << names[0];
            EXPECT_GT(fs::file_size(o.shots / names[0]), 0u);
        };
        r.until = [](const Outcome& o) {
            for (const auto& entry : fs::directory_iterator(o.shots)) {
                if (fs::file_size(entry.path()) > 0) {
                    return true;
                }
            }
            return false;
        };
        table.push_back(r);
    }
    {
        // Each frame is cut at its cap, and all of them together at the process's budget.
        Row r;
        r.name = "TwentyViewsOfEndlessSnapshots";
        r.count = 20;
        r.faults = hostFaults(10, 20, "endless@/snapshot");
        r.steps = {"rows", "10", "20", "monitor", "wait", "8000", "dump"};
        for (int host = 10; host < 30; ++host) {
            r.commandHosts.insert(host);
        }
        r.check = [](const Outcome& o) {
            // The views kept asking: each cut frame ended its fetch.
            EXPECT_GE(o.requests(10, "/snapshot").size(), 2u);
        };
        r.until = [](const Outcome& o) { return o.requests(10, "/snapshot").size() >= 2; };
        table.push_back(r);
    }
    {
        Row r;
        r.name = "DoubleClicksOnASilentViewStartOneCapture";
        r.count = 1;
        r.faults = {"10=silent@/snapshot"};
        r.steps = {"rows", "10", "1", "monitor", "wait", "300", "shot", "1", "20", "wait", "1000"};
        r.commandHosts = {10};
        r.check = [](const Outcome& o) {
            std::size_t captures = 0;
            for (const json& request : o.requests(10, "/snapshot")) {
                captures +=
                    request["target"].get<std::string>().find("ext=png") != std::string::npos;
            }
            EXPECT_EQ(captures, 1u) << "a double-click while a capture runs must be ignored";
            // Cut off by the close: nothing written, not even an empty file.
            EXPECT_TRUE(fs::is_empty(o.shots));
        };
        r.until = [](const Outcome& o) {
            for (const json& request : o.requests(10, "/snapshot")) {
                if (request["target"].get<std::string>().find("ext=png") != std::string::npos) {
                    return true;
                }
            }
            return false;
        };
        table.push_back(r);
    }
    {
        // About 87 000 members in one object per reply: reading one cost seconds, under the
        // list's lock. Five of the phones report one address, which still gives one row.
        Row r;
        r.name = "ProbeRepliesOfManyMembers";
        r.count = 11;  // .10 ... .19 answer with many members; .20 is well
        for (int host = 10; host < 20; ++host) {
            r.faults.push_back(std::to_string(host) + "=wide@/deviceinfo" +
                               (host < 15 ? ",wrongip:127.0.0.200" : ""));
        }
        r.steps = {"scan", "dump"};
        r.timed = "scan";
        r.bound = 10s;
        r.maxStall = 500ms;  // each reading held the window for seconds
        r.check = [](const Outcome& o) {
            EXPECT_EQ(o.rows().size(), 7u);
            EXPECT_TRUE(o.row("127.0.0.200").is_object()) << "the shared address is not listed";
            for (int host = 15; host <= 20; ++host) {
                const json row = o.row(o.ip(host));
                ASSERT_TRUE(row.is_object()) << host;
                EXPECT_EQ(row.value("name", ""), "模拟设备" + std::to_string(host));
                EXPECT_EQ(row.value("state", ""), "未运行脚本");
            }
        };
        table.push_back(r);
    }
    {
        // Every reply just under the probe's cap, in the two shapes that cost a reading most:
        // many members, and text that is not UTF-8 (each byte of it read as four).
        Row r;
        r.name = "FleetOf254AtTheReplyCap";
        r.first = 1;
        // Unoptimised and under a sanitizer a reading costs a hundred times as much: a tenth
        // of the fleet still shows it safe at the cap.
        r.count = kSlowdown == 1 ? 254 : 25;
        for (int host = 1; host <= r.count; ++host) {
            r.faults.push_back(std::to_string(host) + (host % 2
                                                           ? "=wide@/deviceinfo"
                                                           : "=longmessage:1048000@/deviceinfo"));
        }
        r.steps = {"scan", "dump"};
        r.timed = "scan";
        r.bound = 15s;
        r.maxStall = 500ms;  // the readings, one after another under the lock, took seconds
        r.check = [count = r.count](const Outcome& o) {
            const auto rows = o.rows();
            std::set<std::string> addresses;
            for (const json& row : rows) {
                addresses.insert(row.value("ip", ""));
            }
            EXPECT_EQ(rows.size(), std::size_t(count));
            EXPECT_EQ(addresses.size(), rows.size()) << "an address is listed twice";
            EXPECT_TRUE(addresses.count(o.ip(1)) && addresses.count(o.ip(count)));
        };
        table.push_back(r);
    }
    return table;
}

class Catalogue : public ::testing::TestWithParam<Row> {};

TEST_P(Catalogue, EndStateTimeAndPeakMemory) {
    const Row& row = GetParam();
    SimProcess::Options options;
    options.first = row.first;
    options.count = row.count;
    for (const std::string& fault : row.faults) {
        options.args.insert(options.args.end(), {"--fault", fault});
    }
    options.fleetJson = row.fleetJson;
    SimProcess sim(options);
    ASSERT_TRUE(sim.running()) << sim.error();

    const fs::path shots = fs::temp_directory_path() /
                           ("catalogue-shots-" + std::to_string(getpid()) + "-" + row.name);
    fs::remove_all(shots);
    fs::create_directories(shots);
    HostileCenter center(VONDREL_HOSTILE_CENTER, sim.subnet(), shots.string(), row.steps);
    ASSERT_TRUE(center.started());
    const bool done = center.readUntil("done", 40s);
    ASSERT_FALSE(center.killedForMemory()) << "resident memory passed the test's cap";
    ASSERT_TRUE(done) << "the steps did not finish";
    if (row.until) {
        const Outcome outcome{sim, center, shots};
        const auto limit = std::chrono::steady_clock::now() + 60s;
        bool reached = row.until(outcome);
        while (!reached && std::chrono::steady_clock::now() < limit) {
            std::this_thread::sleep_for(100ms);
            reached = row.until(outcome);
        }
        EXPECT_TRUE(reached) << "what the check needs never happened";
    }
    const double peak = center.peakMiB();
    std::chrono::milliseconds took{};
    EXPECT_EQ(center.terminate(10s, &took), 0) << "no clean exit after the close";

    if (!row.timed.empty()) {
        const auto ms = center.figure(row.timed + "-ms");
        ASSERT_TRUE(ms.has_value());
        EXPECT_LE(*ms, double(row.bound.count() * kSlowdown)) << row.timed << " took too long";
        std::printf("%s: %s %.0f ms (bound %lld ms)\n", row.name.c_str(), row.timed.c_str(), *ms,
                    static_cast<long long>(row.bound.count()));
    }
    std::printf("%s: peak %.0f MiB, exit %lld ms after the close\n", row.name.c_str(), peak,
                static_cast<long long>(took.count()));
    for (const std::string& line : center.lines()) {
        if (line.rfind("done ", 0) == 0 || line.rfind("stall-max-ms ", 0) == 0) {
            std::printf("%s: %s\n", row.name.c_str(), line.c_str());
        }
    }
    if (kPeaksMeaningful) {
        EXPECT_LE(peak, row.peakMiB);
    }
    EXPECT_LE(took, kExit * kSlowdown);
    if (row.maxStall.count() > 0) {
        const auto stall = center.figure("stall-max-ms");
        ASSERT_TRUE(stall.has_value());
        EXPECT_LE(*stall, double(row.maxStall.count() * kSlowdown)) << "the UI thread stalled";
    }

    for (const json& line : sim.logLines()) {
        const std::string target = line.value("target", "");
        if (target == "/deviceinfo") {
            continue;
        }
        const std::string ip = line.value("ip", "");
        const int host = std::stoi(ip.substr(ip.rfind('.') + 1));
        EXPECT_TRUE(row.commandHosts.count(host))
            << "a request reached another phone: " << ip << " " << target;
    }
    row.check(Outcome{sim, center, shots});
    fs::remove_all(shots);
}

INSTANTIATE_TEST_SUITE_P(Hostile, Catalogue, ::testing::ValuesIn(catalogue()),
                         [](const auto& row) { return row.param.name; });

// Closing the main window while 监控全部 builds its 108 views: the build obeys the stop.
TEST(CatalogueClose, DuringABuildOf108ViewsEndsWithin200ms) {
    SimProcess::Options options;
    options.count = 108;
    options.log = false;
    SimProcess sim(options);
    ASSERT_TRUE(sim.running()) << sim.error();
    HostileCenter center(VONDREL_HOSTILE_CENTER, sim.subnet(), "",
                         {"rows", "10", "108", "monitor-building"});
    ASSERT_TRUE(center.started());
    ASSERT_TRUE(center.readUntil("building", 30s)) << "the build never let an event through";
    ASSERT_FALSE(center.saw("built")) << "the build was over before it could be interrupted";
    std::chrono::milliseconds took{};
    EXPECT_EQ(center.terminate(10s, &took), 0);
    std::printf("closed during the build: exit %lld ms after the close\n",
                static_cast<long long>(took.count()));
    // Had the close come only after a complete build, the timing above would prove nothing.
    if (const auto views = center.figure("built")) {
        std::printf("views built before the build stopped: %.0f\n", *views);
        EXPECT_LT(*views, 108) << "the build ran to its end after the close";
    }
    EXPECT_LE(took, 200ms * kSlowdown);
    if (kPeaksMeaningful) {
        EXPECT_LE(center.peakMiB(), kPeakMiB);
    }
}

}  // namespace
}  // namespace vondrel::test
