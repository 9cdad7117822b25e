#pragma once

#include <string>
#include <string_view>

namespace vondrel::net {

// Cookie texts of the two HTTP clients: collecting Set-Cookie values out of reply header text
// and merging a request's cookies with a reply's. Both clients keep their own, slightly
// different, rules; callers see cookie texts of the form "name=value; name=value".

// The request object's rule: every header line that, trimmed, begins with "Set-Cookie:" gives
// the text after it up to the first ";" (without one, the trimmed rest of the line); each
// cookie is followed by ";".
std::string requestObjectReplyCookies(std::string_view allHeaders);
// The value of cookie `name` among the reply's Set-Cookie lines, "" when absent.
std::string requestObjectReplyCookie(std::string_view allHeaders, std::string_view name);
// The request object's merge: entries split at ";", reply entries first, old entries only
// when the reply has none of that name, "=deleted" entries dropped, repeats removed.
std::string requestObjectMergeCookies(std::string_view oldCookies, std::string_view replyCookies);

// The fetch routine's collection over raw reply headers (status line included).
std::string fetchReplyCookies(std::string_view rawHeaders);
// The fetch routine's merge of items separated by "; ".
std::string fetchMergeCookies(std::string_view oldCookies, std::string_view newCookies);

}  // namespace vondrel::net
