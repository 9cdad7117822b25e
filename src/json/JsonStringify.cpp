/*
 * Writes a value as compact JSON text, appending everything to one output string. stringify walks
 * containers with its own stack of frames and passes their scalars to appendScalar, while member
 * names go straight to appendQuoted. Strings are decoded one code point at a time to choose
 * between a short escape, a hex escape and the original bytes. Numbers of each kind become a
 * double and take their form from scriptNumberText.
 */
#include "json/JsonStringify.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <system_error>
#include <vector>

#include "json/TextUnits.h"

namespace vondrel::json {

namespace {

// The ranges all end at or below 0xffff, which is what lets appendHexEscape manage with four
// digits. Higher code points go out as their UTF-8 bytes.
bool escapedAsHex(std::uint32_t c) {
    return c < 0x20 || (c >= 0x7f && c <= 0x9f) || c == 0xad || (c >= 0x600 && c <= 0x604) ||
           c == 0x70f || c == 0x17b4 || c == 0x17b5 || (c >= 0x200c && c <= 0x200f) ||
           (c >= 0x2028 && c <= 0x202f) || (c >= 0x2060 && c <= 0x206f) || c == 0xfeff ||
           (c >= 0xfff0 && c <= 0xffff);
}

void appendHexEscape(std::string& out, std::uint32_t c) {
    static const char kHex[] = "0123456789abcdef";
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) {
        out += kHex[(c >> shift) & 0xfu];
    }
}

void appendNumber(std::string& out, const Value& value) {
    // Integers go through double as well, so 1 and 1.0 both read "1".
    double number = value.get<double>();
    if (!std::isfinite(number)) {
        out += "null";
    } else {
        out += scriptNumberText(number);
    }
}

void appendScalar(std::string& out, const Value& value) {
    switch (value.type()) {
        case Value::value_t::boolean:
            out += value.get<bool>() ? "true" : "false";
            break;
        case Value::value_t::number_integer:
        case Value::value_t::number_unsigned:
        case Value::value_t::number_float:
            appendNumber(out, value);
            break;
        case Value::value_t::string:
            appendQuoted(out, value.get_ref<const std::string&>());
            break;
        default:
            // null, and the kinds that no document holds (binary, discarded)
            out += "null";
            break;
    }
}

// A container whose text is begun but not closed. next is the element to write when the walk comes
// back to it, and first holds back the comma before the first element.
struct Frame {
    const Value* container;
    Value::const_iterator next;
    bool first;
};

}  // namespace

void appendQuoted(std::string& out, const std::string& text) {
    out += '"';
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::uint32_t c = 0;
        std::size_t length = decodeUtf8(text, pos, c);
        if (length == 0) {
            appendHexEscape(out, 0xfffd);
            // Moves on by one byte only, so a run of three bad bytes gives three escapes and a
            // valid sequence after them is still found.
            ++pos;
            continue;
        }
        switch (c) {
            case '\b':
                out += "\\b";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\r':
                out += "\\r";
                break;
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            default:
                if (escapedAsHex(c)) {
                    appendHexEscape(out, c);
                } else {
                    out.append(text, pos, length);
                }
        }
        pos += length;
    }
    out += '"';
}

std::string scriptNumberText(double number) {
    if (number == 0) {
        return "0";  // -0 included
    }
    std::string out;
    if (number < 0) {
        out += '-';
        number = -number;
    }
    // Shortest round-trip digits in the form d.ddde±x.
    char buffer[64];
    auto [end, error] =
        std::to_chars(buffer, buffer + sizeof buffer, number, std::chars_format::scientific);
    if (error != std::errc()) {
        return "null";
    }
    std::string_view text(buffer, static_cast<std::size_t>(end - buffer));
    std::size_t ePos = text.find('e');
    std::string digits;
    for (char c : text.substr(0, ePos)) {
        if (c != '.') {
            digits += c;
        }
    }
    int exponent = 0;
    std::string_view exponentText = text.substr(ePos + 1);
    // from_chars accepts a minus sign but no plus, so "+04" would fail to parse and leave the
    // exponent at 0.
    if (!exponentText.empty() && exponentText[0] == '+') {
        exponentText.remove_prefix(1);
    }
    std::from_chars(exponentText.data(), exponentText.data() + exponentText.size(), exponent);

    // With k digits and the value 0.d1..dk x 10^n:
    int k = static_cast<int>(digits.size());
    // For 46952 the buffer holds 4.6952e+04, which gives the digits 46952, k = 5, exponent 4 and n
    // = 5.
    int n = exponent + 1;
    if (k <= n && n <= 21) {
        // Whole numbers, padded with zeros: 1e20 has k = 1 and n = 21, so twenty zeros follow the
        // 1.
        out += digits;
        out.append(static_cast<std::size_t>(n - k), '0');
    } else if (0 < n && n <= 21) {
        // The point falls inside the digits: 3.25 has the digits 325 and n = 1.
        out.append(digits, 0, static_cast<std::size_t>(n));
        out += '.';
        out.append(digits, static_cast<std::size_t>(n));
    } else if (-6 < n && n <= 0) {
        // Small fractions: 0.000001 has n = -5, so five zeros stand between the point and the 1.
        out += "0.";
        out.append(static_cast<std::size_t>(-n), '0');
        out += digits;
    } else {
        // Here n - 1 is the exponent again: 1e21 has n = 22 and gives "1e+21", 1e-7 has n = -6 and
        // gives "1e-7".
        out += digits[0];
        if (k > 1) {
            out += '.';
            out.append(digits, 1);
        }
        out += 'e';
        out += n - 1 < 0 ? '-' : '+';
        out += std::to_string(n - 1 < 0 ? 1 - n : n - 1);
    }
    return out;
}

std::string stringify(const Value& value) {
    std::string out;
    if (!value.is_structured()) {
        appendScalar(out, value);
        return out;
    }
    std::vector<Frame> stack;
    auto open = [&](const Value& container) {
        out += container.is_object() ? '{' : '[';
        stack.push_back(Frame{&container, container.cbegin(), true});
    };
    open(value);
    while (!stack.empty()) {
        Frame& frame = stack.back();
        if (frame.next == frame.container->cend()) {
            out += frame.container->is_object() ? '}' : ']';
            stack.pop_back();
            continue;
        }
        if (!frame.first) {
            out += ',';
        }
        frame.first = false;
        // The iterator moves on before a child is opened, so the parent resumes at the next
        // element once the child's frame is popped.
        auto current = frame.next++;
        if (frame.container->is_object()) {
            appendQuoted(out, current.key());
            out += ':';
        }
        const Value& child = *current;
        if (child.is_structured()) {
            open(child);  // may reallocate the stack: `frame` is not used past this point
        } else {
            appendScalar(out, child);
        }
    }
    return out;
}

}  // namespace vondrel::json
