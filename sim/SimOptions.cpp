#include "sim/SimOptions.h"

#include <arpa/inet.h>

#include <charconv>
#include <cstdio>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

namespace vondrel::sim {

// The first matching rule wins, in the order they were added. Fleet file rules are added before
// those of --fault, so they take precedence for the same kind and path. The pointer refers into
// faults and holds only while that vector is unchanged.
const FaultRule* PhoneConfig::fault(FaultKind kind, std::string_view path) const {
    for (const FaultRule& rule : faults) {
        if (rule.kind == kind && rule.appliesTo(path)) {
            return &rule;
        }
    }
    return nullptr;
}

// Ignores the rules' paths: true means that the phone has this fault for at least some path.
bool PhoneConfig::hasFault(FaultKind kind) const {
    for (const FaultRule& rule : faults) {
        if (rule.kind == kind) {
            return true;
        }
    }
    return false;
}

bool isLoopbackAddress(const std::string& dotted) {
    in_addr addr{};
    // inet_pton takes only full dotted quads, so host names and short forms such as 127.1 are
    // refused.
    if (inet_pton(AF_INET, dotted.c_str(), &addr) != 1) {
        return false;
    }
    return (ntohl(addr.s_addr) >> 24) == 127;
}

std::string defaultPhoneName(int host) {
    char buf[32];
    // Pads to two digits at least: 5 gives 05, while 200 stays 200.
    std::snprintf(buf, sizeof buf, "%02d", host);
    return std::string("模拟设备") + buf;
}

std::string helpText() {
    std::ostringstream out;
    out << "Usage: vondrel-sim [options]\n"
           "Serves a fleet of simulated phones on loopback addresses, port 46952 and (unless\n"
           "switched off) 58081.\n\n"
           "  --subnet A.B.C        three leading octets, must start with 127 (default 127.0.0)\n"
           "  --first N             last octet of the first phone (default 10)\n"
           "  --count N             number of phones, 1-254 (default 24)\n"
           "  --fleet FILE          JSON file of per-phone overrides (see sim/README.md)\n"
           "  --fault WHO=F[,F...]  faults for a phone: WHO is a last octet, a full address or\n"
           "                        'all'; F is name[:param][@/path]; may be repeated\n"
           "  --slow-ms MS          delay of the slow fault (default 2000)\n"
           "  --reboot-ms MS        time a reboot keeps a phone offline (default 3000)\n"
           "  --no-58081            no phone serves port 58081\n"
           "  --log FILE            one JSON line per request\n"
           "  --log-body-limit N    body bytes kept per log line (default 65536)\n"
           "  --threads N           event loop threads (default 2)\n"
           "  --width W --height H  screen size (default 750 x 1334)\n"
           "  --quality Q           JPEG quality (default 80)\n"
           "  --frame WxH:Q         screen size and JPEG quality at once, e.g. 1080x1920:90\n"
           "  --frames K            pre-encoded frames per phone (default 6)\n"
           "  --huge-bytes N        padding of the huge fault (default 67108864)\n"
           "  --no-prerender        encode a phone's frames only when first asked\n"
           "  --help                this text\n\n"
           "Faults:";
    for (std::string_view name : allFaultNames()) {
        out << ' ' << name;
    }
    out << "\n";
    return out.str();
}

namespace {

// Accepts a decimal number only if it fills the whole text and lies within lo and hi, both
// included. Empty text, a leading space or plus sign, trailing letters as in 12a, and values too
// big for long long all fail, and then *out keeps its old value.
bool toInt(const std::string& text, long long lo, long long hi, long long* out) {
    long long v = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || ptr != text.data() + text.size() || v < lo || v > hi) {
        return false;
    }
    *out = v;
    return true;
}

// "WxH:Q", each part a number in its option's range.
bool parseFrame(const std::string& text, FleetConfig& cfg) {
    const auto by = text.find('x');
    const auto colon = text.find(':');
    if (by == std::string::npos || colon == std::string::npos || colon < by) {
        return false;
    }
    long long width = 0, height = 0, quality = 0;
    if (!toInt(text.substr(0, by), 64, 4096, &width) ||
        !toInt(text.substr(by + 1, colon - by - 1), 64, 4096, &height) ||
        !toInt(text.substr(colon + 1), 1, 100, &quality)) {
        return false;
    }
    cfg.width = static_cast<int>(width);
    cfg.height = static_cast<int>(height);
    cfg.quality = static_cast<int>(quality);
    return true;
}

bool validSubnet(const std::string& subnet) {
    return isLoopbackAddress(subnet + ".1") && std::count(subnet.begin(), subnet.end(), '.') == 2;
}

// Finds the phone a fault or fleet entry names: a last octet or a full address.
std::vector<PhoneConfig*> resolveWho(const std::string& who, FleetConfig& cfg) {
    // The pointers refer into cfg.phones, so no phone may be added or removed while they are in
    // use. An empty result means that nothing matched, which the callers report as an error.
    std::vector<PhoneConfig*> found;
    long long host = 0;
    for (PhoneConfig& phone : cfg.phones) {
        if (who == "all" || who == phone.ip || (toInt(who, 0, 255, &host) && host == phone.host)) {
            found.push_back(&phone);
        }
    }
    return found;
}

// Adds a comma-separated list of rules to one phone, skipping empty items. It stops at the first
// bad item and sets *error; rules before that item have already been added, so a caller must give
// up the configuration on false.
bool addFaults(PhoneConfig& phone, const std::string& list, std::string* error) {
    std::stringstream in(list);
    std::string item;
    while (std::getline(in, item, ',')) {
        if (item.empty()) {
            continue;
        }
        auto rule = parseFaultRule(item, error);
        if (!rule) {
            return false;
        }
        // An empty address is let through here, whereas a redirect whose param is still empty is
        // refused below.
        if (rule->kind == FaultKind::WrongIp && !rule->param.empty() &&
            !isLoopbackAddress(rule->param)) {
            *error = "wrongip address must be in 127.0.0.0/8: " + rule->param;
            return false;
        }
        if (rule->kind == FaultKind::Redirect) {
            long long host = 0;
            if (toInt(rule->param, 1, 254, &host)) {
                rule->param = phone.ip.substr(0, phone.ip.rfind('.') + 1) + std::to_string(host);
            }
            if (!isLoopbackAddress(rule->param)) {
                *error = "redirect address must be in 127.0.0.0/8: " + rule->param;
                return false;
            }
        }
        phone.faults.push_back(*rule);
    }
    return true;
}

// Applies the per-phone overrides to phones that already exist; it cannot add any. Keys that are
// absent leave the phone's values as they were. On false, some phones may already have been
// changed.
bool applyFleetFile(FleetConfig& cfg, std::string* error) {
    std::ifstream in(cfg.fleetFile, std::ios::binary);
    if (!in) {
        *error = "cannot read fleet file " + cfg.fleetFile;
        return false;
    }
    // With exceptions switched off, a syntax error yields a discarded value, which the next line
    // checks.
    nlohmann::json doc = nlohmann::json::parse(in, nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) {
        *error = "fleet file is not a JSON object: " + cfg.fleetFile;
        return false;
    }
    if (!doc.contains("phones")) {
        return true;
    }
    if (!doc["phones"].is_array()) {
        *error = "fleet file: phones must be an array";
        return false;
    }
    // get() throws when a value has the wrong JSON type, for example a number as name; the handler
    // below turns that into an error message.
    try {
        for (const nlohmann::json& entry : doc["phones"]) {
            std::string who;
            // ip wins if both keys are present. It goes through resolveWho(), so the text all
            // applies the entry to the whole fleet.
            if (entry.contains("ip")) {
                who = entry["ip"].get<std::string>();
            } else if (entry.contains("host")) {
                who = std::to_string(entry["host"].get<int>());
            } else {
                *error = "fleet file: each phone needs \"host\" or \"ip\"";
                return false;
            }
            auto phones = resolveWho(who, cfg);
            if (phones.empty()) {
                *error = "fleet file names a phone outside the fleet: " + who;
                return false;
            }
            for (PhoneConfig* phone : phones) {
                if (entry.contains("name")) {
                    phone->name = entry["name"].get<std::string>();
                }
                if (entry.contains("wifiIp")) {
                    phone->wifiIp = entry["wifiIp"].get<std::string>();
                    if (!isLoopbackAddress(phone->wifiIp)) {
                        *error = "wifiIp must be in 127.0.0.0/8: " + phone->wifiIp;
                        return false;
                    }
                }
                if (entry.contains("has58081")) {
                    phone->has58081 = entry["has58081"].get<bool>();
                }
                if (entry.contains("running")) {
                    phone->running = entry["running"].get<bool>();
                }
                if (entry.contains("delayMs")) {
                    phone->delayMs = entry["delayMs"].get<int>();
                }
                if (entry.contains("rebootMs")) {
                    phone->rebootMs = entry["rebootMs"].get<int>();
                }
                if (entry.contains("faults")) {
                    // Rules are added to those the phone has, not put in their place. Each string
                    // may itself hold a comma-separated list.
                    for (const nlohmann::json& f : entry["faults"]) {
                        if (!addFaults(*phone, f.get<std::string>(), error)) {
                            return false;
                        }
                    }
                }
            }
        }
    } catch (const nlohmann::json::exception& e) {
        *error = std::string("fleet file: ") + e.what();
        return false;
    }
    return true;
}

}  // namespace

