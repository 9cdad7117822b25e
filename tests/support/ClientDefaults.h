#pragma once

namespace vondrel::test {

// The header texts the program's two HTTP clients send when the caller sets none, spelled out
// here once so that every test of the wire format expects the same bytes.

// Accept and User-Agent of the request object.
inline constexpr const char* kRequestAccept = "text/html, application/xhtml+xml, */*";
inline constexpr const char* kRequestAgent =
    "Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.1; WOW64; Trident/5.0)";

// User-Agent of the fetch routine.
inline constexpr const char* kFetchAgent = "Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)";

}  // namespace vondrel::test
