#include "RunReport.h"

#include <cerrno>
#include <cstdio>
#include <nlohmann/json.hpp>

namespace vondrel {

namespace {

// Every outcome, in the order the summary lists them.
constexpr Outcome kOutcomes[] = {
    Outcome::ok,      Outcome::empty,    Outcome::refused,    Outcome::unreachable,
    Outcome::timeout, Outcome::tooLarge, Outcome::badAddress, Outcome::stopped,
    Outcome::planned, Outcome::missing,
};

}  // namespace

// Expects mutex_ to be held by the caller.
void RunReport::write(const std::string& text) {
    if (writeError_ != 0 || text.empty())
        return;
    // Cleared so that an old error is not blamed; EIO stands in when the failure sets none,
    // because 0 means success. Flushing each line shows it at once and brings a full disk to light
    // here.
    errno = 0;
    if (std::fputs(text.c_str(), stdout) < 0 || std::fflush(stdout) != 0)
        writeError_ = errno != 0 ? errno : EIO;
}

void RunReport::header() {
    std::lock_guard guard(mutex_);
    write(formatHeader(format_, scan_));
}

void RunReport::phone(const PhoneResult& result) {
    std::lock_guard guard(mutex_);
    // Counted before writing, so the tally stays complete after output has failed.
    ++targets_;
    ++counts_[result.outcome];
    write(formatResult(result, format_, scan_));
}

void RunReport::addNotProbed(std::size_t hosts) {
    std::lock_guard guard(mutex_);
    notProbed_ += hosts;
}

std::size_t RunReport::targets() const {
    std::lock_guard guard(mutex_);
    return targets_;
}

std::size_t RunReport::failed() const {
    std::lock_guard guard(mutex_);
    std::size_t failed = 0;
    for (const auto& [outcome, count] : counts_) {
        if (outcome != Outcome::ok && outcome != Outcome::planned)
            failed += count;
    }
    return failed;
}

int RunReport::writeError() const {
    std::lock_guard guard(mutex_);
    return writeError_;
}

std::string RunReport::summary(std::int64_t elapsedMs) const {
    std::lock_guard guard(mutex_);
    auto countOf = [this](Outcome outcome) {
        const auto found = counts_.find(outcome);
        return found == counts_.end() ? std::size_t{0} : found->second;
    };
    if (format_ == OutputFormat::json) {
        nlohmann::ordered_json record;
        record["targets"] = targets_;
        nlohmann::ordered_json outcomes = nlohmann::ordered_json::object();
        for (const Outcome outcome : kOutcomes)
            outcomes[std::string(outcomeWord(outcome))] = countOf(outcome);
        record["outcomes"] = outcomes;
        record["not_probed"] = notProbed_;
        record["elapsed_ms"] = elapsedMs;
        return record.dump() + "\n";
    }
    std::string line = "targets " + std::to_string(targets_) + ":";
    const char* separator = " ";
    for (const Outcome outcome : kOutcomes) {
        if (countOf(outcome) == 0)
            continue;
        line +=
            separator + std::string(outcomeWord(outcome)) + " " + std::to_string(countOf(outcome));
        separator = ", ";
    }
    if (notProbed_ > 0)
        line += "; not probed " + std::to_string(notProbed_);
    char elapsed[32];
    std::snprintf(elapsed, sizeof elapsed, "; elapsed %.1f s\n",
                  static_cast<double>(elapsedMs) / 1000.0);
    return line + elapsed;
}

}  // namespace vondrel
