#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "FreePort.h"
#include "HealthLine.h"
#include "ManualClock.h"
#include "MetricsServer.h"
#include "MetricsText.h"
#include "RawHttp.h"
#include "ShellOutput.h"
#include "SimProcess.h"
#include "fleet/FleetModel.h"

namespace vondrel {
namespace {

using namespace std::chrono_literals;

// ---- The Prometheus text ---------------------------------------------------------------------

ProbeResult answer(const std::string& address, const std::string& name, bool running) {
    ProbeResult probe;
    probe.address = address;
    probe.outcome = ProbeOutcome::answered;
    probe.name = name;
    probe.scriptRunning = running;
    return probe;
}

struct FleetFixture {
    testing::ManualClock clock;
    CriticalLock lock;
    FleetModel model{lock, clock};
    WatchStats stats;
};

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

bool hasLine(const std::string& text, const std::string& line) {
    for (const std::string& each : linesOf(text)) {
        if (each == line)
            return true;
    }
    return false;
}

TEST(MetricsText, LabelValuesAreEscapedAsTheFormatSays) {
    EXPECT_EQ(escapeLabelValue("plain 设备"), "plain 设备");
    EXPECT_EQ(escapeLabelValue("a\"b\\c\nd"), "a\\\"b\\\\c\\nd");
}

TEST(MetricsText, EachPhoneAndTheWatchAreSamplesOfTheirFamilies) {
    FleetFixture f;
    f.model.applyProbe(answer("127.0.0.10", "rack \"A\"\\1\n", true));
    f.model.applyFrame("127.0.0.10", FrameFingerprint{1, 1, {7}});
    f.model.applyProbe(answer("127.0.0.11", "b", false));
    ProbeResult refused;
    refused.address = "127.0.0.11";
    refused.outcome = ProbeOutcome::refused;
    f.model.applyProbe(refused);
    f.model.expect("127.0.0.12");
    f.clock.advance(42s);
    f.stats.observeProbe(0.003);
    f.stats.observeProbe(0.7);
    f.stats.cycleDone(1.5);
    const std::string text = renderMetrics(f.model.records(), f.model.expectedCount(),
                                           f.stats.snapshot(), f.clock.now(), "5.0.0");
    const std::string ten = "{address=\"127.0.0.10\",name=\"rack \\\"A\\\"\\\\1\\n\"}";
    EXPECT_TRUE(hasLine(text, "vondrel_phone_up" + ten + " 1")) << text;
    EXPECT_TRUE(hasLine(text, "vondrel_phone_script_running" + ten + " 1"));
    EXPECT_TRUE(hasLine(text, "vondrel_phone_screen_unchanged_seconds" + ten + " 42"));
    EXPECT_TRUE(hasLine(text, "vondrel_phone_up{address=\"127.0.0.11\",name=\"b\"} 0"));
    EXPECT_TRUE(hasLine(text, "vondrel_phone_up{address=\"127.0.0.12\",name=\"\"} 0"));
    EXPECT_TRUE(hasLine(text, "vondrel_phones{health=\"online\"} 2"));
    EXPECT_TRUE(hasLine(text, "vondrel_phones{health=\"missing\"} 1"));
    EXPECT_TRUE(hasLine(text, "vondrel_phones{health=\"offline\"} 0"));
    EXPECT_TRUE(hasLine(text, "vondrel_phones_expected 1"));
    EXPECT_TRUE(hasLine(text, "vondrel_probe_duration_seconds_bucket{le=\"0.005\"} 1"));
    EXPECT_TRUE(hasLine(text, "vondrel_probe_duration_seconds_bucket{le=\"0.5\"} 1"));
    EXPECT_TRUE(hasLine(text, "vondrel_probe_duration_seconds_bucket{le=\"1\"} 2"));
    EXPECT_TRUE(hasLine(text, "vondrel_probe_duration_seconds_bucket{le=\"+Inf\"} 2"));
    EXPECT_TRUE(hasLine(text, "vondrel_probe_duration_seconds_count 2"));
    EXPECT_TRUE(hasLine(text, "vondrel_watch_cycle_seconds 1.5"));
    EXPECT_TRUE(hasLine(text, "vondrel_build_info{version=\"5.0.0\"} 1"));
    // The never-seen phone has no last-seen sample, the idle one no screen sample.
    EXPECT_EQ(text.find("vondrel_phone_last_seen_timestamp_seconds{address=\"127.0.0.12\""),
              std::string::npos);
    EXPECT_EQ(text.find("vondrel_phone_screen_unchanged_seconds{address=\"127.0.0.11\""),
              std::string::npos);
}

// promtool reads the text as Prometheus will; skipped where it is not installed.
TEST(MetricsText, PromtoolFindsNothingToComplainAbout) {
    if (std::system("command -v promtool >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "promtool is not installed";
    FleetFixture f;
    f.model.applyProbe(answer("127.0.0.10", "模拟设备10", true));
    f.model.expect("127.0.0.11");
    f.stats.observeProbe(0.01);
    const std::string text =
        renderMetrics(f.model.records(), 1, f.stats.snapshot(), f.clock.now(), "5.0.0");
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("metrics-" + std::to_string(getpid()));
    std::ofstream(file, std::ios::binary) << text;
    const std::string command = "promtool check metrics < " + file.string() + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    std::string said;
    std::array<char, 512> buffer{};
    while (pipe != nullptr && std::fgets(buffer.data(), buffer.size(), pipe) != nullptr)
        said += buffer.data();
    const int status = pipe != nullptr ? pclose(pipe) : -1;
    std::filesystem::remove(file);
    EXPECT_EQ(status, 0) << said;
    EXPECT_EQ(said, "");
}

// A name a phone chose never breaks a line: tabs and line breaks become blanks in tsv, csv
// quotes what needs it, JSON escapes; the health words are the machine names.
TEST(HealthLine, EachFormatKeepsAPhoneToOneLine) {
    HealthLine line;
    line.address = "127.0.0.10";
    line.name = "a\tb,\"c\"\nd";
    line.health = "screen-still";
    line.since = "2027-01-04T21:40:55Z";
    line.reason = "";
    line.running = true;
    EXPECT_EQ(formatHealthLine(line, OutputFormat::tsv),
              "127.0.0.10\ta b,\"c\" d\tscreen-still\t2027-01-04T21:40:55Z\t\ttrue\n");
    EXPECT_EQ(formatHealthLine(line, OutputFormat::csv),
              "127.0.0.10,\"a\tb,\"\"c\"\"\nd\",screen-still,2027-01-04T21:40:55Z,,true\n");
    const auto object = nlohmann::json::parse(formatHealthLine(line, OutputFormat::json));
    EXPECT_EQ(object["name"], line.name);
    EXPECT_EQ(object["running"], true);
    EXPECT_EQ(object.size(), 6u);
    EXPECT_EQ(formatHealthHeader(OutputFormat::csv), "address,name,health,since,reason,running\n");
    EXPECT_EQ(formatHealthHeader(OutputFormat::tsv), "");

    FleetFixture f;
    f.model.expect("127.0.0.11");
    const HealthLine missing = healthLineOf(*f.model.record("127.0.0.11"), f.clock.now());
    EXPECT_EQ(missing.health, "missing");
    EXPECT_EQ(missing.since.size(), 20u);
    EXPECT_EQ(missing.since.back(), 'Z');
}

// ---- The metrics server ----------------------------------------------------------------------

struct ServerFixture : FleetFixture {
    MetricsServerLimits limits;
    std::unique_ptr<MetricsServer> server;
    int port = 0;

    void start() {
        server = std::make_unique<MetricsServer>(model, stats, limits);
        ASSERT_EQ(server->listen("0"), "");
        const std::string bound = server->boundAddress();
        ASSERT_EQ(bound.rfind("127.0.0.1:", 0), 0u) << bound;
        port = std::stoi(bound.substr(bound.find(':') + 1));
    }
    test::RawReply ask(const std::string& request) {
        return test::rawExchange("127.0.0.1", port, request, {std::chrono::milliseconds(5000)});
    }
};

TEST(MetricsServer, ServesMetricsAndAPageAndNothingElse) {
    ServerFixture f;
    f.model.applyProbe(answer("127.0.0.10", "ten", false));
    f.start();
    const auto metrics = f.ask(test::makeRequest("GET", "/metrics", "127.0.0.1"));
    EXPECT_EQ(metrics.status, 200);
    EXPECT_EQ(metrics.header("Content-Type"), std::string(kMetricsContentType));
    EXPECT_NE(metrics.body.find("vondrel_phone_up{address=\"127.0.0.10\",name=\"ten\"} 1"),
              std::string::npos);
    const auto head = f.ask(test::makeRequest("HEAD", "/metrics", "127.0.0.1"));
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(head.body, "");
    const auto page = f.ask(test::makeRequest("GET", "/", "127.0.0.1"));
    EXPECT_EQ(page.status, 200);
    EXPECT_NE(page.body.find("href=\"/metrics\""), std::string::npos);
    struct Case {
        std::string method;
        std::string target;
        int status;
    };
    for (const Case& c : std::vector<Case>{{"POST", "/metrics", 405},
                                           {"PUT", "/", 405},
                                           {"DELETE", "/metrics", 405},
                                           {"GET", "/stop", 404},
                                           {"GET", "/metrics/../admin", 404}}) {
        const auto reply = f.ask(test::makeRequest(c.method, c.target, "127.0.0.1"));
        EXPECT_EQ(reply.status, c.status) << c.method << " " << c.target;
    }
    EXPECT_EQ(f.model.size(), 1u);
}

TEST(MetricsServer, OversizedRequestsAndHeaderFloodsAreRefused) {
    ServerFixture f;
    f.start();
    std::vector<std::string> many;
    for (int i = 0; i < 100; ++i)
        many.push_back("X-" + std::to_string(i) + ": 1");
    const auto flood = f.ask(test::makeRequest("GET", "/metrics", "127.0.0.1", "", many));
    EXPECT_EQ(flood.status, 431);
    const auto huge = f.ask(test::makeRequest("GET", "/metrics", "127.0.0.1", "",
                                              {"X-Big: " + std::string(20000, 'a')}));
    EXPECT_TRUE(huge.status == 431 || (!huge.gotHead && (huge.closedByPeer || huge.reset)))
        << huge.status;
    const auto body = f.ask(test::makeRequest("POST", "/metrics", "127.0.0.1", "x=1"));
    EXPECT_NE(body.status, 200);
    // Still serving after all of it.
    EXPECT_EQ(f.ask(test::makeRequest("GET", "/metrics", "127.0.0.1")).status, 200);
}

int connectTo(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Clients that connect and say nothing hold at most the connection bound, never the server.
TEST(MetricsServer, SilentClientsHoldNoMoreThanTheirBound) {
    ServerFixture f;
    f.limits.maxConnections = 3;
    f.start();
    std::vector<int> silent;
    for (int i = 0; i < 3; ++i)
        silent.push_back(connectTo(f.port));
    // A served request of each silent one's own makes sure the server counts all three.
    ASSERT_TRUE(testing::eventually([&] {
        const auto reply = f.ask(test::makeRequest("GET", "/metrics", "127.0.0.1"));
        return !reply.gotHead;
    })) << "a fourth connection was served while three were held";
    for (const int fd : silent)
        close(fd);
    EXPECT_TRUE(testing::eventually(
        [&] { return f.ask(test::makeRequest("GET", "/metrics", "127.0.0.1")).status == 200; }));
}

TEST(MetricsServer, ListenAddressesAreIpv4AndAPort) {
    EXPECT_EQ(parseListenAddress("9464")->address, "127.0.0.1");
    EXPECT_EQ(parseListenAddress("9464")->port, 9464);
    EXPECT_EQ(parseListenAddress("0.0.0.0:9464")->address, "0.0.0.0");
    EXPECT_EQ(parseListenAddress("127.0.0.010:80")->address, "127.0.0.10");
    for (const char* bad : {"", ":", "host:9464", "127.0.0.1:", "127.0.0.1:65536", "9464x",
                            "[::1]:9464", "127.0.0.1:-1"})
        EXPECT_FALSE(parseListenAddress(bad).has_value()) << bad;
}

// ---- The command line against the simulated fleet --------------------------------------------

using CliRun = test::ShellOutput;

CliRun runCli(const std::vector<std::string>& arguments) {
    std::string line = VONDREL_CLI_BINARY;
    for (const std::string& argument : arguments)
        line += " '" + argument + "'";
    line += " </dev/null 2>/dev/null";
    return test::runShell(line);
}

std::map<std::string, nlohmann::json> jsonByAddress(const std::string& text) {
    std::map<std::string, nlohmann::json> out;
    for (const std::string& line : linesOf(text)) {
        const auto object = nlohmann::json::parse(line);
        out[object.at("address").get<std::string>()] = object;
    }
    return out;
}

std::filesystem::path writeList(const std::string& text) {
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() /
        ("expect-" + std::to_string(getpid()) + "-" + std::to_string(std::rand()) + ".txt");
    std::ofstream(file) << text;
    return file;
}

TEST(CliExpect, AListedPhoneTheScanDidNotFindIsMissingAndAFailure) {
    test::SimProcess sim(2, {});
    ASSERT_TRUE(sim.running()) << sim.error();
    const std::string absent = sim.subnet() + ".200";
    const auto list = writeList("# rack A\n" + sim.ip(0) + "\n" + sim.ip(1) + "\n" + absent + "\n");
    const CliRun scan = runCli({"-f", "json", "--expect", list.string(), "scan", sim.subnet()});
    auto phones = jsonByAddress(scan.out);
    EXPECT_EQ(phones.size(), 3u) << scan.out;
    EXPECT_EQ(phones[sim.ip(0)]["outcome"], "ok");
    EXPECT_EQ(phones[absent]["outcome"], "missing");
    EXPECT_EQ(scan.status, 2);
    EXPECT_EQ(runCli({"--max-failed", "1", "--expect", list.string(), "scan", sim.subnet()}).status,
              0);

    const CliRun stop =
        runCli({"-f", "json", "--expect", list.string(), "--subnet", sim.subnet(), "stop"});
    phones = jsonByAddress(stop.out);
    EXPECT_EQ(phones[sim.ip(0)]["outcome"], "ok") << stop.out;
    EXPECT_EQ(phones[sim.ip(1)]["outcome"], "ok");
    EXPECT_EQ(phones[absent]["outcome"], "missing");
    EXPECT_EQ(stop.status, 2);
    // The two found phones were stopped, the missing one was sent nothing.
    int stops = 0;
    for (const auto& line : sim.logLines())
        stops += line.value("target", "") == "/recycle";
    EXPECT_EQ(stops, 2);
    std::filesystem::remove(list);
}

TEST(CliExpect, TimeoutLengthensTheProbesWait) {
    test::SimProcess sim(1, {"--fault", "10=slow:1600@/deviceinfo"});
    ASSERT_TRUE(sim.running()) << sim.error();
    const CliRun quick = runCli({"-f", "json", "scan", sim.subnet()});
    EXPECT_EQ(quick.out, "") << "the probe's own wait is a second";
    const CliRun patient = runCli({"-f", "json", "--timeout", "5", "scan", sim.subnet()});
    EXPECT_EQ(jsonByAddress(patient.out)[sim.ip(0)]["outcome"], "ok") << patient.out;
}

// The watch as a child process, its lines read as they come.
class WatchProcess {
  public:
    explicit WatchProcess(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), VONDREL_CLI_BINARY);
        pid_ = test::spawnWithStdoutPipe(arguments, &fd_);
    }
    ~WatchProcess() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            int status = 0;
            if (test::waitForExit(pid_, 10s, &status) != 0) {
                kill(pid_, SIGKILL);
                test::waitForExit(pid_, 10s, &status);
            }
        }
        if (fd_ >= 0)
            close(fd_);
    }
    bool started() const { return pid_ > 0; }

