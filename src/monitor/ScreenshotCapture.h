#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "net/Bytes.h"

namespace vondrel {

class DeviceList;
class StopToken;

// Where screenshots go when the caller names no directory: ~/Screenshot/ (C:\Screenshot\ is
// the Windows home of the same idea).
std::filesystem::path defaultScreenshotDir();

// Turns a device name into one file-name component: \ / : * ? " < > | and control characters
// become "_"; everything else, UTF-8 included, stays.
std::string screenshotNameComponent(const std::string& name);

// The name of the first list row whose 设备IP is exactly `ip`, or "" when there is none.
std::string deviceNameForIp(DeviceList& list, const std::string& ip);

// The file a snapshot of `deviceName` taken at `stamp` is written to.
std::filesystem::path screenshotFilePath(const std::filesystem::path& dir,
                                         const std::string& deviceName, const std::string& stamp);

// The whole capture for one address, run on a worker thread: create `dir`, fetch the PNG,
// look up the name in `list`, stamp, write the bytes exactly as received (an empty file when
// nothing came). Answers the path written, or an empty path when the file could not be made.
std::filesystem::path captureScreenshot(const std::string& ip, DeviceList& list,
                                        const std::filesystem::path& dir,
                                        std::shared_ptr<StopToken> stop);

// Writes `bytes` to `path`, truncating; false when the file cannot be created or written.
bool writeWholeFile(const std::filesystem::path& path, const Bytes& bytes);

}  // namespace vondrel
