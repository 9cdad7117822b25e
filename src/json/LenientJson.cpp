#include "json/LenientJson.h"

#include "json/TextUnits.h"

namespace vondrel::json {

namespace {

// U+10FF00 + b in UTF-8: F4 8F, then BC..BF by the byte's top two bits, then its low six.
constexpr unsigned char kStandInFirst = 0xf4;
constexpr unsigned char kStandInSecond = 0x8f;
constexpr unsigned char kStandInThirdBase = 0xbc;

void appendStandIn(std::string& out, unsigned char byte) {
    out += static_cast<char>(kStandInFirst);
    out += static_cast<char>(kStandInSecond);
    out += static_cast<char>(kStandInThirdBase + (byte >> 6));
    out += static_cast<char>(0x80 | (byte & 0x3f));
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// The code unit of "\uXXXX" at `pos`, or -1 when none is there.
int escapedUnitAt(std::string_view text, std::size_t pos) {
    if (text.size() - pos < 6 || text[pos] != '\\' || text[pos + 1] != 'u') {
        return -1;
    }
    int unit = 0;
    for (std::size_t k = 2; k < 6; ++k) {
        const int digit = hexValue(text[pos + k]);
        if (digit < 0) {
            return -1;
        }
        unit = unit * 16 + digit;
    }
    return unit;
}

bool isHighSurrogate(int unit) {
    return unit >= 0xd800 && unit <= 0xdbff;
}
bool isLowSurrogate(int unit) {
    return unit >= 0xdc00 && unit <= 0xdfff;
}

// Copies the string whose opening quote is at `pos`; answers the position after it.
std::size_t copyString(std::string_view text, std::size_t pos, std::string& out) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    std::size_t i = pos + 1;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '"') {
            out += '"';
            return i + 1;
        }
        if (c == '\\') {
            const int unit = escapedUnitAt(text, i);
            if (isHighSurrogate(unit) && isLowSurrogate(escapedUnitAt(text, i + 6))) {
                out.append(text.substr(i, 12));
                i += 12;
            } else if (isHighSurrogate(unit) || isLowSurrogate(unit)) {
                out += "\\ufffd";
                i += 6;
            } else if (i + 1 < text.size()) {
                // Any other escape goes to the strict reader as it came, valid or not.
                out.append(text.substr(i, 2));
                i += 2;
            } else {
                out += '\\';
                ++i;
            }
            continue;
        }
        if (c < 0x20) {
            out += "\\u00";
            out += kHex[c >> 4];
            out += kHex[c & 0x0f];
            ++i;
            continue;
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        if (const std::size_t length = utf8SequenceLength(text, i)) {
            out.append(text.substr(i, length));
            i += length;
            continue;
        }
        // Not UTF-8: a GBK pair keeps both bytes (its trail may be a backslash), else one byte.
        const std::size_t length = phoneCharLength(text, i);
        for (std::size_t k = 0; k < length; ++k) {
            appendStandIn(out, static_cast<unsigned char>(text[i + k]));
        }
        i += length;
    }
    return i;  // unterminated: the strict reader rejects it
}

// Copies the number that starts at `pos` with its integer part's leading zeros dropped;
// answers the position after it.
std::size_t copyNumber(std::string_view text, std::size_t pos, std::string& out) {
    std::size_t i = pos;
    const bool negative = text[i] == '-';
    if (negative) {
        out += '-';
        ++i;
    }
    const std::size_t digitsBegin = i;
    while (i < text.size() && isDigit(text[i])) {
        ++i;
    }
    std::size_t firstKept = digitsBegin;
    while (firstKept + 1 < i && text[firstKept] == '0') {
        ++firstKept;
    }
    out.append(text.substr(firstKept, i - firstKept));
    const bool integerZero = i - firstKept == 1 && text[firstKept] == '0';
    // The fraction and the exponent go as they are: their zeros are digits that count.
    const std::size_t restBegin = i;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && isDigit(text[i])) {
            ++i;
        }
    }
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
            ++i;
        }
        while (i < text.size() && isDigit(text[i])) {
            ++i;
        }
    }
    out.append(text.substr(restBegin, i - restBegin));
    if (negative && integerZero && i == restBegin) {
        // An integer keeps no sign of zero in the strict reader; a fraction does.
        out += ".0";
    }
    return i;
}

}  // namespace

std::string strictFromLenient(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '"') {
            i = copyString(text, i, out);
        } else if (isDigit(c) || (c == '-' && i + 1 < text.size() && isDigit(text[i + 1]))) {
            i = copyNumber(text, i, out);
        } else {
            out += c;
            ++i;
        }
    }
    return out;
}

std::string restoreForeignBytes(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        if (text.size() - i >= 4 && static_cast<unsigned char>(text[i]) == kStandInFirst &&
            static_cast<unsigned char>(text[i + 1]) == kStandInSecond) {
            const auto third = static_cast<unsigned char>(text[i + 2]);
            const auto fourth = static_cast<unsigned char>(text[i + 3]);
            if (third >= kStandInThirdBase && third <= kStandInThirdBase + 3 &&
                (fourth & 0xc0) == 0x80) {
                out += static_cast<char>(((third - kStandInThirdBase) << 6) | (fourth & 0x3f));
                i += 4;
                continue;
            }
        }
        out += text[i];
        ++i;
    }
    return out;
}

}  // namespace vondrel::json
