// The subnet scan end to end against a simulated /24: which hosts are probed, which rows
// appear, and what a second scan leaves alone.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <thread>

#include "CommandFixture.h"
#include "FleetLog.h"
#include "SimProcess.h"
#include "control/DeviceProtocol.h"
#include "control/PhoneText.h"
#include "discovery/ScanHost.h"
#include "discovery/SubnetScan.h"
#include "threading/StopToken.h"

namespace vondrel::test {
namespace {

using namespace std::chrono_literals;

// Counts the connections made to one loopback address on the service port, answering none
// of them: the fleet cannot serve hosts 0 and 255, so these two listeners watch them.
class ConnectionCounter {
  public:
    // Binds to the one given address, not to all of them, so that two counters can listen on the
    // same port side by side. A failed bind or listen leaves ok() false and starts no thread;
    // count() would then stay 0, so a test has to check ok() before it relies on the count.
    explicit ConnectionCounter(const std::string& ip) {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(46952);
        inet_pton(AF_INET, ip.c_str(), &addr.sin_addr);
        const int one = 1;
        // Lets the bind succeed while closed connections of an earlier run still linger on the
        // port in TIME_WAIT.
        setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        ok_ =
            bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && listen(fd_, 16) == 0;
        if (ok_) {
            // Started last, because run() reads fd_ without a lock: the descriptor must be set
            // before the thread exists and stay unchanged until it is joined.
            thread_ = std::thread([this] { run(); });
        }
    }
    // The order matters: raise the flag, join, then close. Closing first would leave run() polling
    // a descriptor number that the process may already have reused.
    ~ConnectionCounter() {
        stop_ = true;
        if (thread_.joinable()) {
            thread_.join();
        }
        close(fd_);
    }
    bool ok() const { return ok_; }
    int count() const { return count_.load(); }

  private:
    void run() {
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            // The 50 ms timeout lets the loop look at stop_ again even when nobody connects; an
            // endless wait would hang the join in the destructor.
            if (poll(&p, 1, 50) > 0) {
                const int client = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
                if (client >= 0) {
                    // Counted before the close, so the number is already up when the probing side
                    // sees its connection end.
                    ++count_;
                    close(client);  // an empty reply: not a device
                }
            }
        }
    }

    int fd_ = -1;
    bool ok_ = false;
    // Atomic because two threads share them: the destructor sets stop_ for run(), and run() raises
    // count_ for the test.
    std::atomic<bool> stop_{false};
    std::atomic<int> count_{0};
    std::thread thread_;
};

// The subnet's three octets as the operator types them.
struct Octets {
    std::string a, b, c;
};
// Expects exactly two dots. For "127.3.4" the dots are at 3 and 5, giving "127", "3" and "4"; with
// a fourth octet, c would hold everything after the second dot.
Octets octetsOf(const std::string& subnet) {
    const auto dot1 = subnet.find('.');
    const auto dot2 = subnet.find('.', dot1 + 1);
    return {subnet.substr(0, dot1), subnet.substr(dot1 + 1, dot2 - dot1 - 1),
            subnet.substr(dot2 + 1)};
}

// False when the start is refused as well as when finish() reports failure.
bool runScan(CommandRig& rig, const std::string& subnet) {
    const Octets o = octetsOf(subnet);
    if (!startScan(rig.context, o.a, o.b, o.c)) {
        return false;
    }
    return rig.finish();
}

struct Listed {
    std::string name;
    std::string state;
    // Needed so that whole maps of rows can be compared with one EXPECT_EQ.
    bool operator==(const Listed&) const = default;
};

// Rows with the same address collapse into the last one, so a duplicate row is invisible here.
// Tests have to compare rowCount() as well.
std::map<std::string, Listed> rowsByAddress(const DeviceList& list) {
    std::map<std::string, Listed> rows;
    for (const auto& row : list.snapshot()) {
        rows[row.cells[kColumnIp]] = {row.cells[kColumnName], row.cells[kColumnState]};
    }
    return rows;
}

// Hosts 1-254 are simulated phones; a few misbehave. The fleet's own default names are
// "模拟设备" and the two-digit host number.
const char* kFleet = R"({"phones": [
    {"host": 5, "faults": ["silent"]},
    {"host": 6, "faults": ["refuse"]},
    {"host": 7, "faults": ["garbage"]},
    {"host": 8, "faults": ["badrequest"]},
    {"host": 9, "faults": ["gzip"], "name": "压缩的手机"},
    {"host": 10, "faults": ["wrongip"]},
    {"host": 12, "running": true},
    {"host": 13, "name": "测试机甲一号"}
]})";

