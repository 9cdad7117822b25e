#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

namespace vondrel {

// A file read as it comes that never holds its reader past the process-wide stop: opening does
// not wait for a writer (a FIFO nobody writes to yet), and a read waits for input at most
// kStopLookMs between looks at StopToken::global(). Target lists and script files are read
// through it, so a pipe, a FIFO or a device that never ends is ended by Ctrl-C, SIGTERM or the
// deadline like everything else. One reader on one thread. (platform/StopAwareFile_*.cpp)
class StopAwareFile {
  public:
    static constexpr int kStopLookMs = 20;

    enum class Status {
        data,     // `got` bytes were read
        end,      // the input ended
        failed,   // the input broke off with an error
        stopped,  // the process-wide stop was requested first
    };

    // Opens `path` for reading. Missing, forbidden and a folder all leave it not opened.
    explicit StopAwareFile(const std::filesystem::path& path);
    // The process's standard input, borrowed: it stays open after this object.
    static StopAwareFile standardInput();
    ~StopAwareFile();
    StopAwareFile(StopAwareFile&&) noexcept;
    StopAwareFile& operator=(StopAwareFile&&) noexcept;

    bool opened() const;
    // The size of a regular file, as it stood when opened; nothing for a pipe or a device.
    std::optional<std::uintmax_t> knownSize() const;

    // Reads up to `capacity` bytes into `buffer` once some are there.
    Status read(std::uint8_t* buffer, std::size_t capacity, std::size_t& got);

  private:
    struct Handle;
    explicit StopAwareFile(std::unique_ptr<Handle> handle);
    std::unique_ptr<Handle> handle_;
};

}  // namespace vondrel
