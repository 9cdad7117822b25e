#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "CliCommand.h"
#include "PhoneResult.h"

namespace vondrel {

// The report on standard output, one line per target the moment it is done, and the tally
// behind the exit status and the summary. Thread-safe. A failed write (a full disk, a closed
// output) is remembered, and nothing more is written after it.
class RunReport {
  public:
    RunReport(OutputFormat format, bool scan) : format_(format), scan_(scan) {}

    void header();
    void phone(const PhoneResult& result);
    // Hosts a scan never got to probe (the run was stopped first): they have no line, but the
    // summary counts them.
    void addNotProbed(std::size_t hosts);

    std::size_t targets() const;
    std::size_t failed() const;  // every outcome but ok and planned
    // The error number of the first failed write, 0 when every write went through.
    int writeError() const;

    // The closing record: targets, the count per outcome, the hosts not probed, the elapsed
    // time; one JSON object
    // for the json format, one line of text otherwise. With its newline.
    std::string summary(std::int64_t elapsedMs) const;

  private:
    void write(const std::string& text);

    OutputFormat format_;
    bool scan_;
    mutable std::mutex mutex_;
    std::map<Outcome, std::size_t> counts_;
    std::size_t targets_ = 0;
    std::size_t notProbed_ = 0;
    int writeError_ = 0;
};

}  // namespace vondrel
