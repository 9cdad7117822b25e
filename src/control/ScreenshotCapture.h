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

// Turns a device name into one file-name component: \ / : * ? " < > |, control characters
// and Unicode format characters (category Cf: zero-width and bidirectional controls, the soft
// hyphen, the byte-order mark) become "_"; everything else, UTF-8 included, stays.
std::string screenshotNameComponent(const std::string& name);

// The name of the first list row whose 设备IP is exactly `ip`, or "" when there is none.
std::string deviceNameForIp(DeviceList& list, const std::string& ip);

// The file a snapshot of `deviceName` taken at `stamp` is written to; the name part is cut (at a
// character boundary) so that the file name fits the system's limit.
std::filesystem::path screenshotFilePath(const std::filesystem::path& dir,
                                         const std::string& deviceName, const std::string& stamp);

// Whether `bytes` start with the PNG signature: anything else (nothing, an error page) is no
// screenshot and is never saved as one.
bool isPngImage(const Bytes& bytes);

// `path` when nothing exists there, else the first free one of "<stem>-2<ext>", "<stem>-3<ext>",
// …; the name is claimed (an empty file made) in the same step, so that no two callers get
// it. An empty path when no name could be claimed.
std::filesystem::path claimFreeFileName(const std::filesystem::path& path);

// Saves a screenshot of `deviceName` into `dir` (which must exist) under the name
// screenshotFilePath gives for the current stamp, numbered by claimFreeFileName so that no
// file is ever replaced. Answers the path written, or an empty path when no file was made.
// The window and the command line both save through this.
std::filesystem::path saveScreenshotFile(const std::filesystem::path& dir,
                                         const std::string& deviceName, const Bytes& png);

// The whole capture for one address, run on a worker thread: create `dir`, fetch the PNG,
// look up the name in `list`, save it with saveScreenshotFile. A failed request, an empty reply
// or one that is not a PNG image writes nothing, nor does a fetch cut off by `stop` or the
// process-wide stop. Answers the path written, or an empty path when no file was made.
std::filesystem::path captureScreenshot(const std::string& ip, DeviceList& list,
                                        const std::filesystem::path& dir,
                                        std::shared_ptr<StopToken> stop);

// Writes `bytes` to a temporary file beside `path` and renames it over `path`; false (and no
// file left behind) when that cannot be done.
bool writeWholeFile(const std::filesystem::path& path, const Bytes& bytes);

}  // namespace vondrel
