#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vondrel::sim {

// The misbehaviours a simulated phone can be told to show. Each rule names one fault, an
// optional parameter ("slow:500", "wrongip:127.0.0.99", "huge:1000000") and an optional path
// that limits it to one kind of request ("truncated@/recycle"); without a path it applies to
// every request the phone gets, on both ports. Faults with an address parameter take a last
// octet (same three leading octets as the phone) or a full address; either way the rule holds
// the full address once the command line is read.
enum class FaultKind {
    Silent,         // accepts, reads, never answers
    Slow,           // answers after a delay (parameter: ms)
    Refuse,         // no listener at all (whole phone, path ignored)
    Garbage,        // a body that is not JSON
    BadRequest,     // status 400 with an HTML page containing "Bad request"
    Gzip,           // body sent with Content-Encoding: gzip
    Deflate,        // body sent with Content-Encoding: deflate
    Truncated,      // Content-Length promises more than is sent, then a clean close
    Reset,          // half the body, then a connection reset
    Endless,        // a body that never ends (no length, paced stream)
    Huge,           // a very large body (parameter: bytes of padding)
    WrongIp,        // device information reports another wifi_ip (parameter: address)
    BlankMessage,   // "message": "…" with a blank after the colon
    QuotedMessage,  // the message value holds an escaped quote
    NotImage,       // a snapshot answers something that is not an image
    Trickle,        // the reply, padded long, sent at a few bytes per second (parameter: B/s)
    Redirect,       // status 307 to the same target on another address (parameter: address)
    LongName,       // device information reports a devname of many bytes (parameter: bytes)
    LongMessage,    // a message member of many bytes, not UTF-8 (parameter: bytes)
    CookieFlood,    // new cookies on every reply (parameter: cookies per reply)
    ZeroIp,         // wifi_ip written with leading zeros, "127.0.42.031" for .31
    PadIp,          // wifi_ip with blanks around it (parameter: lead, trail or both)
    TabName,        // devname holding a raw TAB, which strict JSON forbids
    ZeroRunning,    // is_running written as the number 01 or 00
    RloName,        // devname holding U+202E, the right-to-left override
    Wide,           // a JSON body of many members, in all that many bytes (parameter: bytes)
    Still,          // while a script runs, every snapshot is the same frame: a frozen screen
    StatusBar,      // from frame to frame only the status-bar strip changes (a clock)
    ScriptStop,     // a script stops on its own some time after it starts (parameter: ms)
    Away,           // the phone drops off the network for a while and comes back, its script
                    // still running (parameter: "AFTER-FOR", ms after start and ms away)
    NestedName,     // devname is arrays nested 252 deep, repeated, in a body of that many bytes
};

struct FaultRule {
    FaultKind kind;
    std::string param;  // empty when not given
    std::string path;   // empty: every request

    bool appliesTo(std::string_view requestPath) const {
        return path.empty() || path == requestPath;
    }
};

// When an away phone goes (ms after its start) and how long it stays away; "" gives 1000-3000.
struct AwayTimes {
    unsigned long long afterMs = 1000;
    unsigned long long forMs = 3000;
};
std::optional<AwayTimes> parseAwayTimes(std::string_view param);

std::string_view faultName(FaultKind kind);
// Parses "name[:param][@/path]"; on failure answers nullopt and says why in `error`.
std::optional<FaultRule> parseFaultRule(std::string_view text, std::string* error);
// The names, for --help.
std::vector<std::string_view> allFaultNames();

}  // namespace vondrel::sim
