/*
 * Turns a calendar time into a decimal stamp. LocalDateTime::now splits one reading of the system
 * clock into local fields; unixStampText takes those or the caller's. It counts days with
 * daysFromCivil, then joins seconds and milliseconds as text.
 */
#include "control/UnixStamp.h"

#include <chrono>
#include <ctime>

#include "control/LocalTime.h"

namespace vondrel {
namespace {

// Days since 1970-01-01 of a proleptic Gregorian date.
long long daysFromCivil(long long year, int month, int day) {
    // Years run from March here, so a leap day comes last and shifts no other month. 1970-01-01
    // becomes year 1969, era 4, yearOfEra 369, dayOfYear 306 and dayOfEra 135080; 4 * 146097 +
    // 135080 - 719468 = 0.
    year -= month <= 2 ? 1 : 0;
    const long long era = (year >= 0 ? year : year - 399) / 400;
    const long long yearOfEra = year - era * 400;
    const long long dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const long long dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

}  // namespace

LocalDateTime LocalDateTime::now() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto millis = std::chrono::floor<std::chrono::milliseconds>(since).count();
    const auto whole = std::chrono::floor<std::chrono::seconds>(since).count();
    const std::tm fields = localTimeOf(static_cast<std::time_t>(whole));
    LocalDateTime result;
    result.year = fields.tm_year + 1900;
    result.month = fields.tm_mon + 1;
    result.day = fields.tm_mday;
    result.hour = fields.tm_hour;
    result.minute = fields.tm_min;
    result.second = fields.tm_sec;
    // Both counts come from the same reading and are floored, so this stays within 0 to 999, even
    // before 1970.
    result.millisecond = static_cast<int>(millis - whole * 1000);
    return result;
}

std::string unixStampText(std::optional<LocalDateTime> time, bool secondsOnly, bool padTo10) {
    const LocalDateTime t = time ? *time : LocalDateTime::now();
    std::string millis = std::to_string(t.millisecond);
    if (millis.size() < 3) {
        millis.insert(0, 3 - millis.size(), '0');
    }
    // Whole seconds counted exactly; the epoch is 08:00 local on 1970-01-01.
    const long long seconds = daysFromCivil(t.year, t.month, t.day) * 86400LL + t.hour * 3600LL +
                              t.minute * 60LL + t.second - 8 * 3600LL;
    std::string text = std::to_string(seconds);
    if (padTo10 && text.size() < 10) {
        text.insert(0, 10 - text.size(), '0');
    }
    if (secondsOnly) {
        return text.substr(0, 10);
    }
    return text + millis;
}

}  // namespace vondrel
