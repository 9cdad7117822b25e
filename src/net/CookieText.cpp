/*
 * Collects cookies from reply headers and merges them with older ones, under two sets of rules
 * that share their last steps. A merge splits both texts into items, lets mergeItems settle which
 * survive and has joinWithoutRepeats write them out. The rules part ways in the splitting:
 * splitEntries cuts at any ";", splitItems only at "; ". Nothing is kept between calls.
 */
#include "net/CookieText.h"

#include <algorithm>
#include <vector>

#include "net/AsciiText.h"

namespace vondrel::net {

namespace {

constexpr std::string_view kSetCookie = "Set-Cookie:";
constexpr std::string_view kDeleted = "=deleted";

// An item without "=" is its own name. Names are later compared with case counting, so "SID" and
// "sid" are different cookies.
std::string cookieName(std::string_view item) {
    std::size_t equals = item.find('=');
    return trim(equals == std::string_view::npos ? item : item.substr(0, equals));
}

bool endsWithDeleted(std::string_view item) {
    return item.size() >= kDeleted.size() && item.substr(item.size() - kDeleted.size()) == kDeleted;
}

std::string joinWithoutRepeats(const std::vector<std::string>& items) {
    std::vector<std::string> kept;
    for (const std::string& item : items) {
        // Whole items are compared, not names: a second "a=1" goes, but "a=1" and "a=2" both stay.
        if (std::find(kept.begin(), kept.end(), item) == kept.end()) {
            kept.push_back(item);
        }
    }
    std::string out;
    for (const std::string& item : kept) {
        if (!out.empty()) {
            out += "; ";
        }
        out += item;
    }
    return out;
}

// New items first; an old item follows only when no item so far carries its name.
std::vector<std::string> mergeItems(const std::vector<std::string>& oldItems,
                                    const std::vector<std::string>& newItems) {
    std::vector<std::string> merged = newItems;
    for (const std::string& item : oldItems) {
        std::string name = cookieName(item);
        // The search includes old items already added, so of two old items with one name the first
        // wins.
        bool known = std::any_of(merged.begin(), merged.end(), [&](const std::string& other) {
            return cookieName(other) == name;
        });
        if (!known) {
            merged.push_back(item);
        }
    }
    // Deletions must go last, because until then they block the old item of their name: old
    // "sid=1; a=2" with new "sid=deleted" leaves just "a=2".
    merged.erase(std::remove_if(merged.begin(), merged.end(), endsWithDeleted), merged.end());
    return merged;
}

std::vector<std::string> splitEntries(std::string_view text) {
    std::vector<std::string> entries;
    for (const std::string& piece : splitAll(trim(text), ";")) {
        std::string entry = trim(piece);
        if (!entry.empty()) {
            entries.push_back(entry);
        }
    }
    return entries;
}

std::vector<std::string> splitItems(std::string_view text) {
    std::string prepared = trim(text);
    // Trimming turns "a=1; " into "a=1;", whose ";" would stick to the item. With the blank
    // restored it is a separator again, and the empty item after it is popped below.
    if (!prepared.empty() && prepared.back() == ';') {
        prepared += ' ';
    }
    std::vector<std::string> items = splitAll(prepared, "; ");
    if (!items.empty() && items.back().empty()) {
        items.pop_back();
    }
    return items;
}

}  // namespace

std::string requestObjectReplyCookies(std::string_view allHeaders) {
    std::string out;
    for (const std::string& line : splitAll(allHeaders, "\r\n")) {
        std::string trimmed = trim(line);
        if (trimmed.compare(0, kSetCookie.size(), kSetCookie) != 0) {
            continue;
        }
        std::size_t semicolon = trimmed.find(';');
        if (semicolon != std::string::npos) {
            // The blank after the colon stays: "Set-Cookie: a=1; Path=/" adds " a=1" here.
            // splitEntries trims it off when the text is merged.
            out += trimmed.substr(kSetCookie.size(), semicolon - kSetCookie.size());
        } else {
            out += trim(std::string_view(trimmed).substr(kSetCookie.size()));
        }
        out += ';';
    }
    return out;
}

std::string requestObjectReplyCookie(std::string_view allHeaders, std::string_view name) {
    // The value ends at the next ";" or at the end of its own header line, never inside a
    // later line.
    for (std::string_view marker : {std::string_view("Set-Cookie: "), kSetCookie}) {
        // All lines are tried with a blank after the colon before any is tried without one.
        std::string start = std::string(marker) + std::string(name) + "=";
        for (const std::string& line : splitAll(allHeaders, "\r\n")) {
            std::size_t at = line.find(start);
            if (at == std::string::npos) {
                continue;
            }
            std::size_t from = at + start.size();
            std::size_t end = line.find(';', from);
            std::string value =
                line.substr(from, end == std::string::npos ? std::string::npos : end - from);
            // An empty value does not end the search, so a later line may still supply one;
            // otherwise the answer is the same as for an absent cookie.
            if (!value.empty()) {
                return value;
            }
        }
    }
    return {};
}

// The ";" that requestObjectReplyCookies leaves at the end does no harm, as splitEntries drops
// empty pieces: old "a=1; b=2" with reply " a=3;" gives "a=3; b=2".
std::string requestObjectMergeCookies(std::string_view oldCookies, std::string_view replyCookies) {
    return joinWithoutRepeats(mergeItems(splitEntries(oldCookies), splitEntries(replyCookies)));
}

std::string fetchReplyCookies(std::string_view rawHeaders) {
    std::string out;
    for (const std::string& line : splitAll(rawHeaders, "\r\n")) {
        std::size_t colon = line.find(": ");
        // The name must be exactly "Set-Cookie", case included, and a blank must follow the colon.
        // A status line such as "HTTP/1.1 200 OK" has no ": " and is skipped.
        if (colon == std::string::npos || line.compare(0, colon, "Set-Cookie") != 0) {
            continue;
        }
        std::size_t semicolon = line.find(';');
        if (semicolon != std::string::npos) {
            // For "Set-Cookie: a=1; Path=/" the start is 11 and the semicolon 15, so the four
            // characters " a=1" are taken and trimmed.
            std::size_t start = line.find(kSetCookie) + kSetCookie.size();
            out +=
                trim(std::string_view(line).substr(start, semicolon - std::min(start, semicolon)));
        } else {
            std::size_t at = findIgnoreCase(line, kSetCookie);
            std::string rest = line;
            rest.erase(at, kSetCookie.size());
            out += trim(rest);
        }
        out += "; ";
    }
    // Removes the separator after the last cookie; with no cookies the text is empty and the
    // subtraction would wrap.
    if (out.size() >= 2) {
        out.erase(out.size() - 2);
    }
    return out;
}

// Items must be parted by "; ": "a=1;b=2" counts as one item named "a". The result has that form,
// so it can serve as the old cookies of the next merge.
std::string fetchMergeCookies(std::string_view oldCookies, std::string_view newCookies) {
    return joinWithoutRepeats(mergeItems(splitItems(oldCookies), splitItems(newCookies)));
}

}  // namespace vondrel::net
