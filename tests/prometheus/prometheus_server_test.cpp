#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ChildProcess.h"
#include "FreePort.h"
#include "RawHttp.h"
#include "SimProcess.h"

namespace vondrel {
namespace {

using namespace std::chrono_literals;

// A program of ours or Prometheus itself, ended with SIGTERM (then SIGKILL) when the test ends.
class Child {
  public:
    explicit Child(std::vector<std::string> arguments) {
        pid_ = test::spawnWithStdoutPipe(std::move(arguments), &fd_);
    }
    ~Child() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            int status = 0;
            if (test::waitForExit(pid_, 20s, &status) != 0) {
                kill(pid_, SIGKILL);
                test::waitForExit(pid_, 10s, &status);
            }
        }
        if (fd_ >= 0)
            close(fd_);
    }
    bool started() const { return pid_ > 0; }

  private:
    pid_t pid_ = -1;
    int fd_ = -1;
};

// Asks again every tenth of a second (Prometheus is a server of its own, not to be hammered)
// until `condition` holds or the generous bound passes.
bool pollUntil(const std::function<bool()>& condition, std::chrono::seconds bound) {
    const auto due = std::chrono::steady_clock::now() + bound;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= due)
            return condition();
        std::this_thread::sleep_for(100ms);
    }
    return true;
}

std::string urlEncoded(const std::string& text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (const unsigned char c : text) {
        if (std::isalnum(c) || c == '_' || c == '.' || c == '-') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// Prometheus' own HTTP API, read as its users read it.
class PrometheusApi {
  public:
    explicit PrometheusApi(int port) : port_(port) {}

    std::optional<nlohmann::json> get(const std::string& target) const {
        const auto reply = test::rawExchange(
            "127.0.0.1", port_,
            test::makeRequest("GET", target, "127.0.0.1:" + std::to_string(port_)), {5000ms});
        if (reply.status != 200)
            return std::nullopt;
        const auto body = nlohmann::json::parse(reply.body, nullptr, false);
        if (body.is_discarded() || body.value("status", "") != "success")
            return std::nullopt;
        return body["data"];
    }
    // The value of an instant query that answers one sample; nothing while there is none.
    std::optional<double> value(const std::string& query) const {
        const auto data = get("/api/v1/query?query=" + urlEncoded(query));
        if (!data || (*data)["result"].size() != 1)
            return std::nullopt;
        return std::stod((*data)["result"][0]["value"][1].get<std::string>());
    }
    bool firing(const std::string& alert, const std::string& address) const {
        const auto data = get("/api/v1/alerts");
        if (!data)
            return false;
        for (const auto& each : (*data)["alerts"]) {
            if (each["labels"].value("alertname", "") == alert &&
                each["labels"].value("address", "") == address &&
                each.value("state", "") == "firing")
                return true;
        }
        return false;
    }

  private:
    int port_;
};

std::string readWhole(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The real Prometheus server scrapes a watch of two simulated phones, one of which is switched
// off: its vondrel_phone_up becomes 0 in Prometheus and the example's phone-down alert fires
// (its five minutes shortened to two seconds, the rest of the rule as shipped).
TEST(PrometheusServer, SeesAPhoneGoDownAndFiresTheAlert) {
    if (std::system("command -v prometheus >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "prometheus is not installed";
    test::SimProcess kept(1, {});
    test::SimProcess killed(test::SimProcess::Options{20, 1, {}, {}, false});
    ASSERT_TRUE(kept.running()) << kept.error();
    ASSERT_TRUE(killed.running()) << killed.error();

    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("prometheus-test-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir / "data");
    const int watchPort = vondrel::test::freeLoopbackPort();
    std::string rules = readWhole(VONDREL_ALERT_RULES);
    rules = std::regex_replace(rules, std::regex("for: [0-9]+m"), "for: 2s");
    std::ofstream(dir / "alerts.yml") << rules;
    std::ofstream(dir / "prometheus.yml")
        << "global:\n  scrape_interval: 1s\n  evaluation_interval: 1s\n"
        << "rule_files:\n  - alerts.yml\n"
        << "scrape_configs:\n  - job_name: vondrel\n    static_configs:\n"
        << "      - targets: ['127.0.0.1:" << watchPort << "']\n        labels:\n"
        << "          rack: rack1\n";

    Child watch({VONDREL_CLI_BINARY, "watch", "--interval", "0.5", "--listen",
                 "127.0.0.1:" + std::to_string(watchPort), kept.ip(0), killed.ip(0)});
    ASSERT_TRUE(watch.started());
    const int apiPort = vondrel::test::freeLoopbackPort();
    Child prometheus({"/bin/sh", "-c",
                      "exec prometheus --config.file=" + (dir / "prometheus.yml").string() +
                          " --storage.tsdb.path=" + (dir / "data").string() +
                          " --web.listen-address=127.0.0.1:" + std::to_string(apiPort) +
                          " --log.level=error 2>" + (dir / "prometheus.log").string()});
    ASSERT_TRUE(prometheus.started());
    const PrometheusApi api(apiPort);
    const std::string up = "vondrel_phone_up{address=\"" + killed.ip(0) + "\"}";

    EXPECT_TRUE(pollUntil([&] { return api.value(up) == 1.0; }, 90s))
        << readWhole((dir / "prometheus.log").string());
    killed.stop();
    EXPECT_TRUE(pollUntil([&] { return api.value(up) == 0.0; }, 60s));
    EXPECT_TRUE(pollUntil([&] { return api.firing("VondrelPhoneDown", killed.ip(0)); }, 60s));
    EXPECT_EQ(api.value("vondrel_phone_up{address=\"" + kept.ip(0) + "\"}"), 1.0);
    EXPECT_FALSE(api.firing("VondrelPhoneDown", kept.ip(0)));
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
}

}  // namespace
}  // namespace vondrel
