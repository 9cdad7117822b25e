/*
 * Prepares a request's header text, held as one string of lines separated by CRLF. The functions
 * keep no state and each returns a new string: one tidies names, one fills in defaults, one adds
 * cookies and one picks the agent value.
 */
#include "net/FetchHeaders.h"

#include "net/AsciiText.h"

namespace vondrel::net {

// Lines without a colon are dropped, and the output has no trailing CRLF.
std::string normaliseHeaderNames(const std::string& headers) {
    std::string out;
    bool first = true;
    for (std::string line : splitAll(headers, "\r\n")) {
        std::size_t colon = line.find(':');
        if (colon == std::string::npos) {
            continue;
        }
        // Only the first letter of each dash-separated part is raised and the rest stays as it
        // was: "content-type: a" becomes "Content-Type: a", but "USER-agent" becomes "USER-Agent".
        // The value after the colon is untouched.
        bool partStart = true;
        for (std::size_t i = 0; i < colon; ++i) {
            if (partStart) {
                line[i] = upperChar(line[i]);
            }
            partStart = line[i] == '-';
        }
        if (!first) {
            out += "\r\n";
        }
        out += line;
        first = false;
    }
    return out;
}

// Defaults are added only for names not found in the text, so the caller's own values win.
std::string completeHeaders(const std::string& headers, const std::string& url, bool isPost) {
    std::string out = headers.empty() ? std::string("Accept: */*") : headers;
    if (!containsIgnoreCase(out, "Accept:")) {
        out += "\r\nAccept: */*";
    }
    if (!containsIgnoreCase(out, "Referer:")) {
        out += "\r\nReferer: " + url;
    }
    if (!containsIgnoreCase(out, "Accept-Language:")) {
        out += "\r\nAccept-Language: zh-cn";
    }
    if (isPost && !containsIgnoreCase(out, "Content-Type:")) {
        out += "\r\nContent-Type: application/x-www-form-urlencoded";
    }
    return out;
}

std::string appendCookies(const std::string& headers, const std::string& cookies) {
    if (cookies.empty()) {
        return headers;
    }
    // Text that already names its header is added as it stands, which avoids a doubled "Cookie:
    // Cookie:" prefix.
    if (cookies.find("Cookie:") != std::string::npos) {
        return headers + "\r\n" + cookies;
    }
    return headers + "\r\nCookie: " + cookies;
}

std::string chooseAgent(const std::string& headers) {
    if (!containsIgnoreCase(headers, "User-Agent:")) {
        return kFetchUserAgent;
    }
    // The added CRLF gives the last line an end too, so the search below finds one wherever the
    // agent stands.
    std::string searched = headers + "\r\n";
    std::string agent;
    std::size_t at = searched.find("User-Agent:");
    if (at != std::string::npos) {
        // 11 is the length of "User-Agent:", so the value starts right after the colon.
        std::size_t from = at + 11;
        agent = trim(std::string_view(searched).substr(from, searched.find("\r\n", from) - from));
    }
    if (agent.empty()) {
        std::size_t colon = headers.find(':');
        agent = colon == std::string::npos ? std::string() : trim(headers.substr(colon + 1));
    }
    // An agent is one header value: never let it carry a line break into the request.
    std::size_t lineBreak = agent.find_first_of("\r\n");
    if (lineBreak != std::string::npos) {
        agent = trim(agent.substr(0, lineBreak));
    }
    return agent;
}

}  // namespace vondrel::net
