#include "monitor/ScreenshotCapture.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <system_error>

#include "control/DeviceList.h"
#include "control/DeviceProtocol.h"
#include "monitor/ScreenshotFolder.h"
#include "monitor/UnixStamp.h"
#include "net/WebFetch.h"

namespace vondrel {

std::filesystem::path defaultScreenshotDir() {
    return platformScreenshotFolder();
}

std::string screenshotNameComponent(const std::string& name) {
    std::string result = name;
    for (char& c : result) {
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
            case '\\':
            case '/':
            case ':':
            case '*':
            case '?':
            case '"':
            case '<':
            case '>':
            case '|':
                c = '_';
                break;
            default:
                if (byte < 0x20 || byte == 0x7F) {
                    c = '_';
                }
                break;
        }
    }
    return result;
}

std::string deviceNameForIp(DeviceList& list, const std::string& ip) {
    // Held across both reads so that a sort between them cannot pair one row's address with
    // another row's name.
    std::lock_guard<CriticalLock> guard(list.lock());
    const int row = list.findRow(kColumnIp, ip);
    return row < 0 ? std::string() : list.cellText(row, kColumnName);
}

std::filesystem::path screenshotFilePath(const std::filesystem::path& dir,
                                         const std::string& deviceName, const std::string& stamp) {
    return dir / (screenshotNameComponent(deviceName) + "_" + stamp + ".png");
}

bool writeWholeFile(const std::filesystem::path& path, const Bytes& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return false;
    }
    bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    ok = std::fclose(file) == 0 && ok;
    return ok;
}

std::filesystem::path captureScreenshot(const std::string& ip, DeviceList& list,
                                        const std::filesystem::path& dir,
                                        std::shared_ptr<StopToken> stop) {
    std::error_code ignored;
    std::filesystem::create_directories(dir, ignored);
    const Bytes bytes =
        sendDeviceRequest(ip, DeviceRequest::screenshot, std::nullopt, std::move(stop));
    const std::string name = deviceNameForIp(list, ip);
    const std::filesystem::path path = screenshotFilePath(dir, name, unixStampText());
    if (!writeWholeFile(path, bytes)) {
        return {};
    }
    return path;
}

}  // namespace vondrel
