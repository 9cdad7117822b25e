// Non-blocking descriptors and poll: open() of a FIFO returns at once, and each wait for input is
// short enough to look at the stop in between.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "control/StopAwareFile.h"
#include "threading/StopToken.h"

namespace vondrel {

struct StopAwareFile::Handle {
    int fd = -1;
    bool owned = true;
    std::optional<std::uintmax_t> size;
    ~Handle() {
        if (owned && fd >= 0)
            ::close(fd);
    }
};

StopAwareFile::StopAwareFile(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}

StopAwareFile::StopAwareFile(const std::filesystem::path& path)
    : handle_(std::make_unique<Handle>()) {
    handle_->fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat status {};
    if (handle_->fd < 0 || ::fstat(handle_->fd, &status) != 0 || S_ISDIR(status.st_mode)) {
        handle_.reset();
        return;
    }
    if (S_ISREG(status.st_mode))
        handle_->size = static_cast<std::uintmax_t>(status.st_size);
}

StopAwareFile StopAwareFile::standardInput() {
    auto handle = std::make_unique<Handle>();
    handle->fd = STDIN_FILENO;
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
    while (!StopToken::global().requested()) {
        // Read only once poll says so: a FIFO without a writer reads as ended, while poll
        // waits for the writer to come (and tells when it has gone again).
        pollfd ready{handle_->fd, POLLIN, 0};
        const int polled = ::poll(&ready, 1, kStopLookMs);
        if (polled == 0 || (polled < 0 && errno == EINTR))
            continue;
        if (polled < 0)
            return Status::failed;
        const ssize_t n = ::read(handle_->fd, buffer, capacity);
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
            continue;
        if (n < 0)
            return Status::failed;
        if (n == 0)
            return Status::end;
        got = static_cast<std::size_t>(n);
        return Status::data;
    }
    return Status::stopped;
}

}  // namespace vondrel
