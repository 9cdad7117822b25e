#include "MetricsText.h"

#include <charconv>
#include <cmath>

#include "HealthLine.h"
#include "fleet/PhoneHealth.h"

namespace vondrel {

std::string escapeLabelValue(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    for (const char c : value) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '"')
            out += "\\\"";
        else if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out;
}

namespace {

// A sample value in the shortest text that reads back as the same double.
std::string number(double value) {
    if (std::isnan(value))
        return "NaN";
    char text[64];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    return std::string(text, end);
}

void family(std::string& out, std::string_view name, std::string_view type, std::string_view help) {
    out.append("# HELP ").append(name).append(" ").append(help).append("\n");
    out.append("# TYPE ").append(name).append(" ").append(type).append("\n");
}

void sample(std::string& out, std::string_view name, const std::string& labels, double value) {
    out.append(name);
    if (!labels.empty())
        out.append("{").append(labels).append("}");
    out.append(" ").append(number(value)).append("\n");
}

std::string phoneLabels(const PhoneRecord& record) {
    return "address=\"" + escapeLabelValue(record.address) + "\",name=\"" +
           escapeLabelValue(record.name) + "\"";
}

double secondsBetween(Clock::TimePoint from, Clock::TimePoint to) {
    return std::chrono::duration<double>(to - from).count();
}

}  // namespace

std::string renderMetrics(const std::vector<PhoneRecord>& records, std::size_t expected,
                          const WatchStats::Snapshot& stats, Clock::TimePoint steadyNow,
                          std::string_view version) {
    std::string out;
    out.reserve(256 + records.size() * 400);

    family(out, "vondrel_phone_up", "gauge",
           "Whether the phone answered its last device-information probe (1) or not (0).");
    for (const PhoneRecord& record : records)
        sample(out, "vondrel_phone_up", phoneLabels(record),
               record.lastProbe == ProbeOutcome::answered ? 1 : 0);

    family(out, "vondrel_phone_script_running", "gauge",
           "Whether the phone's last answer said a script runs (1) or not (0).");
    for (const PhoneRecord& record : records)
        sample(out, "vondrel_phone_script_running", phoneLabels(record),
               record.lastSeen && record.scriptRunning ? 1 : 0);

    family(out, "vondrel_phone_screen_unchanged_seconds", "gauge",
           "Seconds since the screen of a phone running a script last changed, below its "
           "status bar.");
    for (const PhoneRecord& record : records) {
        if (record.scriptRunning && record.screenChanged)
            sample(out, "vondrel_phone_screen_unchanged_seconds", phoneLabels(record),
                   secondsBetween(*record.screenChanged, steadyNow));
    }

    family(out, "vondrel_phone_last_seen_timestamp_seconds", "gauge",
           "Unix time of the phone's last answer to a probe.");
    for (const PhoneRecord& record : records) {
        if (record.lastSeen)
            sample(out, "vondrel_phone_last_seen_timestamp_seconds", phoneLabels(record),
                   std::floor(unixSecondsOf(*record.lastSeen, steadyNow) * 1000) / 1000);
    }

    family(out, "vondrel_phones", "gauge", "Phones watched, by health.");
    std::size_t counts[std::size(kAllHealths)] = {};
    for (const PhoneRecord& record : records)
        ++counts[static_cast<std::size_t>(record.health)];
    for (const Health health : kAllHealths)
        sample(out, "vondrel_phones", "health=\"" + std::string(healthWord(health)) + "\"",
               static_cast<double>(counts[static_cast<std::size_t>(health)]));

    family(out, "vondrel_phones_expected", "gauge",
           "Phones the inventory (--expect) says the watch should find.");
    sample(out, "vondrel_phones_expected", "", static_cast<double>(expected));

    family(out, "vondrel_probe_duration_seconds", "histogram",
           "Time from a device-information probe's start to its answer or failure.");
    for (std::size_t i = 0; i < WatchStats::kBuckets.size(); ++i)
        sample(out, "vondrel_probe_duration_seconds_bucket",
               "le=\"" + number(WatchStats::kBuckets[i]) + "\"",
               static_cast<double>(stats.cumulative[i]));
    sample(out, "vondrel_probe_duration_seconds_bucket", "le=\"+Inf\"",
           static_cast<double>(stats.count));
    sample(out, "vondrel_probe_duration_seconds_sum", "", stats.sum);
    sample(out, "vondrel_probe_duration_seconds_count", "", static_cast<double>(stats.count));

    family(out, "vondrel_watch_cycle_seconds", "gauge",
           "How long the last whole probe cycle of the watch took.");
    sample(out, "vondrel_watch_cycle_seconds", "", stats.lastCycleSeconds);

    family(out, "vondrel_watch_cycles_total", "counter", "Probe cycles the watch has finished.");
    sample(out, "vondrel_watch_cycles_total", "", static_cast<double>(stats.cycles));

    family(out, "vondrel_build_info", "gauge",
           "The version of the watch that serves these metrics.");
    sample(out, "vondrel_build_info", "version=\"" + escapeLabelValue(version) + "\"", 1);
    return out;
}

}  // namespace vondrel
