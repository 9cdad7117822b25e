// The batch commands end to end: the ticked rows' phones in the simulated fleet receive exactly
// the command's request, and each row shows its own phone's outcome.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "CommandFixture.h"
#include "FleetLog.h"
#include "SimProcess.h"
#include "control/BatchCommands.h"
#include "control/BatchDriver.h"
#include "control/ListSort.h"
#include "control/UploadBody.h"
#include "threading/StopToken.h"

namespace vondrel::test {
namespace {

using namespace std::chrono_literals;

constexpr const char* kAccept = "text/html, application/xhtml+xml, */*";
constexpr const char* kUserAgent =
    "Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.1; WOW64; Trident/5.0)";
// Expected on the POST cases even where the body is JSON, such as brightness and preferences;
// RebootNorvik is the one case that expects application/json instead.
constexpr const char* kForm = "application/x-www-form-urlencoded";

// A folder of script files for one test.
class ScriptFolder {
  public:
    ScriptFolder() {
        // mkdtemp overwrites the X characters in place, so the template has to be a writable array
        // and not a pointer to a literal; on success the array itself holds the new folder's name.
        char pattern[] = "/tmp/vondrel-batch-XXXXXX";
        dir_ = mkdtemp(pattern) ? pattern : "/tmp";
    }
    ~ScriptFolder() { std::filesystem::remove_all(dir_); }
    // The stream is a temporary, destroyed at the end of its statement, so the bytes are flushed
    // and the file closed before the path is returned. Binary mode keeps CRLF and NUL bytes as
    // given, and empty `bytes` still creates the file.
    std::string write(const std::string& name, const std::string& bytes) {
        const std::string path = dir_ + "/" + name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    // Creates nothing, so a test can also use it to name a file that does not exist.
    std::string path(const std::string& name) const { return dir_ + "/" + name; }

  private:
    std::string dir_;
};

// The length is passed explicitly because the text contains a NUL, at which construction from a
// plain C string would stop. CRLF, a multi-byte character, the NUL and a 0xFF byte, which is never
// valid in UTF-8, make a newline translation, string truncation or re-encoding on the way show up
// as a body mismatch.
const std::string kScript("local n = 1\r\nprint(\"跑\")\0\xff tail", 31);

// One command as the operator gives it, and what must arrive.
struct CommandCase {
    const char* label;
    // Runs on the test's thread and only starts the command; the test then calls finish() before
    // it looks at any result. Script files are created here, inside the folder the test owns.
    std::function<void(CommandRig&, ScriptFolder&)> start;
    const char* method;
    int port;
    const char* target;
    // Called after the command has finished, to build the expected bytes. A null function and one
    // returning an empty string differ: null expects no Content-Type, while the empty string still
    // expects a POST with its Content-Type.
    std::function<std::string(ScriptFolder&)> body;  // empty: a GET
    const char* contentType;                         // on a POST
    const char* resultOn;                            // 操作日志 of a phone that answers
    // Rows start with an "old" text, so an empty string here means the command cleared the cell,
    // not that it left the row alone.
    const char* resultOff;                           // ... of one that is off
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// CommandCase. Without it, a failing case would be printed as a dump of the struct's bytes.
void PrintTo(const CommandCase& c, std::ostream* out) {
    *out << c.label;
}

const CommandCase kCases[] = {
    {"StopScripts", [](CommandRig& r, ScriptFolder&) { startStopScripts(r.context); }, "GET", 46952,
     "/recycle", nullptr, nullptr, "ok", ""},
    {"RunScripts",
     [](CommandRig& r, ScriptFolder& f) { startRunScripts(r.context, f.write("a.lua", kScript)); },
     "POST", 46952, "/spawn", [](ScriptFolder&) { return kScript; }, kForm, "ok", ""},
    {"UploadChineseName",
     [](CommandRig& r, ScriptFolder& f) { startUpload(r.context, f.write("脚本一.lua", kScript)); },
     "POST", 46952, "/write_script_file",
     [](ScriptFolder& f) { return uploadBody(f.path("脚本一.lua"), toBytes(kScript)); }, kForm,
     "ok", ""},
    {"RebootNorvik", [](CommandRig& r, ScriptFolder&) { startDeviceOperation(r.context, 0); },
     "POST", 58081, "/system/reboot", [](ScriptFolder&) { return std::string("{\r\n \r\n \r\n}"); },
     "application/json", "ok", ""},
    {"RebootVondrel", [](CommandRig& r, ScriptFolder&) { startDeviceOperation(r.context, 1); },
     "GET", 46952, "/reboot2", nullptr, nullptr, "ok", ""},
    {"Respring", [](CommandRig& r, ScriptFolder&) { startDeviceOperation(r.context, 2); }, "GET",
     46952, "/respring", nullptr, nullptr, "ok", ""},
    {"LockScreen", [](CommandRig& r, ScriptFolder&) { startDeviceOperation(r.context, 3); }, "GET",
     46952, "/lock_screen", nullptr, nullptr, "ok", ""},
    {"UnlockScreen", [](CommandRig& r, ScriptFolder&) { startDeviceOperation(r.context, 4); },
     "GET", 46952, "/unlock_screen", nullptr, nullptr, "ok", ""},
    {"BrightnessAt7",
     [](CommandRig& r, ScriptFolder&) {
         r.panel.slider = 7;
         startDeviceOperation(r.context, 5);
     },
     "POST", 46952, "/set_brightness", [](ScriptFolder&) { return std::string("{\"level\":0.7}"); },
     kForm, "ok", ""},
    {"BrightnessAt10",
     [](CommandRig& r, ScriptFolder&) {
         r.panel.slider = 10;
         startDeviceOperation(r.context, 5);
     },
     "POST", 46952, "/set_brightness", [](ScriptFolder&) { return std::string("{\"level\":1}"); },
     kForm, "ok", ""},
    {"SetPreferences", [](CommandRig& r, ScriptFolder&) { startDeviceOperation(r.context, 6); },
     "POST", 46952, "/set_user_conf",
     [](ScriptFolder&) {
         return std::string(
             "{\"no_nosim_alert\":true,\"no_low_power_alert\":true,\"no_idle\":true,"
             "\"script_on_daemon\":true,\"script_end_hint\":true}");
     },
     kForm, "ok", ""},
};

class BatchCommandTest : public ::testing::TestWithParam<CommandCase> {};

// Rows: three answering phones ticked, one phone unticked, one ticked address nobody serves.
TEST_P(BatchCommandTest, OnlyTickedPhonesReceiveTheRequestAndShowTheirOutcome) {
    const CommandCase& c = GetParam();
    SimProcess sim(fleetOptions(10, 4));
    ASSERT_TRUE(sim.running()) << sim.error();
    // The fleet holds phones 10 to 13, so .200 lies outside it and a request sent there adds no
    // line to the log.
    const std::string off = sim.subnet() + ".200";
    // Declared after the simulator and so destroyed before it: the rig's destructor waits for its
    // threads while the phones can still answer.
    CommandRig rig;
    rig.addRow(sim.ip(0), true, "old0");
    rig.addRow(sim.ip(1), false, "old1");
    rig.addRow(sim.ip(2), true, "old2");
    // From here on row and phone numbers differ: this address takes row 3, so phone 3 sits on row
    // 4. The loop over the log below counts phones, the cell checks at the end count rows.
    rig.addRow(off, true, "old3");
    rig.addRow(sim.ip(3), true, "old4");
    ScriptFolder folder;

    c.start(rig, folder);
    // The cells are written by the driver's threads, so the results are final only after this
    // returns true.
    ASSERT_TRUE(rig.finish());

    const auto lines = sim.waitForLogLines(3, 5s);
    for (int phone : {0, 2, 3}) {
        const std::string ip = sim.ip(phone);
        const auto got = requestsTo(lines, ip, c.target);
        // Catches a repeated request as well as a lost one, and being an ASSERT it stops before
        // front() is called on an empty vector.
        ASSERT_EQ(got.size(), 1u) << ip;
        const auto& line = got.front();
        EXPECT_EQ(line.value("method", ""), c.method);
        EXPECT_EQ(line.value("port", 0), c.port);
        EXPECT_EQ(line.value("version", ""), "HTTP/1.1");
        const std::string expectedBody = c.body ? c.body(folder) : std::string();
        EXPECT_EQ(SimProcess::logBody(line), expectedBody);
        // The defaults passed to value() can't match a real expectation, so a field absent from
        // the log line fails the comparison instead of throwing. -1, for instance, differs even
        // from an empty body's length of 0.
        EXPECT_EQ(line.value("bodyLength", -1), static_cast<int>(expectedBody.size()));
        if (c.body) {
            // headerValue returns the first match, so a duplicated header would go unnoticed
            // without this count.
            EXPECT_EQ(headerCount(line, "Content-Type"), 1);
            EXPECT_EQ(headerValue(line, "Content-Type"), c.contentType);
        } else {
            EXPECT_EQ(headerCount(line, "Content-Type"), 0);
        }
        EXPECT_EQ(headerValue(line, "Accept"), kAccept);
        EXPECT_EQ(headerValue(line, "Accept-Language"), "zh-cn");
        EXPECT_EQ(headerValue(line, "User-Agent"), kUserAgent);
        EXPECT_EQ(headerValue(line, "Referer"),
                  "http://" + ip + ":" + std::to_string(c.port) + c.target);
    }
    // Nothing but the three requests reached the fleet: the unticked phone got none.
    EXPECT_EQ(lines.size(), 3u);
    EXPECT_TRUE(requestsTo(lines, sim.ip(1), c.target).empty());

    EXPECT_EQ(rig.list.cellText(0, kColumnLog), c.resultOn);
    // The unticked row must keep its earlier text; a batch that cleared the whole column first
    // would fail here.
    EXPECT_EQ(rig.list.cellText(1, kColumnLog), "old1");
    EXPECT_EQ(rig.list.cellText(2, kColumnLog), c.resultOn);
    EXPECT_EQ(rig.list.cellText(3, kColumnLog), c.resultOff);
    EXPECT_EQ(rig.list.cellText(4, kColumnLog), c.resultOn);
    EXPECT_TRUE(rig.panel.informations().empty());
}

// The labels become part of the test names, so they must be unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(EveryCommand, BatchCommandTest, ::testing::ValuesIn(kCases),
                         [](const auto& named) { return std::string(named.param.label); });

TEST(BatchCommands, UploadArrivesAsTheFileNameInUtf8AndTheExactBytes) {
    SimProcess sim(fleetOptions(10, 1));
    ASSERT_TRUE(sim.running()) << sim.error();
    CommandRig rig;
    rig.addRow(sim.ip(0), true);
    ScriptFolder folder;
    startUpload(rig.context, folder.write("脚本一.lua", kScript));
    ASSERT_TRUE(rig.finish());

    const auto got = requestsTo(sim.waitForLogLines(1, 5s), sim.ip(0), "/write_script_file");
    ASSERT_EQ(got.size(), 1u);
    // Parsed with an independent JSON reader instead of being compared with uploadBody's output,
    // so a mistake in that helper can't hide by appearing on both sides.
    const auto body = nlohmann::json::parse(SimProcess::logBody(got.front()));
    EXPECT_EQ(body.at("filename").get<std::string>(), "脚本一.lua");
    // kScript holds a NUL and a 0xFF byte, so equality after decoding shows that the data survived
    // as bytes and not as text.
    EXPECT_EQ(decodeBase64(body.at("data").get<std::string>()), kScript);
    EXPECT_EQ(rig.list.cellText(0, kColumnLog), "ok");
}

TEST(BatchCommands, WithoutAChosenFileTheOperatorIsToldAndNothingIsSent) {
    SimProcess sim(fleetOptions(10, 1));
    ASSERT_TRUE(sim.running()) << sim.error();
    CommandRig rig;
    rig.addRow(sim.ip(0), true, "keep");
    startRunScripts(rig.context, "");
    startUpload(rig.context, "");
    ASSERT_TRUE(rig.finish());

    const auto shown = rig.panel.informations();
    // One message for each of the two commands. The ASSERT also keeps the loop below from passing
    // on an empty list.
    ASSERT_EQ(shown.size(), 2u);
    for (const auto& [text, caption] : shown) {
        EXPECT_EQ(text, "请先选择脚本文件");
        EXPECT_EQ(caption, "信息：");
    }
    EXPECT_TRUE(sim.logLines().empty());
    EXPECT_EQ(rig.list.cellText(0, kColumnLog), "keep");
}

// A script file that cannot be sent is refused before anything goes out, with the reason; a
// path that gives nothing to read is refused as the command line refuses it (an empty body
// would stop every phone's script and show each row as done).
TEST(BatchCommands, AScriptFileThatCannotBeSentIsRefusedAndNothingIsSent) {
    SimProcess sim(fleetOptions(10, 1));
    ASSERT_TRUE(sim.running()) << sim.error();
    CommandRig rig;
    rig.addRow(sim.ip(0), true, "keep");
    ScriptFolder folder;
    const std::string big = folder.write("big.lua", "");
    std::filesystem::resize_file(big, (64u << 20) + 1);  // sparse: no 64 MiB written
    const std::string fits = folder.write("fits.lua", "");
    std::filesystem::resize_file(fits, 64u << 20);
    const std::pair<std::string, const char*> cases[] = {
        {big, "脚本文件过大"},
        // A device tells no size: it is too large once it passes the bound as it is read.
        {"/dev/zero", "脚本文件过大"},
        {folder.path("gone.lua"), "无法读取脚本文件"},
        {folder.path(""), "无法读取脚本文件"},  // a folder
    };
    for (const auto& [path, reason] : cases) {
        startRunScripts(rig.context, path);
        startUpload(rig.context, path);
        ASSERT_TRUE(rig.finish());
        const auto shown = rig.panel.informations();
        ASSERT_GE(shown.size(), 2u) << path;
        for (std::size_t i = shown.size() - 2; i < shown.size(); ++i) {
            EXPECT_EQ(shown[i].first, reason) << path;
            EXPECT_EQ(shown[i].second, "信息：") << path;
        }
    }
    EXPECT_EQ(rig.panel.informations().size(), 2 * std::size(cases));
    EXPECT_TRUE(sim.logLines().empty());
    EXPECT_EQ(rig.list.cellText(0, kColumnLog), "keep");

    // A file of exactly the bound still goes.
    startRunScripts(rig.context, fits);
    ASSERT_TRUE(rig.finish());
    const auto got = requestsTo(sim.waitForLogLines(1, 30s), sim.ip(0), "/spawn");
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got.front().value("bodyLength", -1), 64 << 20);
    EXPECT_EQ(rig.panel.informations().size(), 2 * std::size(cases));
}

// A reboot reports "ok" when the request reached the phone, though a rebooting phone may never
// answer, and nothing when it never got there.
TEST(BatchCommands, BothRebootsTellAPhoneThatGotTheRequestFromOneThatDidNot) {
    for (const int comboIndex : {0, 1}) {
        // A fleet each: a phone that took a reboot is offline for a while after it.
        SimProcess sim(fleetOptions(10, 3, {"--fault", "11=silent", "--fault", "12=refuse"}));
        ASSERT_TRUE(sim.running()) << sim.error();
        CommandRig rig;
        for (int i = 0; i < 3; ++i) {
            // ip(0) is phone 10, which has no fault, ip(1) is 11, the silent one, and ip(2) is 12,
            // which refuses the connection.
            rig.addRow(sim.ip(i), true, "old");
        }
        rig.addRow("not-an-address", true, "old");
        startDeviceOperation(rig.context, comboIndex);
        // Twice the default limit, because the batch doesn't end until the silent phone's request
        // has run into its receive time-out.
        ASSERT_TRUE(rig.finish(120s));
        EXPECT_EQ(rig.list.cellText(0, kColumnLog), "ok") << comboIndex;
        EXPECT_EQ(rig.list.cellText(1, kColumnLog), "ok") << "silent, " << comboIndex;
        EXPECT_EQ(rig.list.cellText(2, kColumnLog), "") << "refused, " << comboIndex;
        EXPECT_EQ(rig.list.cellText(3, kColumnLog), "") << "no address, " << comboIndex;
    }
}

TEST(BatchCommands, ComboIndicesOutsideTheTableDoNothing) {
    SimProcess sim(fleetOptions(10, 1));
    ASSERT_TRUE(sim.running()) << sim.error();
    CommandRig rig;
    rig.addRow(sim.ip(0), true, "keep");
    // The commands tested above use indices 0 to 6, so -1 and 7 are the nearest values on either
    // side.
    for (int index : {-1, 7, 100}) {
        startDeviceOperation(rig.context, index);
        // Checked straight after the call, without waiting: an ignored index must not even start a
        // driver thread.
        EXPECT_EQ(rig.launcher.liveThreads(), 0) << index;
    }
    startStopScripts(rig.context);  // something that does send, to know the log works
    ASSERT_TRUE(rig.finish());
    const auto lines = sim.waitForLogLines(1, 5s);
    // Exactly one line also shows that none of the three ignored indices sent a request.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines.front().value("target", ""), "/recycle");
}

// With slow phones, a request lasts at least `slowMs`; were more than `bound` in flight at
// once, some `bound` + 1 consecutive arrivals would fall within less than that.
void expectAtMostInFlight(const std::vector<nlohmann::json>& lines, const std::string& target,
                          std::size_t bound, long long slowMs) {
    std::vector<long long> arrivals;
    for (const auto& line : lines) {
        if (line.value("target", "") == target) {
            arrivals.push_back(line.value("timeMs", 0LL));
        }
    }
    // The check compares neighbours in time, so it must not depend on the order in which the
    // simulator's threads wrote their lines.
    std::sort(arrivals.begin(), arrivals.end());
    // Adding to k instead of subtracting from size() avoids unsigned wrap-around when there are
    // fewer arrivals than `bound`; the loop then checks nothing. With 25 arrivals and a bound of
    // 10, k runs from 0 to 14.
    for (std::size_t k = 0; k + bound < arrivals.size(); ++k) {
        // The 100 ms allow for timing jitter: with phones slowed to 1500 ms, arrivals k and k +
        // bound must lie at least 1400 ms apart.
        EXPECT_GE(arrivals[k + bound] - arrivals[k], slowMs - 100)
            << "requests " << k << " and " << k + bound << " were in flight together";
    }
}

TEST(BatchCommands, MoreTickedPhonesThanThePoolNeverHaveMoreThanItInFlight) {
    constexpr int kPhones = 45;
    // Must match the delay in the "all=slow:1500" fault below, since the spacing check is derived
    // from it.
    constexpr long long kSlowMs = 1500;
    SimProcess sim(fleetOptions(10, kPhones, {"--fault", "all=slow:1500", "--threads", "4"}));
    ASSERT_TRUE(sim.running()) << sim.error();
    const struct {
        const char* target;
        std::size_t bound;
        std::function<void(CommandContext&)> start;
        // More than twice the bound in both runs, so that freed places are refilled: 25 rows
        // against 10, and 45 against 20.
        int rows;
    } runs[] = {
        {"/recycle", 10, [](CommandContext& c) { startStopScripts(c); }, 25},
        {"/respring", 20, [](CommandContext& c) { startDeviceOperation(c, 2); }, kPhones},
    };
    for (const auto& run : runs) {
        CommandRig rig;
        for (int i = 0; i < run.rows; ++i) {
            rig.addRow(sim.ip(i), true);
        }
        // The peak is kept in static state shared by all batches, so it has to be cleared before
        // each run or the earlier one would count too.
        BatchInFlight::resetPeak();
        run.start(rig.context);
        ASSERT_TRUE(rig.finish());
        // Equality checks both directions: the pool never exceeded its bound, and it did fill up
        // completely.
        EXPECT_EQ(BatchInFlight::peak(), static_cast<int>(run.bound)) << run.target;
        // The simulator is shared by both runs, so this log also holds the first run's lines
        // during the second; the checks below therefore filter by target.
        const auto lines = sim.logLines();
        const auto counts = countsByIp(lines, run.target);
        EXPECT_EQ(counts.size(), static_cast<std::size_t>(run.rows));
        for (int i = 0; i < run.rows; ++i) {
            // countsByIp has no entry for an address without requests, so a missed phone is looked
            // up with count() first and reported as 0 instead of making at() throw.
            EXPECT_EQ(counts.count(sim.ip(i)) ? counts.at(sim.ip(i)) : 0, 1) << sim.ip(i);
            EXPECT_EQ(rig.list.cellText(i, kColumnLog), "ok") << i;
        }
        expectAtMostInFlight(lines, run.target, run.bound, kSlowMs);
    }
}

// Ten slow phones, all posted at once; the first five answer without a readable message, so
// a result landing on the wrong row shows.
class StableRowsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(sim.running()) << sim.error();
        for (int i = 0; i < 10; ++i) {
            // "-" differs from both possible results, so a row that was never written can't pass
            // for one that was.
            rig.addRow(sim.ip(i), true, "-");
        }
    }
    // Looks up by address, not by row, because the tests rearrange the list while requests are
    // under way. ip(0) to ip(4) are the phones 10 to 14 given the "blank" fault.
    std::string expectedFor(const std::string& ip) const {
        for (int i = 0; i < 5; ++i) {
            if (ip == sim.ip(i)) {
                return "";
            }
        }
        return "ok";
    }
    void expectOneRequestEach() const {
        const auto counts = countsByIp(sim.logLines(), "/recycle");
        EXPECT_EQ(counts.size(), 10u);
        for (const auto& [ip, n] : counts) {
            EXPECT_EQ(n, 1) << ip;
        }
    }

