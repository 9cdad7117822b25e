/*
 * Appends requests to a log file as JSON text. The file is opened once, in append mode, and
 * write() does nothing if that failed. Each line is built without the lock, and the mutex is held
 * just for the output, so threads hold each other up only briefly.
 */
#include "sim/RequestLog.h"

#include <chrono>
#include <nlohmann/json.hpp>

#include "sim/Base64.h"

namespace vondrel::sim {

RequestLog::RequestLog(const std::string& path, std::size_t bodyLimit)
    : file_(std::fopen(path.c_str(), "ab")), bodyLimit_(bodyLimit) {}

RequestLog::~RequestLog() {
    if (file_) {
        std::fclose(file_);
    }
}

void RequestLog::write(const LogEntry& entry) {
    if (!file_) {
        return;
    }
    nlohmann::json headers = nlohmann::json::array();
    for (const auto& [name, value] : entry.headers) {
        // Each header becomes a two-element array, not an object member, so order and repeated
        // names survive.
        headers.push_back({name, value});
    }
    const std::string& body = entry.body ? *entry.body : std::string();
    // A cut shortens only the logged body; bodyLength still gives the full size.
    const bool cut = body.size() > bodyLimit_;
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    const nlohmann::json line = {
        {"timeMs", now},
        {"ip", entry.ip},
        {"port", entry.port},
        {"connection", entry.connection},
        {"method", entry.method},
        {"target", entry.target},
        {"version", entry.version},
        {"headers", headers},
        {"bodyLength", body.size()},
        {"body", base64Encode(cut ? std::string_view(body).substr(0, bodyLimit_) : body)},
        {"bodyCut", cut},
        {"inFlight", entry.inFlight},
    };
    // Header bytes that are not UTF-8 would make the line unreadable as JSON; they become U+FFFD.
    std::string text = line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    text += '\n';
    // The time was taken before the lock, so lines from two threads can stand slightly out of
    // timeMs order.
    std::lock_guard lock(mutex_);
    std::fwrite(text.data(), 1, text.size(), file_);
    std::fflush(file_);
}

}  // namespace vondrel::sim
