#include "sim/PhoneService.h"

#include <cmath>

#include "sim/Base64.h"

namespace vondrel::sim {

// Without a '?' find() gives npos and the whole target is the path; "/snapshot?ext=png" gives
// "/snapshot".
std::string SimRequest::path() const {
    return target.substr(0, target.find('?'));
}

// Walks the pairs between '&' signs and answers the first match, as raw text without
// percent-decoding. For key "ext", "?a=1&ext=png" gives "png", "?ext" gives an empty string, and a
// query without the key gives nullopt.
std::optional<std::string> SimRequest::queryValue(std::string_view key) const {
    const auto q = target.find('?');
    if (q == std::string::npos) {
        return std::nullopt;
    }
    std::string_view rest = std::string_view(target).substr(q + 1);
    while (!rest.empty()) {
        const auto amp = rest.find('&');
        std::string_view pair = rest.substr(0, amp);
        const auto eq = pair.find('=');
        if (pair.substr(0, eq) == key) {
            return eq == std::string_view::npos ? std::string() : std::string(pair.substr(eq + 1));
        }
        if (amp == std::string_view::npos) {
            break;
        }
        rest = rest.substr(amp + 1);
    }
    return std::nullopt;
}

// Bytes that are not valid UTF-8 are replaced while writing, where the default handler would
// throw; a phone name or path input can therefore not break the reply.
Reply jsonReply(const nlohmann::ordered_json& body, int status, std::string reason) {
    Reply reply;
    reply.status = status;
    reply.reason = std::move(reason);
    // dump() writes no blanks, which gives the "message":"…" form clients cut messages out of.
    reply.body = std::make_shared<const std::string>(
        body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    // Keeps a separate copy of the message, so that later steps need not parse the body; it stays
    // unset when the member is absent or not a string.
    if (body.contains("message") && body["message"].is_string()) {
        reply.message = body["message"].get<std::string>();
    }
    return reply;
}

// The HTTP status stays 200 even for a non-zero code: failures are told in the body unless the
// caller changes the status, as snapshot() does.
Reply messageReply(const std::string& message, int code) {
    return jsonReply({{"code", code}, {"message", message}});
}

namespace {

// An "ok" after which the phone restarts, as both services' reboot paths answer.
Reply rebootReply() {
    Reply reply = messageReply("ok");
    reply.rebootAfter = true;
    return reply;
}

// What either service answers for a path it does not serve.
Reply notFoundReply() {
    return jsonReply({{"code", 404}, {"message", "not found"}}, 404, "Not Found");
}

}  // namespace

PhoneService::PhoneService(const PhoneConfig& phone, const FleetConfig& fleet)
    : config_(phone),
      frames_(ScreenSpec{fleet.width, fleet.height, phone.host, phone.name, phone.ip, 0, 1,
                         phone.hasFault(FaultKind::StatusBar)},
              fleet.frames, fleet.quality) {
    state_.running = phone.running;
    state_.runningSince = std::chrono::steady_clock::now();
}

void PhoneService::settleScript() {
    const FaultRule* rule = nullptr;
    for (const FaultRule& each : config_.faults) {
        if (each.kind == FaultKind::ScriptStop)
            rule = &each;
    }
    if (rule == nullptr || !state_.running)
        return;
    const auto ms = std::chrono::milliseconds(rule->param.empty() ? 5000 : std::stoll(rule->param));
    if (std::chrono::steady_clock::now() - state_.runningSince >= ms)
        state_.running = false;
}

// The faults are tested in a fixed order and the first one found wins, so with both ZeroIp and
// WrongIp set only the zeros appear. It takes no lock, which lets deviceInfo() call it while
// holding the mutex.
std::string PhoneService::reportedWifiIp() const {
    if (config_.fault(FaultKind::ZeroIp, "/deviceinfo")) {
        // The last octet with leading zeros, which a reader taking them as octal gets wrong.
        const auto dot = config_.wifiIp.rfind('.');
        std::string last = config_.wifiIp.substr(dot + 1);
        // Pads to three digits, or adds one zero if there are three already: "7" becomes "007",
        // "42" becomes "042" and "192" becomes "0192".
        last.insert(0, last.size() < 3 ? 3 - last.size() : 1, '0');
        return config_.wifiIp.substr(0, dot + 1) + last;
    }
    if (const FaultRule* rule = config_.fault(FaultKind::PadIp, "/deviceinfo")) {
        // "lead" gives only the blank in front, "trail" only the one behind; an empty or other
        // parameter gives both.
        const bool lead = rule->param != "trail";
        const bool trail = rule->param != "lead";
        return std::string(lead ? " " : "") + config_.wifiIp + (trail ? " " : "");
    }
    if (const FaultRule* rule = config_.fault(FaultKind::WrongIp, "/deviceinfo")) {
        if (!rule->param.empty()) {
            return rule->param;
        }
        // Another loopback address that nothing serves.
        const auto dot1 = config_.ip.find('.');
        const auto dot2 = config_.ip.find('.', dot1 + 1);
        const std::string second = config_.ip.substr(dot1 + 1, dot2 - dot1 - 1);
        return "127." + std::string(second == "254" ? "253" : "254") + config_.ip.substr(dot2);
    }
    return config_.wifiIp;
}

Reply PhoneService::handle(const SimRequest& request) {
    {
        std::lock_guard lock(mutex_);
        settleScript();
    }
    return request.port == 58081 ? handle58081(request) : handle46952(request);
}

// As with the address, the first matching fault wins: a long name hides the tab and the turned
// text.
std::string PhoneService::reportedName() const {
    if (const FaultRule* rule = config_.fault(FaultKind::LongName, "/deviceinfo")) {
        const std::size_t bytes =
            rule->param.empty() ? kLongNameBytes : std::size_t(std::stoull(rule->param));
        // Whole characters of a mixed pattern, then ASCII to make up the exact size.
        static const std::string pattern = "名字Name";
        std::string name;
        name.reserve(bytes);
        // The pattern is 10 bytes in UTF-8, so a size of 25 takes it twice and leaves 5 bytes for
        // 'n'. No character is cut in the middle.
        while (name.size() + pattern.size() <= bytes) {
            name += pattern;
        }
        name.append(bytes - name.size(), 'n');
        return name;
    }
    if (config_.fault(FaultKind::TabName, "/deviceinfo")) {
        return "Tab\t" + config_.name;
    }
    if (config_.fault(FaultKind::RloName, "/deviceinfo")) {
        return config_.name + "\xE2\x80\xAE" + "gnp";  // U+202E, then text it turns around
    }
    return config_.name;
}

namespace {

// `body` with its devname member's value replaced by arrays nested 252 deep, as many as make
// the body `bytes` long (its brackets padded with blanks to the exact size).
std::string withNestedName(const std::string& body, const std::string& nameJson,
                           std::size_t bytes) {
    const std::string member = "\"devname\":" + nameJson;
    const auto at = body.find(member);
    if (at == std::string::npos)
        return body;
    const std::string head = body.substr(0, at) + "\"devname\":[";
    const std::string tail = "]" + body.substr(at + member.size());
    const std::string unit = std::string(252, '[') + std::string(252, ']');
    std::string text = head;
    for (bool first = true; text.size() + unit.size() + 1 + tail.size() <= bytes; first = false)
        text += (first ? "" : ",") + unit;
    if (text.size() + tail.size() < bytes)
        text.append(bytes - text.size() - tail.size(), ' ');
    return text + tail;
}

}  // namespace

Reply PhoneService::deviceInfo() {
    std::lock_guard lock(mutex_);
    nlohmann::ordered_json data = {{"devname", reportedName()},
                                   {"wifi_ip", reportedWifiIp()},
                                   {"is_running", state_.running},
                                   {"deviceid", "SIM-" + config_.ip}};
    Reply reply = jsonReply({{"code", 0}, {"message", "ok"}, {"data", data}});
    const bool rawTab = config_.fault(FaultKind::TabName, "/deviceinfo") != nullptr;
    const bool zeroRunning = config_.fault(FaultKind::ZeroRunning, "/deviceinfo") != nullptr;
    if (const FaultRule* nested = config_.fault(FaultKind::NestedName, "/deviceinfo")) {
        const std::size_t bytes = nested->param.empty()
                                      ? kNestedNameBytes
                                      : std::min<std::size_t>(std::stoull(nested->param), 1u << 30);
        reply.body = std::make_shared<const std::string>(
            withNestedName(*reply.body, nlohmann::json(reportedName()).dump(), bytes));
    }
    if (rawTab || zeroRunning) {
        // Forms a strict JSON writer never produces, so they are edited into its text.
        std::string body = *reply.body;
        if (rawTab) {
            if (const auto at = body.find("\\t"); at != std::string::npos) {
                body.replace(at, 2, "\t");
            }
        }
        if (zeroRunning) {
            const std::string member =
                state_.running ? "\"is_running\":true" : "\"is_running\":false";
            if (const auto at = body.find(member); at != std::string::npos) {
                body.replace(at, member.size(),
                             state_.running ? "\"is_running\":01" : "\"is_running\":00");
            }
        }
        reply.body = std::make_shared<const std::string>(std::move(body));
    }
    return reply;
}

Reply PhoneService::snapshot(const SimRequest& request) {
    const std::string ext = request.queryValue("ext").value_or("jpg");
    std::uint64_t counter = 0;
    {
        std::lock_guard lock(mutex_);
        counter = state_.snapshots++;
        // A frozen screen: the script runs, the picture never moves.
        if (state_.running && config_.hasFault(FaultKind::Still))
            counter = 0;
    }
    Reply reply;
    reply.image = true;
    if (ext == "jpg" || ext == "jpeg") {
        reply.contentType = "image/jpeg";
        reply.body = frames_.jpeg(counter);
    } else if (ext == "png") {
        reply.contentType = "image/png";
        reply.body = std::make_shared<const std::string>(frames_.png(counter));
    } else {
        Reply bad = messageReply("unsupported ext", 1);
        bad.status = 400;
        bad.reason = "Bad Request";
        return bad;
    }
    reply.extraHeaders.emplace_back("X-Sim-Frame", std::to_string(counter));
    return reply;
}

Reply PhoneService::handle46952(const SimRequest& request) {
    const std::string path = request.path();
    if (path == "/deviceinfo") {
        return deviceInfo();
    }
    if (path == "/snapshot") {
        return snapshot(request);
    }
    if (path == "/sim/state") {
        return jsonReply(stateJson());
    }
    std::lock_guard lock(mutex_);
    if (path == "/spawn") {
        state_.running = true;
        state_.runningSince = std::chrono::steady_clock::now();
        state_.script = request.body;
        ++state_.spawns;
        return messageReply("ok");
    }
    if (path == "/recycle") {
        state_.running = false;
        ++state_.recycles;
        return messageReply("ok");
    }
    if (path == "/write_script_file") {
        const nlohmann::json doc = nlohmann::json::parse(request.body, nullptr, false);
        if (doc.is_discarded() || !doc.is_object()) {
            return messageReply("bad json", 1);
        }
        if (!doc.contains("filename") || !doc["filename"].is_string() ||
            doc["filename"].get<std::string>().empty()) {
            return messageReply("missing filename", 1);
        }
        if (!doc.contains("data") || !doc["data"].is_string()) {
            return messageReply("missing data", 1);
        }
        auto data = base64Decode(doc["data"].get<std::string>());
        if (!data) {
            return messageReply("bad base64", 1);
        }
        state_.files[doc["filename"].get<std::string>()] = std::move(*data);
        return messageReply("ok");
    }
    if (path == "/set_brightness") {
        const nlohmann::json doc = nlohmann::json::parse(request.body, nullptr, false);
        if (doc.is_discarded() || !doc.is_object() || !doc.contains("level") ||
            !doc["level"].is_number()) {
            return messageReply("bad json", 1);
        }
        const double level = doc["level"].get<double>();
        if (!std::isfinite(level) || level < 0.0 || level > 1.0) {
            return messageReply("level out of range", 1);
        }
        state_.brightness = level;
        return messageReply("ok");
    }
    if (path == "/set_user_conf") {
        const nlohmann::json doc = nlohmann::json::parse(request.body, nullptr, false);
        if (doc.is_discarded() || !doc.is_object()) {
            return messageReply("bad json", 1);
        }
        state_.userConf = request.body;
        return messageReply("ok");
    }
    if (path == "/lock_screen") {
        state_.locked = true;
        return messageReply("ok");
    }
    if (path == "/unlock_screen") {
        state_.locked = false;
        return messageReply("ok");
    }
    if (path == "/respring") {
        ++state_.resprings;
        return messageReply("ok");
    }
    if (path == "/reboot2") {
        ++state_.reboots;
        return rebootReply();
    }
    return notFoundReply();
}

Reply PhoneService::handle58081(const SimRequest& request) {
    if (request.path() == "/system/reboot") {
        std::lock_guard lock(mutex_);
        ++state_.reboots;
        return rebootReply();
    }
    return notFoundReply();
}

// Only these two are reset; files, script text, brightness, preferences and the counters outlive a
// reboot.
void PhoneService::restarted() {
    std::lock_guard lock(mutex_);
    state_.running = false;
    state_.locked = false;
}

nlohmann::json PhoneService::stateJson() const {
    std::lock_guard lock(mutex_);
    nlohmann::json files = nlohmann::json::object();
    for (const auto& [name, data] : state_.files) {
        files[name] = base64Encode(data);
    }
    // The script and files go out as Base64 because they can hold bytes that JSON text cannot
    // carry. userConf needs none, as it was accepted only after parsing as JSON. Brightness is
    // null until it is first set.
    nlohmann::json state = {
        {"ip", config_.ip},
        {"name", config_.name},
        {"running", state_.running},
        {"script", base64Encode(state_.script)},
        {"spawns", state_.spawns},
        {"recycles", state_.recycles},
        {"files", files},
        {"brightness", state_.brightness ? nlohmann::json(*state_.brightness) : nlohmann::json()},
        {"locked", state_.locked},
        {"userConf", state_.userConf},
        {"resprings", state_.resprings},
        {"reboots", state_.reboots},
        {"snapshots", state_.snapshots},
    };
    return state;
}

}  // namespace vondrel::sim
