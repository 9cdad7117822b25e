#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "net/Bytes.h"

namespace vondrel {

class StopToken;

// The parameters of `access`, in the order of the operation. std::optional marks "is given":
// a body given empty makes a POST with an empty body, a body not given makes a GET.
// Out parameters are written as `access` states.
struct AccessParams {
    std::string url;                          // in/out: `open` writes the normalised form back
    std::optional<Bytes> body;
    std::optional<std::string> cookies;       // in/out
    std::string replyCookies;                 // out, always written
    std::optional<std::string> headers;       // block of "Name: value" lines joined by "\r\n"
    std::optional<std::string> location;      // out, written when given
    bool noRedirect = false;
    std::optional<std::string> proxy;
    std::optional<std::string> replyHeaders;  // out, written when given
    std::optional<std::int32_t> timeoutMs;
    bool forgeAddress = false;
    bool noCookieMerge = false;
    bool noDecode = false;
    bool stripZeroBytes = false;
    void* comObject = nullptr;                // given when nonzero: a CURL* easy handle to attach
};

// One HTTP request object over one libcurl easy handle: create, access once, destroy, on one
// thread. Never throws; a failed request answers an empty byte array.
// Any request is aborted within ~100 ms by StopToken::global() or by the token given with
// setStopToken.
class HttpRequestObject {
public:
    HttpRequestObject();
    ~HttpRequestObject();
    HttpRequestObject(const HttpRequestObject&) = delete;
    HttpRequestObject& operator=(const HttpRequestObject&) = delete;

    Bytes access(AccessParams& params);

    void setStopToken(std::shared_ptr<StopToken> token);

    // ... the remaining operations of the object (open, send, setHeaders, setTimeouts, status,
    // responseBody, responseCookies, etc.) are declared by the net library.
};

// Time-outs below this floor are raised to it, so 1-ms requests still reach LAN phones.
inline constexpr std::int32_t kTimeoutFloorMs = 1000;
// Received and decoded bodies are capped; past it the request fails and answers empty.
inline constexpr std::size_t kMaxBodyBytes = 64u * 1024u * 1024u;

}  // namespace vondrel