TEST(SubnetScan, ListsExactlyThePhonesThatAnswerAndProbesEveryHostOnce) {
    SimProcess sim(fleetOptions(1, 254, {"--threads", "4"}, kFleet));
    ASSERT_TRUE(sim.running()) << sim.error();
    const std::string& subnet = sim.subnet();
    ConnectionCounter host0(subnet + ".0");
    ConnectionCounter host255(subnet + ".255");
    ASSERT_TRUE(host0.ok() && host255.ok());
    CommandRig rig;

    const Octets o = octetsOf(subnet);
    ASSERT_TRUE(startScan(rig.context, o.a, o.b, o.c));
    EXPECT_TRUE(scanRunning());
    // Runs while the first scan is still active, so it must be refused without disturbing that
    // scan.
    EXPECT_FALSE(startScan(rig.context, o.a, o.b, o.c)) << "a second scan while one runs";
    ASSERT_TRUE(rig.finish());
    EXPECT_FALSE(scanRunning());
    // One disable and one enable: the refused second start must leave no entry of its own.
    EXPECT_EQ(rig.panel.scanEnabled(), (std::vector<bool>{false, true}));

    // What the scan must have listed.
    std::map<std::string, Listed> expected;
    char name[32];
    for (int host = 1; host <= 254; ++host) {
        // Only these three give no row. Hosts 7 and 10 do give one, but under another address, so
        // their entries are replaced below; the total stays 254 - 3 = 251.
        if (host == 5 || host == 6 || host == 8) {
            continue;  // silent, refusing, Bad request
        }
        std::snprintf(name, sizeof name, "模拟设备%02d", host);
        expected[subnet + "." + std::to_string(host)] = {name, "未运行脚本"};
    }
    expected.erase(subnet + ".7");
    expected[""] = {"", "正在运行脚本"};  // garbage: nothing readable, one row for all such
    expected[subnet + ".9"].name = "压缩的手机";
    expected.erase(subnet + ".10");
    // Host 10 is listed under the address it reports, not the one probed. That address differs in
    // the second octet, 254 or, where the subnet already uses it, 253: for subnet 127.3.4 the row
    // is 127.254.4.10.
    const std::string second = o.b == "254" ? "253" : "254";
    expected["127." + second + "." + o.c + ".10"] = {"模拟设备10", "未运行脚本"};
    expected[subnet + ".12"].state = "正在运行脚本";
    expected[subnet + ".13"].name = "测试机甲一号";

    // Catches duplicate rows, which the map comparison on the next line would hide.
    EXPECT_EQ(rig.list.rowCount(), static_cast<int>(expected.size()));
    EXPECT_EQ(rowsByAddress(rig.list), expected);
    for (const auto& row : rig.list.snapshot()) {
        EXPECT_EQ(row.tick, 0);
        EXPECT_EQ(row.cells[kColumnLog], "");
    }
    const auto statuses = rig.panel.statuses();
    // One status text for each row added, the last one carrying the final total.
    ASSERT_EQ(statuses.size(), expected.size());
    EXPECT_EQ(statuses.back(), "扫描到：" + std::to_string(expected.size()));

    // Every host probed once, as the device information request; 255 never.
    const auto lines = sim.logLines();
    const auto counts = countsByIp(lines, "/deviceinfo");
    for (int host = 1; host <= 254; ++host) {
        const std::string ip = subnet + "." + std::to_string(host);
        // The refusing host accepts no connection and so logs nothing, while the silent one and
        // the one answering Bad request still log the request they received.
        EXPECT_EQ(counts.count(ip) ? counts.at(ip) : 0, host == 6 ? 0 : 1) << ip;
    }
    // 254 simulated hosts less the refusing one. As the counts above already add up to 253, this
    // also shows that the scan sent no other kind of request.
    EXPECT_EQ(lines.size(), 253u);
    // Host 0 is probed like a phone, so a scan covers the 255 hosts from 0 to 254.
    EXPECT_EQ(host0.count(), 1);
    EXPECT_EQ(host255.count(), 0);
    for (const auto& line : lines) {
        EXPECT_EQ(line.value("method", ""), "POST");
        // The default of -1 makes a missing field fail instead of passing for an empty body.
        EXPECT_EQ(line.value("bodyLength", -1), 0);
        EXPECT_EQ(headerValue(line, "Content-Type"), "application/x-www-form-urlencoded");
    }

    // A second scan finds only listed phones: it adds nothing, changes nothing, says nothing.
    const auto before = rig.list.snapshot();
    ASSERT_TRUE(runScan(rig, subnet));
    const auto after = rig.list.snapshot();
    // Has to stop the test on a mismatch, since the loop indexes both snapshots with the same i.
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t i = 0; i < after.size(); ++i) {
        for (int col = 0; col < kColumnCount; ++col) {
            EXPECT_EQ(after[i].cells[col], before[i].cells[col]) << i << "," << col;
        }
    }
    EXPECT_EQ(rig.panel.statuses().size(), expected.size());
    // Proves that the second scan really probed again, so that the unchanged list is not just the
    // result of a scan that never ran.
    EXPECT_EQ(countsByIp(sim.logLines(), "/deviceinfo").at(subnet + ".1"), 2);
    EXPECT_EQ(host0.count(), 2);
}

