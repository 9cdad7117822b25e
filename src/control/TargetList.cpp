#include "control/TargetList.h"

#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

#include "net/Ipv4Address.h"

namespace vondrel {

namespace {

// Finds the "address" member of a JSON object from its events alone, so a line cut short
// still gives it when it comes before the cut, as it does in the tool's own json lines.
class AddressMember : public nlohmann::json::json_sax_t {
  public:
    std::optional<std::string> address;

    bool null() override { return value(); }
    bool boolean(bool) override { return value(); }
    bool number_integer(number_integer_t) override { return value(); }
    bool number_unsigned(number_unsigned_t) override { return value(); }
    bool number_float(number_float_t, const string_t&) override { return value(); }
    bool binary(binary_t&) override { return value(); }
    bool string(string_t& text) override {
        if (!expecting_)
            return true;
        address = text;
        return false;  // found: nothing after it is read
    }
    bool start_object(std::size_t) override { return open(); }
    bool start_array(std::size_t) override { return open(); }
    bool end_object() override { return close(); }
    bool end_array() override { return close(); }
    bool key(string_t& name) override {
        expecting_ = depth_ == 1 && name == "address";
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::json::exception&) override {
        return false;
    }

  private:
    bool value() {
        expecting_ = false;
        return true;
    }
    bool open() {
        expecting_ = false;
        ++depth_;
        return true;
    }
    bool close() {
        --depth_;
        return true;
    }

    int depth_ = 0;
    bool expecting_ = false;
};

std::optional<std::string> jsonAddress(std::string_view line, bool cut) {
    if (cut) {
        AddressMember member;
        nlohmann::json::sax_parse(line.begin(), line.end(), &member);
        return member.address;
    }
    const auto document = nlohmann::json::parse(line, nullptr, false);
    if (document.is_object() && document.contains("address") && document["address"].is_string())
        return document["address"].get<std::string>();
    return std::nullopt;
}

// The target of `line`; nothing when `cut` (the line went on past it, unread) and the target
// does not end within it.
std::optional<std::string> targetOf(std::string_view line, bool cut) {
    // Leading blanks go, a leading tab does not: it means the first field is empty.
    const auto start = line.find_first_not_of(" \r");
    if (start == std::string::npos)
        return cut ? std::nullopt : std::optional<std::string>("");
    if (line[start] == '#')
        return "";
    if (line[start] == '{') {
        if (std::optional<std::string> address = jsonAddress(line, cut))
            return address;
    }
    const auto end = line.find_first_of(" \t\r,", start);
    if (end == std::string::npos && cut)
        return std::nullopt;
    std::string field(line.substr(start, end == std::string::npos ? end : end - start));
    return field == "address" ? "" : field;
}

}  // namespace

std::string targetOfLine(const std::string& line) {
    return *targetOf(line, false);
}

bool readTargetLine(std::istream& in, std::string& line, bool& overlong) {
    line.clear();
    overlong = false;
    std::streambuf* buffer = in.rdbuf();
    if (buffer == nullptr || !in.good())
        return false;
    for (int c = buffer->sbumpc(); c != std::char_traits<char>::eof(); c = buffer->sbumpc()) {
        if (c == '\n')
            return true;
        if (line.size() == kTargetLineLimit) {
            // The rest of the line is skipped as it is read, never kept.
            overlong = true;
            in.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
            return true;
        }
        line.push_back(static_cast<char>(c));
    }
    in.setstate(std::ios::eofbit);
    return !line.empty();
}

void TargetCollector::addLine(const std::string& line) {
    addTarget(targetOfLine(line));
}

void TargetCollector::addTarget(const std::string& target) {
    if (target.empty())
        return;
    const std::optional<net::Ipv4Address> address = net::parseReportedIpv4(target);
    if (!address) {
        reject(target);
        return;
    }
    // However it is written, one phone is one target: its request goes to the canonical form.
    addAddress(address->text());
}

void TargetCollector::addStream(std::istream& in) {
    std::string line;
    bool overlong = false;
    while (readTargetLine(in, line, overlong)) {
        if (!overlong) {
            addLine(line);
        } else if (const std::optional<std::string> target = targetOf(line, true)) {
            addTarget(*target);
        } else {
            reject(line.substr(0, kTargetShownBytes));
        }
    }
}

void TargetCollector::addAddress(const std::string& address) {
    if (seen_.insert(address).second)
        addresses_.push_back(address);
}

void TargetCollector::reject(const std::string& target) {
    ++rejectedCount_;
    if (rejected_)
        rejected_(target);
}

}  // namespace vondrel