    // Must stay ahead of `rig`: members are destroyed in reverse order, so the rig's threads are
    // waited for while the simulator still exists.
    SimProcess sim{
        fleetOptions(10, 10,
                     {"--fault", "all=slow:1500", "--fault", "10=blank", "--fault", "11=blank",
                      "--fault", "12=blank", "--fault", "13=blank", "--fault", "14=blank"})};
    CommandRig rig;
};

TEST_F(StableRowsTest, SortingDuringTheBatchKeepsEachResultOnItsPhonesRow) {
    startStopScripts(rig.context);
    sim.waitForLogLines(10, 10s);  // every request is out and held by the slow phones
    // `false` sorts descending, which the check of row 0 below confirms. The order flips the blank
    // and the answering halves: a result written by its old row number would leave row 0 empty,
    // where phone ip(9) must show "ok".
    EXPECT_EQ(sortListByColumn(rig.list, kColumnIp, false), kSortResultDone);
    ASSERT_TRUE(rig.finish());
    ASSERT_EQ(rig.list.rowCount(), 10);
    EXPECT_EQ(rig.list.cellText(0, kColumnIp), sim.ip(9));
    for (int row = 0; row < 10; ++row) {
        const std::string ip = rig.list.cellText(row, kColumnIp);
        EXPECT_EQ(rig.list.cellText(row, kColumnLog), expectedFor(ip)) << ip;
    }
    expectOneRequestEach();
}