    // The first line, at or after line number `from`, for `address` saying `health`, reading
    // more as they come until the (generous) wait ends. `matched()` tells that line's number.
    std::optional<nlohmann::json> waitFor(const std::string& address, const std::string& health,
                                          std::size_t from = 0, std::chrono::seconds wait = 30s) {
        const auto deadline = std::chrono::steady_clock::now() + wait;
        for (std::size_t index = from;;) {
            for (std::size_t end; (end = pending_.find('\n')) != std::string::npos;) {
                lines_.push_back(pending_.substr(0, end));
                pending_.erase(0, end + 1);
            }
            for (; index < lines_.size(); ++index) {
                const auto object = nlohmann::json::parse(lines_[index]);
                if (object["address"] == address && object["health"] == health) {
                    matched_ = index;
                    return object;
                }
            }
            if (test::readSomeBefore(fd_, deadline, pending_) != test::ReadOutcome::data)
                return std::nullopt;
        }
    }
    std::size_t matched() const { return matched_; }
    // Stops it as Ctrl-C would; its exit code.
    int interrupt() {
        kill(pid_, SIGINT);
        int status = 0;
        test::waitForExit(pid_, 30s, &status);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    const std::vector<std::string>& lines() const { return lines_; }

  private:
    pid_t pid_ = -1;
    int fd_ = -1;
    std::string pending_;
    std::vector<std::string> lines_;
    std::size_t matched_ = 0;
};

TEST(CliWatch, WritesEachChangeOfAPhonesHealth) {
    test::SimProcess sim(2, {});
    ASSERT_TRUE(sim.running()) << sim.error();
    const auto list = writeList(sim.subnet() + ".200\n");
    WatchProcess watch({"watch", "-f", "json", "--interval", "0.2", "--expect", list.string(),
                        sim.ip(0), sim.ip(1)});
    ASSERT_TRUE(watch.started());
    const auto first = watch.waitFor(sim.ip(0), "online");
    ASSERT_TRUE(first) << ::testing::PrintToString(watch.lines());
    EXPECT_EQ((*first)["name"], "模拟设备10");
    EXPECT_EQ((*first)["running"], false);
    EXPECT_EQ((*first)["reason"], "");
    EXPECT_EQ((*first)["since"].get<std::string>().size(), 20u);
    ASSERT_TRUE(watch.waitFor(sim.ip(1), "online"));
    const auto missing = watch.waitFor(sim.subnet() + ".200", "missing");
    ASSERT_TRUE(missing);
    EXPECT_EQ((*missing)["reason"], "connection refused");
    // Every phone switched off, then on again.
    ASSERT_EQ(sim.stop(), 0);
    const auto off = watch.waitFor(sim.ip(0), "offline");
    ASSERT_TRUE(off) << ::testing::PrintToString(watch.lines());
    EXPECT_EQ((*off)["reason"], "connection refused");
    ASSERT_TRUE(watch.waitFor(sim.ip(1), "offline"));
    const std::size_t offAt = watch.matched();
    ASSERT_TRUE(sim.restart());
    ASSERT_TRUE(watch.waitFor(sim.ip(0), "online", offAt));
    EXPECT_EQ(watch.interrupt(), 130);
    std::filesystem::remove(list);
}

// The value of the one sample of `metrics` whose line starts with `series` and a blank.
std::optional<double> sampleOf(const std::string& metrics, const std::string& series) {
    for (const std::string& line : linesOf(metrics)) {
        if (line.rfind(series + " ", 0) == 0)
            return std::stod(line.substr(series.size() + 1));
    }
    return std::nullopt;
}

std::string runningFleet(const std::vector<int>& hosts) {
    nlohmann::json phones = nlohmann::json::array();
    for (const int host : hosts)
        phones.push_back({{"host", host}, {"running", true}});
    return nlohmann::json{{"phones", phones}}.dump();
}

// The simulator's screen faults seen through the watch: a frozen screen and one whose only
// change is the status-bar clock are still; a screen that keeps changing never is, however
// many cycles pass.
TEST(CliWatch, FrozenScreensAndStatusBarOnlyChangesAreStill) {
    test::SimProcess::Options options;
    options.count = 3;
    options.fleetJson = runningFleet({10, 11, 12});
    options.addFault(10, "still");
    options.addFault(12, "statusbar");
    test::SimProcess sim(options);
    ASSERT_TRUE(sim.running()) << sim.error();
    const int port = vondrel::test::freeLoopbackPort();
    WatchProcess watch({"watch", "-f", "json", "--interval", "0.2", "--still-after", "1",
                        "--listen", "127.0.0.1:" + std::to_string(port), "--subnet", sim.subnet()});
    ASSERT_TRUE(watch.started());
    const auto frozen = watch.waitFor(sim.ip(0), "screen-still");
    ASSERT_TRUE(frozen) << ::testing::PrintToString(watch.lines());
    EXPECT_EQ((*frozen)["running"], true);
    ASSERT_TRUE(watch.waitFor(sim.ip(2), "screen-still"))
        << ::testing::PrintToString(watch.lines());
    // Enough cycles for the changing screen to have gone still three times over, had it.
    const auto metrics = [&] {
        return test::rawExchange("127.0.0.1", port,
                                 test::makeRequest("GET", "/metrics", "127.0.0.1"))
            .body;
    };
    const double cyclesThen = sampleOf(metrics(), "vondrel_watch_cycles_total").value_or(0);
    std::string last;
    ASSERT_TRUE(testing::eventually(
        [&] {
            last = metrics();
            return sampleOf(last, "vondrel_watch_cycles_total").value_or(0) >= cyclesThen + 15;
        },
        60s));
    const std::string changing = "{address=\"" + sim.ip(1) + "\",name=\"模拟设备11\"}";
    EXPECT_LT(sampleOf(last, "vondrel_phone_screen_unchanged_seconds" + changing).value_or(99), 1)
        << last;
    EXPECT_EQ(sampleOf(last, "vondrel_phones{health=\"screen-still\"}"), 2);
    for (const std::string& line : watch.lines())
        EXPECT_EQ(line.find("\"address\":\"" + sim.ip(1) +
                            "\",\"name\":\"模拟设备11\","
                            "\"health\":\"screen-still\""),
                  std::string::npos)
            << line;
}

// The deadline is how a watch is told to end: it ends there with status 0, each phone's line
// written; a phone given twice, padded, is one phone.
TEST(CliWatch, EndsAtItsDeadlineWithStatusZero) {
    test::SimProcess sim(1, {});
    ASSERT_TRUE(sim.running()) << sim.error();
    const CliRun run = runCli({"watch", "-f", "csv", "--interval", "0.2", "--deadline", "3",
                               sim.ip(0), sim.subnet() + ".010"});
    EXPECT_EQ(run.status, 0);
    const auto lines = linesOf(run.out);
    ASSERT_EQ(lines.size(), 2u) << run.out;
    EXPECT_EQ(lines[0], "address,name,health,since,reason,running");
    EXPECT_EQ(lines[1].rfind(sim.ip(0) + ",模拟设备10,online,", 0), 0u) << lines[1];
}

TEST(CliWatch, AScriptThatStopsAndAPhoneThatGoesAwayAndComesBack) {
    test::SimProcess::Options options;
    options.count = 2;
    options.fleetJson = runningFleet({10, 11});
    options.addFault(10, "scriptstop:3000");
    options.addFault(11, "away:4000-2000");
    test::SimProcess sim(options);
    ASSERT_TRUE(sim.running()) << sim.error();
    WatchProcess watch({"watch", "-f", "json", "--interval", "0.2", sim.ip(0), sim.ip(1)});
    ASSERT_TRUE(watch.started());
    const auto stopped = watch.waitFor(sim.ip(0), "script-stopped");
    ASSERT_TRUE(stopped) << ::testing::PrintToString(watch.lines());
    EXPECT_EQ((*stopped)["running"], false);
    ASSERT_TRUE(watch.waitFor(sim.ip(1), "offline")) << ::testing::PrintToString(watch.lines());
    const auto back = watch.waitFor(sim.ip(1), "online", watch.matched());
    ASSERT_TRUE(back) << ::testing::PrintToString(watch.lines());
    EXPECT_EQ((*back)["running"], true) << "its script ran on while it was away";
}

}  // namespace
}  // namespace vondrel