TEST(SubnetScan, RepliesThatAreNoDeviceAddNothingAndTheLabelCountsAllRows) {
    CriticalLock lock;
    DeviceList list(lock);
    RecordingPanel panel;
    // A row that no scan added. It makes the first phone listed below the second row, so the label
    // must read 2 and not 1.
    const int earlier = list.appendRow();
    list.setCellText(earlier, kColumnIp, "127.0.0.1");

    const std::string info = R"({"data":{"is_running":false,"wifi_ip":"127.9.9.9","devname":"x"}})";
    EXPECT_FALSE(listDeviceFromReply(list, panel, ""));
    // A complete device reply follows the error text, so the rejection must come from that text
    // and not from missing data.
    EXPECT_FALSE(listDeviceFromReply(list, panel, "<h1>Bad request</h1>" + info));
    EXPECT_TRUE(listDeviceFromReply(list, panel, info));
    // The same reply again: its address is already in the list, so no row is added and the label
    // is not written a second time.
    EXPECT_FALSE(listDeviceFromReply(list, panel, info));
    EXPECT_EQ(list.rowCount(), 2);
    EXPECT_EQ(panel.statuses(), std::vector<std::string>{"扫描到：2"});

    // is_running as the service may send it; only "0" (false, or 0) reads as not running.
    const struct {
        const char* value;
        const char* state;
    } states[] = {{"false", "未运行脚本"},  {"0", "未运行脚本"},   {"\"0\"", "未运行脚本"},
                  {"true", "正在运行脚本"}, {"1", "正在运行脚本"}, {"null", "正在运行脚本"}};
    int host = 20;
    for (const auto& s : states) {
        const std::string ip = "127.9.9." + std::to_string(host++);
        listDeviceFromReply(
            list, panel,
            std::string(R"({"data":{"wifi_ip":")") + ip + R"(","is_running":)" + s.value + "}}");
        const int row = list.findRow(kColumnIp, ip);
        // Stops before a negative index, meaning no such row, is used to read a cell.
        ASSERT_GE(row, 0) << s.value;
        EXPECT_EQ(list.cellText(row, kColumnState), s.state) << s.value;
    }

    // A name sent in GBK is shown readable: 测试 is B2 E2 CA D4 in code page 936.
    listDeviceFromReply(list, panel,
                        "{\"data\":{\"wifi_ip\":\"127.9.9.99\",\"devname\":\"\xB2\xE2\xCA\xD4\"}}");
    EXPECT_EQ(list.cellText(list.findRow(kColumnIp, "127.9.9.99"), kColumnName), "测试");
}

TEST(SubnetScan, RepliesPhonesReallySendAreListed) {
    struct Case {
        const char* what;
        std::string data;  // the members of "data" besides wifi_ip
        std::string name;
        const char* state;
    };
    const std::string longName(1'000'000, 'n');
    std::string longGbkName;
    // Two GBK bytes for each character, 600,000 bytes in all.
    for (int i = 0; i < 300'000; ++i) {
        longGbkName += "\xB2\xE2";  // 测
    }
    // The limit counts characters, not bytes: this expected name holds kPhoneTextLimit characters
    // of three UTF-8 bytes each, while the plain name below is cut to the same number of
    // single-byte ones.
    std::string bounded;
    for (std::size_t i = 0; i < kPhoneTextLimit; ++i) {
        bounded += "测";
    }
    // A raw tab inside a string and numbers such as 00 are not valid JSON, yet these phones must
    // be listed. 00 still counts as 0, so not running, while -0 does not. The cases that send no
    // is_running show as running.
    const Case cases[] = {
        {"raw TAB in the name", "\"devname\":\"a\tb\",\"is_running\":false", "a\tb", "未运行脚本"},
        {"leading zero", "\"devname\":\"z\",\"is_running\":00", "z", "未运行脚本"},
        {"leading zero, running", "\"devname\":\"o\",\"is_running\":01", "o", "正在运行脚本"},
        {"lone surrogate", "\"devname\":\"\\ud800!\"", "\xEF\xBF\xBD!", "正在运行脚本"},
        {"minus zero is not 0", "\"devname\":\"m\",\"is_running\":-0", "m", "正在运行脚本"},
        {"1 MB name", "\"devname\":\"" + longName + "\"", std::string(kPhoneTextLimit, 'n'),
         "正在运行脚本"},
        {"long GBK name", "\"devname\":\"" + longGbkName + "\"", bounded, "正在运行脚本"},
    };
    int host = 1;
    for (const Case& c : cases) {
        // A fresh list for each case, so the phone just added is row 0 and no earlier address can
        // suppress it.
        CriticalLock lock;
        DeviceList list(lock);
        RecordingPanel panel;
        const std::string ip = "127.9.8." + std::to_string(host++);
        ASSERT_TRUE(listDeviceFromReply(list, panel,
                                        "{\"data\":{\"wifi_ip\":\"" + ip + "\"," + c.data + "}}"))
            << c.what;
        ASSERT_EQ(list.rowCount(), 1) << c.what;
        EXPECT_EQ(list.cellText(0, kColumnIp), ip) << c.what;
        EXPECT_EQ(list.cellText(0, kColumnName), c.name) << c.what;
        EXPECT_EQ(list.cellText(0, kColumnState), c.state) << c.what;
    }
}

TEST(SubnetScan, AHugeReportedAddressIsBoundedToo) {
    CriticalLock lock;
    DeviceList list(lock);
    RecordingPanel panel;
    const std::string address(100'000, '7');
    // The text is no valid address, but the phone is listed all the same, with the cell cut to the
    // limit that names have.
    ASSERT_TRUE(listDeviceFromReply(list, panel, "{\"data\":{\"wifi_ip\":\"" + address + "\"}}"));
    EXPECT_EQ(list.cellText(0, kColumnIp), std::string(kPhoneTextLimit, '7'));
}

TEST(SubnetScan, ProbesTheOctetsExactlyAsTyped) {
    // The host number is appended directly, so the prefix must bring its own final dot. Letters
    // and blanks pass through unchecked, and no scheme is put in front.
    EXPECT_EQ(probeUrl("192.168.100.", 0), "192.168.100.0:46952/deviceinfo");
    EXPECT_EQ(probeUrl("10.0.x .", 254), "10.0.x .254:46952/deviceinfo");
}

TEST(SubnetScan, TheGlobalStopEndsAScanOfSilentHostsEarly) {
    // Silent hosts keep their probes waiting for an answer, so the scan lasts long enough to be
    // stopped midway.
    SimProcess sim(fleetOptions(1, 254, {"--fault", "all=silent", "--threads", "4"}));
    ASSERT_TRUE(sim.running()) << sim.error();
    CommandRig rig;
    const Octets o = octetsOf(sim.subnet());
    ASSERT_TRUE(startScan(rig.context, o.a, o.b, o.c));
    // Waits until requests have been logged, so that the stop meets a scan already under way and
    // not one yet to send its first probe.
    sim.waitForLogLines(20, 10s);
    StopToken::global().request();
    EXPECT_TRUE(rig.launcher.waitForAll(10s));
    // Unstopped, the scan would have posted all 255 hosts.
    EXPECT_LT(sim.logLines().size(), 200u);
    EXPECT_FALSE(scanRunning());
    // A scan cut short must give the button back just like one that ran to its end.
    EXPECT_EQ(rig.panel.scanEnabled().back(), true);
    // The token is shared by the whole process, so a request left standing would carry over into
    // later tests. The checks after the request use EXPECT, not ASSERT, so this line is reached
    // even when one of them fails.
    StopToken::global().reset();
}

}  // namespace
}  // namespace vondrel::test

