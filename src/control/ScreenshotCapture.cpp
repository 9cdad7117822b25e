#include "control/ScreenshotCapture.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <mutex>
#include <random>
#include <system_error>

#include "control/DeviceList.h"
#include "control/DeviceProtocol.h"
#include "control/ScreenshotFolder.h"
#include "control/UnixStamp.h"
#include "control/Utf8Path.h"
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

// The longest name part of a screenshot file, in bytes. A file name may hold 255 bytes; the
// stamp, the extension and the temporary suffix of writeWholeFile take the rest. A phone's name
// of 1024 characters can be 3 KB of UTF-8, and a name that does not fit makes no file at all.
constexpr std::size_t kMaxNameBytes = 200;

// `text` cut to at most kMaxNameBytes bytes, never inside a UTF-8 character.
std::string fittedToFileName(std::string text) {
    std::size_t end = 0;
    while (end < text.size()) {
        const std::size_t length = std::max<std::size_t>(1, net::utf8CharAt(text, end).length);
        if (end + length > kMaxNameBytes)
            break;
        end += length;
    }
    text.resize(end);
    return text;
}

// Tells this process's temporary files from those of another writer in the same folder.
const std::string& processToken() {
    static const std::string token = [] {
        std::random_device source;
        return std::to_string(source()) + std::to_string(source());
    }();
    return token;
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
    return dir / pathFromUtf8(fittedToFileName(screenshotNameComponent(deviceName)) + "_" + stamp +
                              ".png");
}

bool writeWholeFile(const std::filesystem::path& path, const Bytes& bytes) {
    // Written whole under a name of its own, then renamed over the target: two captures that
    // land on one name leave one whole file, never both interleaved.
    static std::atomic<unsigned> counter{0};
    std::filesystem::path temporary = path;
    temporary += ".part-" + processToken() + "-" + std::to_string(counter++);
    std::FILE* file = openFile(temporary, "wb");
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

bool isPngImage(const Bytes& bytes) {
    static constexpr std::uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    return bytes.size() >= sizeof kSignature &&
           std::equal(std::begin(kSignature), std::end(kSignature), bytes.begin());
}

std::filesystem::path claimFreeFileName(const std::filesystem::path& path) {
    // Far more than one operator can take in one millisecond; a bound all the same, so that a
    // folder that refuses every new file cannot keep this looping.
    constexpr int kMostNumbers = 10000;
    const std::filesystem::path stem = path.stem();
    const std::filesystem::path extension = path.extension();
    for (int number = 1; number <= kMostNumbers; ++number) {
        std::filesystem::path candidate = path;
        if (number > 1) {
            candidate.replace_filename(stem);
            candidate += "-" + std::to_string(number);
            candidate += extension;
        }
        if (createNewFile(candidate))
            return candidate;
        std::error_code error;
        if (!std::filesystem::exists(candidate, error))
            return {};  // not taken, yet it cannot be made: no other name will do better
    }
    return {};
}

std::filesystem::path saveScreenshotFile(const std::filesystem::path& dir,
                                         const std::string& deviceName, const Bytes& png) {
    const std::filesystem::path path =
        claimFreeFileName(screenshotFilePath(dir, deviceName, unixStampText()));
    if (path.empty())
        return {};
    // The claimed name holds an empty file until the whole picture replaces it.
    if (!writeWholeFile(path, png)) {
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
        return {};
    }
    return path;
}

std::filesystem::path captureScreenshot(const std::string& ip, DeviceList& list,
                                        const std::filesystem::path& dir,
                                        std::shared_ptr<StopToken> stop) {
    std::error_code ignored;
    std::filesystem::create_directories(dir, ignored);
    const DeviceReply reply =
        sendDeviceRequestDetailed(ip, DeviceRequest::screenshot, std::nullopt, stop);
    if (reply.failure != net::RequestFailure::none || !isPngImage(reply.body))
        return {};
    if (StopToken::global().requested() || (stop != nullptr && stop->requested()))
        return {};
    return saveScreenshotFile(dir, deviceNameForIp(list, ip), reply.body);
}

}  // namespace vondrel
