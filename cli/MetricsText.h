#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "WatchStats.h"
#include "fleet/PhoneRecord.h"

namespace vondrel {

// The watch's state in the Prometheus text exposition format (version 0.0.4): per phone
// vondrel_phone_up, vondrel_phone_script_running, vondrel_phone_screen_unchanged_seconds and
// vondrel_phone_last_seen_timestamp_seconds labelled address and name; per watch vondrel_phones
// by health, vondrel_phones_expected, the vondrel_probe_duration_seconds histogram,
// vondrel_watch_cycle_seconds, vondrel_watch_cycles_total and vondrel_build_info. Every family
// has its HELP and TYPE lines; label values are escaped as the format requires. Times of the
// model's steady clock become Unix time as `steadyNow` maps now. Pure: made afresh per scrape.
std::string renderMetrics(const std::vector<PhoneRecord>& records, std::size_t expected,
                          const WatchStats::Snapshot& stats, Clock::TimePoint steadyNow,
                          std::string_view version);

// A label value as the format writes it between its quotes: backslash, double quote and line
// feed escaped.
std::string escapeLabelValue(std::string_view value);

inline constexpr std::string_view kMetricsContentType = "text/plain; version=0.0.4; charset=utf-8";

}  // namespace vondrel
