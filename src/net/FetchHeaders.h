#pragma once

#include <string>

namespace vondrel::net {

// The fetch routine's request header text: CRLF-separated "Name: value" lines.

// Upper-cases the first letter of each "-"-separated part of every header name and drops the
// lines that have no ":" ("x-my-header: 1" becomes "X-My-Header: 1").
std::string normaliseHeaderNames(const std::string& headers);
// Adds the headers the routine always carries when the caller left them out: Accept,
// Referer (the caller's URL), Accept-Language and, for a POST, the form Content-Type.
std::string completeHeaders(const std::string& headers, const std::string& url, bool isPost);
// Appends the caller's cookies, as a Cookie line unless the text already holds "Cookie:".
std::string appendCookies(const std::string& headers, const std::string& cookies);
// The agent the routine announces: the text of the User-Agent line when there is one, else
// the default agent.
std::string chooseAgent(const std::string& headers);

inline constexpr const char* kFetchUserAgent = "Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)";

}  // namespace vondrel::net
