#include "net/Ipv4Address.h"

namespace vondrel::net {

std::uint32_t Ipv4Address::value() const {
    return (std::uint32_t{octets[0]} << 24) | (std::uint32_t{octets[1]} << 16) |
           (std::uint32_t{octets[2]} << 8) | std::uint32_t{octets[3]};
}

std::string Ipv4Address::text() const {
    std::string out;
    // Four octets of up to three digits plus three dots need at most 15 characters.
    out.reserve(15);
    for (std::size_t i = 0; i < octets.size(); ++i) {
        if (i > 0)
            out += '.';
        out += std::to_string(octets[i]);
    }
    return out;
}

std::optional<Ipv4Address> parseIpv4(std::string_view text) {
    Ipv4Address address;
    std::size_t i = 0;
    for (std::size_t part = 0; part < 4; ++part) {
        if (part > 0) {
            if (i >= text.size() || text[i] != '.')
                return std::nullopt;
            ++i;
        }
        const std::size_t start = i;
        unsigned value = 0;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
            value = value * 10 + static_cast<unsigned>(text[i] - '0');
            // Checked after each digit, so value never passes 2559 and a long run of digits cannot
            // overflow it.
            if (value > 255)
                return std::nullopt;
            ++i;
        }
        // No digit was read, as for the second octet of "1..2.3".
        if (i == start)
            return std::nullopt;
        address.octets[part] = static_cast<std::uint8_t>(value);
    }
    if (i != text.size())
        return std::nullopt;
    return address;
}

std::optional<Ipv4Address> parseReportedIpv4(std::string_view text) {
    constexpr std::string_view blanks = " \t\r\n";
    const std::size_t first = text.find_first_not_of(blanks);
    // Empty or all-blank text stops here, since substr would throw for a start of npos.
    if (first == std::string_view::npos)
        return std::nullopt;
    const std::size_t last = text.find_last_not_of(blanks);
    return parseIpv4(text.substr(first, last - first + 1));
}

}  // namespace vondrel::net
