#include "monitor/ScreenshotCapture.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <system_error>

#include "control/DeviceList.h"
#include "control/DeviceProtocol.h"
#include "control/ScreenshotFolder.h"
#include "monitor/UnixStamp.h"
#include "net/Utf8Sequence.h"
#include "threading/StopToken.h"

namespace vondrel {

std::filesystem::path defaultScreenshotDir() {
    return platformScreenshotFolder();
}

namespace {

// Unicode format characters (category Cf): invisible, and the bidirectional ones reorder how a
// file name is shown, so a name could pass for another one.
bool isFormatCharacter(char32_t c) {
    struct Range {
        char32_t first, last;
    };
    static constexpr Range kRanges[] = {
        {0x00AD, 0x00AD},   {0x0600, 0x0605},   {0x061C, 0x061C},   {0x06DD, 0x06DD},
        {0x070F, 0x070F},   {0x0890, 0x0891},   {0x08E2, 0x08E2},   {0x180E, 0x180E},
        {0x200B, 0x200F},   {0x202A, 0x202E},   {0x2060, 0x2064},   {0x2066, 0x206F},
        {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD}, {0x110CD, 0x110CD},
        {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0001, 0xE0001},
        {0xE0020, 0xE007F},
    };
    for (const Range& range : kRanges) {
        if (c >= range.first && c <= range.last) {
            return true;
        }
    }
    return false;
}

}  // namespace

std::string screenshotNameComponent(const std::string& name) {
    std::string result;
    result.reserve(name.size());
    for (std::size_t at = 0; at < name.size();) {
        const char byte = name[at];
        const auto unsignedByte = static_cast<unsigned char>(byte);
        if (unsignedByte >= 0x80) {
            const net::Utf8Char c = net::utf8CharAt(name, at);
            const std::size_t length = c.length;
            if (length > 0) {
                if (isFormatCharacter(c.codePoint)) {
                    result += '_';
                } else {
                    result.append(name, at, length);
                }
                at += length;
                continue;
            }
            result += byte;  // not UTF-8: kept as it came
            ++at;
            continue;
        }
        switch (byte) {
            case '\\':
            case '/':
            case ':':
            case '*':
            case '?':
            case '"':
            case '<':
            case '>':
            case '|':
                result += '_';
                break;
            default:
                result += (unsignedByte < 0x20 || unsignedByte == 0x7F) ? '_' : byte;
                break;
        }
        ++at;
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
    // Written whole under a name of its own, then renamed over the target: two captures that
    // land on one name leave one whole file, never both interleaved.
    static std::atomic<unsigned> counter{0};
    std::filesystem::path temporary = path;
    temporary += ".part-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
    std::FILE* file = std::fopen(temporary.c_str(), "wb");
    if (file == nullptr) {
        return false;
    }
    bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    ok = std::fclose(file) == 0 && ok;
    std::error_code error;
    if (ok) {
        std::filesystem::rename(temporary, path, error);
        ok = !error;
    }
    if (!ok) {
        std::filesystem::remove(temporary, error);
    }
    return ok;
}

std::filesystem::path captureScreenshot(const std::string& ip, DeviceList& list,
                                        const std::filesystem::path& dir,
                                        std::shared_ptr<StopToken> stop) {
    std::error_code ignored;
    std::filesystem::create_directories(dir, ignored);
    const Bytes bytes = sendDeviceRequest(ip, DeviceRequest::screenshot, std::nullopt, stop);
    if (StopToken::global().requested() || (stop != nullptr && stop->requested())) {
        // Cut off, not failed: an empty file would claim the phone sent nothing.
        return {};
    }
    const std::string name = deviceNameForIp(list, ip);
    const std::filesystem::path path = screenshotFilePath(dir, name, unixStampText());
    if (!writeWholeFile(path, bytes)) {
        return {};
    }
    return path;
}

}  // namespace vondrel