TEST_F(StableRowsTest, ClearingDuringTheBatchDropsTheResultsOfPhonesNoLongerListed) {
    startStopScripts(rig.context);
    sim.waitForLogLines(10, 10s);
    rig.list.deleteAll();
    // One phone comes back (as a new scan would list it) before its answer arrives.
    rig.addRow(sim.ip(7), false, "new");
    ASSERT_TRUE(rig.finish());
    // The other nine answers must neither bring their rows back nor land on this one.
    ASSERT_EQ(rig.list.rowCount(), 1);
    EXPECT_EQ(rig.list.cellText(0, kColumnLog), "ok");
    expectOneRequestEach();
}

TEST_F(StableRowsTest, TwoBatchesAtOnceKeepTheirOwnPools) {
    rig.panel.slider = 3;
    // The second batch starts without waiting for the first, so both run against the same slow
    // phones. Both write the same log column, so the test checks the requests and not the cells.
    startStopScripts(rig.context);
    startDeviceOperation(rig.context, 5);
    ASSERT_TRUE(rig.finish());
    expectOneRequestEach();
    const auto lines = sim.logLines();
    const auto brightness = countsByIp(lines, "/set_brightness");
    EXPECT_EQ(brightness.size(), 10u);
    for (const auto& [ip, n] : brightness) {
        EXPECT_EQ(n, 1) << ip;
    }
    // The counts above have shown one request per phone, so this runs once, for ip(9), where
    // slider position 3 must arrive as 0.3.
    for (const auto& line : requestsTo(lines, sim.ip(9), "/set_brightness")) {
        EXPECT_EQ(SimProcess::logBody(line), "{\"level\":0.3}");
    }
}

TEST(BatchCommands, TheGlobalStopEndsABatchAgainstSilentPhonesPromptly) {
    SimProcess sim(fleetOptions(10, 30, {"--fault", "all=silent"}));
    ASSERT_TRUE(sim.running()) << sim.error();
    CommandRig rig;
    for (int i = 0; i < 30; ++i) {
        rig.addRow(sim.ip(i), true, "-");
    }
    startStopScripts(rig.context);
    // Waits until a full pool of ten requests is held by silent phones, so the stop has to
    // interrupt requests under way and not merely keep new ones from starting.
    sim.waitForLogLines(10, 10s);
    StopToken::global().request();
    // Unstopped, 30 silent phones at 10 at a time take three 30-second receive time-outs.
    EXPECT_TRUE(rig.launcher.waitForAll(10s));
    // Fewer than 30 addresses means that phones still queued at the stop were skipped, not worked
    // through quickly.
    EXPECT_LT(countsByIp(sim.logLines(), "/recycle").size(), 30u);
    // The token is process-wide, so leaving it set would carry the stop into later tests. The two
    // checks above are EXPECTs, which don't return on failure, so this line is still reached.
    StopToken::global().reset();
}

}  // namespace
}  // namespace vondrel::test