namespace vondrel::test {
namespace {

// A rescan shows each listed phone as it is now: the state it reports replaces the one the
// row showed, a listed phone of the subnet that no longer answers is marked offline from the
// first scan it missed, and nothing is duplicated, removed or renamed. Phones of another
// subnet were not asked and keep what they had.
TEST(SubnetScan, ARescanRefreshesListedRowsAndMarksTheSilentOnesOffline) {
    SimProcess sim(fleetOptions(10, 3, {}));
    ASSERT_TRUE(sim.running()) << sim.error();
    const std::string& subnet = sim.subnet();
    CommandRig rig;
    // Listed earlier, as it was then: running, under a name the operator knows it by.
    const int stale = rig.addRow(sim.ip(0), true, "ok");
    rig.list.setCellText(stale, kColumnState, "正在运行脚本");
    const int gone = rig.addRow(subnet + ".200", false, "ok");  // no phone there now
    rig.list.setCellText(gone, kColumnState, "正在运行脚本");
    const int elsewhere = rig.addRow("127.3.2.1", false);
    rig.list.setCellText(elsewhere, kColumnState, "未运行脚本");

    ASSERT_TRUE(runScan(rig, subnet));
    ASSERT_EQ(rig.list.rowCount(), 5);
    EXPECT_EQ(rig.list.cellText(stale, kColumnState), "未运行脚本");
    EXPECT_EQ(rig.list.cellText(stale, kColumnName), "row0");
    EXPECT_EQ(rig.list.cellText(stale, kColumnLog), "ok");
    EXPECT_EQ(rig.list.tickState(stale), 1);
    EXPECT_FALSE(isAbnormalHealth(rig.list.rowHealth(stale).state));
    const RowHealth offline = rig.list.rowHealth(gone);
    EXPECT_EQ(offline.state, RowHealthState::offline);
    EXPECT_EQ(rig.list.cellText(gone, kColumnState), "正在运行脚本") << "the last word it said";
    EXPECT_EQ(rig.list.rowHealth(elsewhere).state, RowHealthState::unknown);
    EXPECT_EQ(rig.list.cellText(elsewhere, kColumnState), "未运行脚本");

    // A script started on one phone shows at the next scan; the silent row stays offline
    // from the first scan it missed, and nothing more is listed.
    ASSERT_FALSE(sendDeviceRequest(sim.ip(1), DeviceRequest::runScript, Bytes{'x'}).empty());
    ASSERT_TRUE(runScan(rig, subnet));
    ASSERT_EQ(rig.list.rowCount(), 5);
    EXPECT_EQ(rig.list.cellText(rig.list.findRow(kColumnIp, sim.ip(1)), kColumnState),
              "正在运行脚本");
    EXPECT_EQ(rig.list.rowHealth(gone), offline);

    // The phone that was away answers again: its mark goes.
    const int back = rig.list.findRow(kColumnIp, sim.ip(2));
    rig.list.setRowHealthByAddress(sim.ip(2), {RowHealthState::offline, {}});
    ASSERT_TRUE(runScan(rig, subnet));
    EXPECT_EQ(rig.list.rowHealth(back).state, RowHealthState::online);
    EXPECT_EQ(rig.list.rowCount(), 5);
    // Each scan asked each host once, as ever.
    EXPECT_EQ(countsByIp(sim.logLines(), "/deviceinfo").at(sim.ip(0)), 3);
}

}  // namespace
}  // namespace vondrel::test
