/*
 * Turns a phone's reply into a plan for the wire: head, body pieces, how many body bytes to send,
 * pacing and ending. The reply passes through stages that depend on their order: it is replaced or
 * edited first, then padded or compressed, then the ending is chosen, and the head is written last
 * because it needs the final size and ending. Body pieces are shared immutable strings, so large
 * fillers are built once per size and reused by later replies. Those caches and the cookie counter
 * are shared by all callers, hence the mutexes and the atomic.
 */
#include "sim/FaultShaper.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>

#include "sim/Compression.h"

namespace vondrel::sim {

// Counts the whole planned body and ignores bodyLimit, so the result can be more than is actually
// sent.
std::size_t WirePlan::bodySize() const {
    std::size_t n = 0;
    for (const auto& piece : body) {
        n += piece->size();
    }
    return n;
}

namespace {

std::shared_ptr<const std::string> padding(std::size_t bytes) {
    static std::mutex mutex;
    static std::map<std::size_t, std::shared_ptr<const std::string>> cache;
    std::lock_guard lock(mutex);
    // operator[] adds an empty pointer for a size not seen before, which the test below takes as
    // the sign to build it. The lock is held while building, so two callers wanting the same size
    // do not both build it.
    auto& entry = cache[bytes];
    if (!entry) {
        entry = std::make_shared<const std::string>(bytes, 'x');
    }
    return entry;
}

// Text in the phones' ANSI code page (GBK "设备" over and over), which is not UTF-8 from its
// first byte, so a reader has to take its fallback conversion.
std::shared_ptr<const std::string> gbkText(std::size_t bytes) {
    static std::mutex mutex;
    static std::map<std::size_t, std::shared_ptr<const std::string>> cache;
    std::lock_guard lock(mutex);
    auto& entry = cache[bytes];
    if (!entry) {
        static const char kDevice[] = "\xC9\xE8\xB1\xB8";
        std::string s;
        s.reserve(bytes);
        while (s.size() + 4 <= bytes) {
            s.append(kDevice, 4);
        }
        // Fills the 0 to 3 bytes that no four-byte group fits into: for 10 bytes, two groups and
        // then "gg".
        s.append(bytes - s.size(), 'g');
        entry = std::make_shared<const std::string>(std::move(s));
    }
    return entry;
}

// Exactly `bytes` bytes (or the least there can be) that open a JSON object with a member
// "pad" holding as many members as fit (at most 1 GiB of them, which seven hex digits count),
// "0000000":0, "0000001":0, ...: keys of one length that
// differ only at their ends, so that each comparison of two runs to the end. A last member
// "~" of "f"s makes the size exact; the text ends with the comma before the body's own members.
std::shared_ptr<const std::string> wideMembers(std::size_t bytes) {
    static constexpr std::string_view kHead = R"({"pad":{)";
    static constexpr std::string_view kLastOpen = R"("~":")";
    static constexpr std::string_view kTail = R"("},)";
    static constexpr std::size_t kMember = 12;  // "0000000":0,
    static std::mutex mutex;
    static std::map<std::size_t, std::shared_ptr<const std::string>> cache;
    std::lock_guard lock(mutex);
    auto& entry = cache[bytes];
    if (!entry) {
        // The fixed parts take 8 + 5 + 3 = 16 bytes. For 50 bytes that leaves room for 34: two
        // members of 12 and ten "f"s, 16 + 24 + 10 = 50. Anything up to 16 gives the bare 16-byte
        // frame.
        const std::size_t fixed = kHead.size() + kLastOpen.size() + kTail.size();
        const std::size_t room = bytes > fixed ? bytes - fixed : 0;
        std::string s(kHead);
        s.reserve(fixed + room);
        char member[32];
        for (std::size_t i = 0; i < room / kMember; ++i) {
            std::snprintf(member, sizeof member, "\"%07zx\":0,", i);
            s.append(member, kMember);
        }
        s += kLastOpen;
        s.append(room % kMember, 'f');
        s += kTail;
        entry = std::make_shared<const std::string>(std::move(s));
    }
    return entry;
}

// One counter for all phones, so cookie names do not repeat between them within a run.
std::atomic<unsigned long long> cookieSerial{0};

std::shared_ptr<const std::string> text(std::string s) {
    return std::make_shared<const std::string>(std::move(s));
}

const char kBadRequestPage[] =
    "<html><head><title>400 Bad request</title></head><body><h1>Bad request</h1>"
    "<p>The request could not be understood by the server.</p></body></html>";

