#pragma once

#include <cstddef>
#include <functional>
#include <istream>
#include <set>
#include <string>
#include <vector>

namespace vondrel {

// The longest target line read whole. Of a longer one only that much is kept and the rest is
// skipped unread: its target is taken from the kept part when it ends there (the tool's own
// lines carry messages of any length after it), else the line is reported by its first
// kTargetShownBytes.
inline constexpr std::size_t kTargetLineLimit = 4096;
inline constexpr std::size_t kTargetShownBytes = 64;

// The target of one line as people and the tool itself write them: "" for a blank line or a
// "#" comment, the "address" member of a JSON line (the tool's own json output), else the
// first field up to a blank, tab or comma (its own tsv and csv; csv's header gives "").
std::string targetOfLine(const std::string& line);

// One line of `in`, read as a stream; false at the end of the input. `overlong` tells that the
// line passed kTargetLineLimit: `line` then holds its first kTargetLineLimit bytes only.
bool readTargetLine(std::istream& in, std::string& line, bool& overlong);

// Gathers the targets of one run as they are read: each device address once, in its canonical
// form (padded octets and blanks around it dropped), in order of first appearance, and every
// target that is not an address handed to `rejected` at once, so it is
// reported without waiting and never held.
class TargetCollector {
  public:
    explicit TargetCollector(std::function<void(const std::string&)> rejected)
        : rejected_(std::move(rejected)) {}

    void addLine(const std::string& line);        // an argument, or one line of a list
    void addStream(std::istream& in);             // every line of a list
    void addAddress(const std::string& address);  // one already canonical

    const std::vector<std::string>& addresses() const { return addresses_; }
    std::size_t rejectedCount() const { return rejectedCount_; }

  private:
    void addTarget(const std::string& target);
    void reject(const std::string& target);

    std::function<void(const std::string&)> rejected_;
    std::vector<std::string> addresses_;
    std::set<std::string> seen_;
    std::size_t rejectedCount_ = 0;
};

}  // namespace vondrel
