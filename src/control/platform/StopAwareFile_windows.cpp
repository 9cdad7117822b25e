// Windows opens no FIFO by a path and its console reads have no poll: the stop is looked at
// between reads, which a file of any size ends.
#include <cstdio>
#include <system_error>

#include "control/StopAwareFile.h"
#include "control/Utf8Path.h"
#include "threading/StopToken.h"

namespace vondrel {

struct StopAwareFile::Handle {
    std::FILE* file = nullptr;
    bool owned = true;
    std::optional<std::uintmax_t> size;
    ~Handle() {
        if (owned && file != nullptr)
            std::fclose(file);
    }
};

StopAwareFile::StopAwareFile(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}

StopAwareFile::StopAwareFile(const std::filesystem::path& path)
    : handle_(std::make_unique<Handle>()) {
    std::error_code error;
    if (std::filesystem::is_directory(path, error) ||
        (handle_->file = openFile(path, "rb")) == nullptr) {
        handle_.reset();
        return;
    }
    if (std::filesystem::is_regular_file(path, error)) {
        const std::uintmax_t size = std::filesystem::file_size(path, error);
        if (!error)
            handle_->size = size;
    }
}

StopAwareFile StopAwareFile::standardInput() {
    auto handle = std::make_unique<Handle>();
    handle->file = stdin;
    handle->owned = false;
    return StopAwareFile(std::move(handle));
}

StopAwareFile::~StopAwareFile() = default;
StopAwareFile::StopAwareFile(StopAwareFile&&) noexcept = default;
StopAwareFile& StopAwareFile::operator=(StopAwareFile&&) noexcept = default;

bool StopAwareFile::opened() const {
    return handle_ != nullptr;
}

std::optional<std::uintmax_t> StopAwareFile::knownSize() const {
    return handle_ ? handle_->size : std::nullopt;
}

StopAwareFile::Status StopAwareFile::read(std::uint8_t* buffer, std::size_t capacity,
                                          std::size_t& got) {
    got = 0;
    if (!handle_)
        return Status::failed;
    if (StopToken::global().requested())
        return Status::stopped;
    got = std::fread(buffer, 1, capacity, handle_->file);
    if (got > 0)
        return Status::data;
    return std::ferror(handle_->file) ? Status::failed : Status::end;
}

}  // namespace vondrel