// Rewrites the message member of a JSON body; answers the body unchanged if it has none.
std::string editMessage(const std::string& body, const std::string& message, bool blank,
                        bool quote) {
    const std::string escaped = nlohmann::json(message).dump();  // with its quotes
    const std::string member = "\"message\":" + escaped;
    // Searches for the exact serialized text, so it matches only a body written without a blank
    // after the colon and with the same escaping as dump().
    const auto at = body.find(member);
    if (at == std::string::npos) {
        return body;
    }
    std::string value = escaped;
    if (quote) {
        // Goes in just before the closing quote: "ok" becomes "ok \"done\"", which is still valid
        // JSON.
        value.insert(value.size() - 1, " \\\"done\\\"");
    }
    return body.substr(0, at) + "\"message\":" + (blank ? " " : "") + value +
           body.substr(at + member.size());
}

}  // namespace

WirePlan shapeReply(Reply reply, const PhoneConfig& phone, const FleetConfig& fleet,
                    const SimRequest& request, bool keepAlive) {
    const std::string path = request.path();
    WirePlan plan;
    auto has = [&](FaultKind kind) { return phone.fault(kind, path) != nullptr; };
    // Returns with the other fields at their defaults, so a silent phone neither delays nor
    // reboots, even when the reply asked for a reboot.
    if (has(FaultKind::Silent)) {
        plan.ending = WirePlan::Ending::Silent;
        return plan;
    }
    if (const FaultRule* slow = phone.fault(FaultKind::Slow, path)) {
        // The cap of one hour is applied while the value is still a long long, as ten digits can
        // exceed an int. Without a parameter the phone's own delay is used.
        plan.delayMs =
            slow->param.empty() ? phone.delayMs : int(std::min(std::stoll(slow->param), 3600000LL));
    }
    // Copied before the redirect below replaces the whole reply, which would lose the flag of the
    // original one.
    plan.rebootAfter = reply.rebootAfter;

    if (const FaultRule* trickle = phone.fault(FaultKind::Trickle, path)) {
        // Capped at 1073741824 so that the conversion to int keeps the value.
        plan.trickleBytesPerSecond = trickle->param.empty()
                                         ? kTrickleDefaultBytesPerSecond
                                         : int(std::min(std::stoll(trickle->param), 1LL << 30));
    }

    std::string contentEncoding;
    if (const FaultRule* redirect = phone.fault(FaultKind::Redirect, path)) {
        // 307 keeps the method and the body: a client that follows it posts them again.
        reply = jsonReply({{"code", 0}, {"message", "moved"}}, 307, "Temporary Redirect");
        reply.extraHeaders = {{"Location", "http://" + redirect->param + ":" +
                                               std::to_string(request.port) + request.target}};
    } else if (has(FaultKind::BadRequest)) {
        reply.status = 400;
        reply.reason = "Bad Request";
        reply.contentType = "text/html";
        reply.body = text(kBadRequestPage);
        // With no message set, the message edits further down leave this page alone.
        reply.message.reset();
        reply.image = false;
        reply.extraHeaders.clear();
    } else if (has(FaultKind::Garbage)) {
        // Status and extra headers stay as they were, so the reply looks successful until its body
        // is read, if it was a success before.
        reply.contentType = "text/plain";
        reply.body = text("<<garbage>> this is not JSON {{{ ]]] @@@");
        reply.message.reset();
    } else if (reply.image && has(FaultKind::NotImage)) {
        // The content type is left alone, so the head still announces what the snapshot would have
        // been.
        reply.body = text("<html><body>screen capture failed</body></html>");
    }
    if (const FaultRule* rule = phone.fault(FaultKind::LongMessage, path); rule && reply.message) {
        const std::size_t bytes =
            rule->param.empty() ? kLongMessageBytes : std::size_t(std::stoull(rule->param));
        const std::string member = "\"message\":" + nlohmann::json(*reply.message).dump();
        const std::string& body = *reply.body;
        // The body is spliced as text because dump() throws on strings that are not UTF-8. `body`
        // refers into the old reply body, so `edited` has to be complete before reply.body is
        // replaced.
        if (const auto at = body.find(member); at != std::string::npos) {
            std::string edited = body.substr(0, at) + "\"message\":\"";
            edited += *gbkText(bytes);
            edited += "\"" + body.substr(at + member.size());
            reply.body = text(std::move(edited));
            reply.message.reset();  // no longer the text blank and quote look for
        }
    }
    if (reply.message && (has(FaultKind::BlankMessage) || has(FaultKind::QuotedMessage))) {
        reply.body = text(editMessage(*reply.body, *reply.message, has(FaultKind::BlankMessage),
                                      has(FaultKind::QuotedMessage)));
    }

    const bool huge = has(FaultKind::Huge);
    // Trickle brings its own padding because a short reply would be over soon even at a low rate.
    // When both faults apply, the size comes from huge.
    if (huge || plan.trickleBytesPerSecond > 0) {
        const FaultRule* rule = phone.fault(FaultKind::Huge, path);
        const std::size_t bytes = !rule                 ? kTricklePadBytes
                                  : rule->param.empty() ? fleet.hugeBytes
                                                        : std::size_t(std::stoull(rule->param));
        const std::string& body = *reply.body;
        // With three bytes of padding, {"code":0} becomes {"pad":"xxx","code":0}, and {} becomes
        // {"pad":"xxx"} without a stray comma. Images and bodies that are not JSON objects get the
        // padding appended instead.
        if (!reply.image && !body.empty() && body.front() == '{') {
            // Padding first, so a reader that stops early never reaches the real members.
            plan.body = {text("{\"pad\":\""), padding(bytes),
                         text(body.size() > 2 ? "\"," + body.substr(1) : "\"}")};
        } else {
            plan.body = {reply.body, padding(bytes)};
        }
    } else if (const FaultRule* wide = phone.fault(FaultKind::Wide, path);
               wide && !reply.image && reply.body->size() > 2 && reply.body->front() == '{') {
        // The cap of 1 GiB keeps the member index within the seven hex digits that wideMembers
        // writes.
        const std::size_t bytes = wide->param.empty()
                                      ? kWideDefaultBytes
                                      : std::min<std::size_t>(std::stoull(wide->param), 1u << 30);
        // Drops the opening brace, which wideMembers supplies. Its text ends with a comma, which
        // is why an empty object, of size 2, is kept out of this branch.
        const std::string rest = reply.body->substr(1);
        // The rest is subtracted so that the total comes out as asked: for 1000 bytes and a rest
        // of 10, the members take 990. If the rest alone is larger, the 16-byte frame is still
        // added.
        plan.body = {wideMembers(bytes > rest.size() ? bytes - rest.size() : 0), text(rest)};
    } else if (has(FaultKind::Gzip)) {
        contentEncoding = "gzip";
        // Compresses the body after all edits, so Content-Length below counts the compressed
        // bytes.
        plan.body = {text(gzipCompress(*reply.body))};
    } else if (has(FaultKind::Deflate)) {
        contentEncoding = "deflate";
        plan.body = {text(zlibCompress(*reply.body))};
    } else {
        plan.body = {reply.body};
    }

    // Taken before any cut, and sent as Content-Length. A truncated or reset body of 1000 bytes
    // therefore promises 1000 and delivers 500.
    const std::size_t size = plan.bodySize();
    const bool endless = has(FaultKind::Endless);
    // Only one ending can hold: endless goes before reset, and reset before truncated.
    if (endless) {
        plan.ending = WirePlan::Ending::Endless;
    } else if (has(FaultKind::Reset)) {
        plan.ending = WirePlan::Ending::Reset;
        plan.bodyLimit = size / 2;
    } else if (has(FaultKind::Truncated)) {
        plan.ending = WirePlan::Ending::Close;
        plan.bodyLimit = size / 2;
    } else {
        plan.ending = keepAlive ? WirePlan::Ending::KeepAlive : WirePlan::Ending::Close;
    }
    // A connection cannot be kept for another request when the phone is about to reboot. Endings
    // chosen by a fault are left as they are.
    if (plan.rebootAfter && plan.ending == WirePlan::Ending::KeepAlive) {
        plan.ending = WirePlan::Ending::Close;
    }

    std::string& head = plan.head;
    head = "HTTP/1.1 " + std::to_string(reply.status) + " " + reply.reason + "\r\n";
    head += "Server: vondrel-sim\r\n";
    head += "Content-Type: " + reply.contentType + "\r\n";
    if (!contentEncoding.empty()) {
        head += "Content-Encoding: " + contentEncoding + "\r\n";
    }
    for (const auto& [name, value] : reply.extraHeaders) {
        head += name + ": " + value + "\r\n";
    }
    if (const FaultRule* flood = phone.fault(FaultKind::CookieFlood, path)) {
        // At most 1000 cookies per reply, which bounds the size of the head.
        const long long n =
            flood->param.empty() ? kCookieFloodDefault : std::min(std::stoll(flood->param), 1000LL);
        static const std::string value(16, 'v');
        for (long long i = 0; i < n; ++i) {
            // A name never used before, so a store that keeps every cookie only grows.
            head +=
                "Set-Cookie: flood" + std::to_string(++cookieSerial) + "=" + value + "; Path=/\r\n";
        }
    }
    // Without a length, and with Connection: close, the client can tell the end of the body only
    // by the connection closing.
    if (!endless) {
        head += "Content-Length: " + std::to_string(size) + "\r\n";
    }
    // Anything but KeepAlive announces close, including the reset and endless endings.
    head += plan.ending == WirePlan::Ending::KeepAlive ? "Connection: keep-alive\r\n"
                                                       : "Connection: close\r\n";
    head += "\r\n";
    return plan;
}

}  // namespace vondrel::sim
