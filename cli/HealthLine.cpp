#include "HealthLine.h"

#include <chrono>
#include <ctime>
#include <nlohmann/json.hpp>

#include "PhoneResult.h"

namespace vondrel {

double unixSecondsOf(Clock::TimePoint steady, Clock::TimePoint steadyNow) {
    const auto wallNow = std::chrono::system_clock::now().time_since_epoch();
    return std::chrono::duration<double>(wallNow - (steadyNow - steady)).count();
}

namespace {

std::string utcText(double unixSeconds) {
    const std::time_t seconds = static_cast<std::time_t>(unixSeconds);
    std::tm parts{};
    gmtime_r(&seconds, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

}  // namespace

HealthLine healthLineOf(const PhoneRecord& record, Clock::TimePoint steadyNow) {
    HealthLine line;
    line.address = record.address;
    line.name = record.name;
    line.health = std::string(healthWord(record.health));
    line.since = utcText(unixSecondsOf(record.healthSince, steadyNow));
    line.reason = record.lastReason;
    line.running = record.scriptRunning;
    return line;
}

std::string formatHealthHeader(OutputFormat format) {
    return format == OutputFormat::csv ? "address,name,health,since,reason,running\n" : "";
}

std::string formatHealthLine(const HealthLine& line, OutputFormat format) {
    const char* running = line.running ? "true" : "false";
    switch (format) {
        case OutputFormat::tsv:
            return tsvField(line.address) + "\t" + tsvField(line.name) + "\t" + line.health + "\t" +
                   line.since + "\t" + tsvField(line.reason) + "\t" + running + "\n";
        case OutputFormat::csv:
            return csvField(line.address) + "," + csvField(line.name) + "," + line.health + "," +
                   line.since + "," + csvField(line.reason) + "," + running + "\n";
        case OutputFormat::json: {
            nlohmann::ordered_json object;
            object["address"] = line.address;
            object["name"] = line.name;
            object["health"] = line.health;
            object["since"] = line.since;
            object["reason"] = line.reason;
            object["running"] = line.running;
            return object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
        }
    }
    return "";
}

}  // namespace vondrel
