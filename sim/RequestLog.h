#pragma once

#include <cstddef>
#include <cstdio>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace vondrel::sim {

// What the log keeps of one request.
struct LogEntry {
    std::string ip;
    int port = 0;
    unsigned long long connection = 0;  // serial number of the connection, per process
    std::string method;
    std::string target;
    std::string version;                                       // "HTTP/1.1"
    std::vector<std::pair<std::string, std::string>> headers;  // as received, in order
    const std::string* body = nullptr;
    int inFlight = 0;
};

// The request log: one JSON object per line, written whole and flushed before write() returns,
// so a reader that polls the file never sees half a line. Any thread may write.
class RequestLog {
  public:
    RequestLog(const std::string& path, std::size_t bodyLimit);
    ~RequestLog();
    RequestLog(const RequestLog&) = delete;
    RequestLog& operator=(const RequestLog&) = delete;

    bool ok() const { return file_ != nullptr; }
    void write(const LogEntry& entry);

  private:
    std::FILE* file_ = nullptr;
    std::size_t bodyLimit_;
    std::mutex mutex_;
};

}  // namespace vondrel::sim