ParseResult parseCommandLine(const std::vector<std::string>& args) {
    ParseResult result;
    FleetConfig& cfg = result.config;
    std::vector<std::string> faultSpecs;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        auto value = [&](std::string* out) {
            if (i + 1 >= args.size()) {
                result.error = arg + " needs a value";
                return false;
            }
            *out = args[++i];
            return true;
        };
        auto number = [&](long long lo, long long hi, auto* out) {
            std::string text;
            long long v = 0;
            if (!value(&text)) {
                return false;
            }
            if (!toInt(text, lo, hi, &v)) {
                result.error = arg + " wants a number from " + std::to_string(lo) + " to " +
                               std::to_string(hi) + ": " + text;
                return false;
            }
            *out = static_cast<std::remove_pointer_t<decltype(out)>>(v);
            return true;
        };
        bool ok = true;
        if (arg == "--help" || arg == "-h") {
            result.help = true;
            result.ok = true;
            return result;
        } else if (arg == "--subnet") {
            ok = value(&cfg.subnet);
        } else if (arg == "--first") {
            ok = number(1, 254, &cfg.first);
        } else if (arg == "--count") {
            ok = number(1, 254, &cfg.count);
        } else if (arg == "--fleet") {
            ok = value(&cfg.fleetFile);
        } else if (arg == "--fault") {
            std::string spec;
            ok = value(&spec);
            faultSpecs.push_back(spec);
        } else if (arg == "--slow-ms") {
            ok = number(0, 3600000, &cfg.slowMs);
        } else if (arg == "--reboot-ms") {
            ok = number(0, 3600000, &cfg.rebootMs);
        } else if (arg == "--no-58081") {
            cfg.no58081 = true;
        } else if (arg == "--log") {
            ok = value(&cfg.logPath);
        } else if (arg == "--log-body-limit") {
            ok = number(0, 1LL << 30, &cfg.logBodyLimit);
        } else if (arg == "--threads") {
            ok = number(1, 64, &cfg.threads);
        } else if (arg == "--width") {
            ok = number(64, 4096, &cfg.width);
        } else if (arg == "--height") {
            ok = number(64, 4096, &cfg.height);
        } else if (arg == "--quality") {
            ok = number(1, 100, &cfg.quality);
        } else if (arg == "--frame") {
            std::string text;
            ok = value(&text);
            if (ok && !parseFrame(text, cfg)) {
                result.error = "--frame wants WxH:Q (64-4096 x 64-4096 : 1-100): " + text;
                ok = false;
            }
        } else if (arg == "--frames") {
            ok = number(1, 64, &cfg.frames);
        } else if (arg == "--huge-bytes") {
            ok = number(1, 1LL << 31, &cfg.hugeBytes);
        } else if (arg == "--no-prerender") {
            cfg.prerender = false;
        } else {
            result.error = "unknown option: " + arg;
            ok = false;
        }
        if (!ok) {
            return result;
        }
    }
    if (!validSubnet(cfg.subnet)) {
        result.error = "subnet must be three octets inside 127.0.0.0/8: " + cfg.subnet;
        return result;
    }
    if (cfg.first + cfg.count - 1 > 254) {
        result.error = "first + count - 1 must not pass 254";
        return result;
    }
    for (int i = 0; i < cfg.count; ++i) {
        PhoneConfig phone;
        phone.host = cfg.first + i;
        phone.index = i;
        phone.ip = cfg.subnet + "." + std::to_string(phone.host);
        phone.name = defaultPhoneName(phone.host);
        phone.wifiIp = phone.ip;
        phone.has58081 = !cfg.no58081;
        phone.delayMs = cfg.slowMs;
        phone.rebootMs = cfg.rebootMs;
        cfg.phones.push_back(phone);
    }
    if (!cfg.fleetFile.empty() && !applyFleetFile(cfg, &result.error)) {
        return result;
    }
    for (const std::string& spec : faultSpecs) {
        auto eq = spec.find('=');
        if (eq == std::string::npos) {
            result.error = "--fault wants WHO=FAULT[,FAULT...]: " + spec;
            return result;
        }
        auto phones = resolveWho(spec.substr(0, eq), cfg);
        if (phones.empty()) {
            result.error = "--fault names a phone outside the fleet: " + spec.substr(0, eq);
            return result;
        }
        for (PhoneConfig* phone : phones) {
            if (!addFaults(*phone, spec.substr(eq + 1), &result.error)) {
                return result;
            }
        }
    }
    result.ok = true;
    return result;
}

}  // namespace vondrel::sim
