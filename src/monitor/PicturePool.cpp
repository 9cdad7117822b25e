#include "monitor/PicturePool.h"

#include <new>

namespace vondrel {
namespace {

// Cache-line aligned, so rows start where the stretch loop's vector stores want them.
constexpr std::align_val_t kAlignment{64};

// A few pictures in flight between the workers and the UI thread at a time is the most a
// monitor frame has; 16 MiB covers two dozen canvases.
constexpr std::size_t kSharedLimit = 16u * 1024 * 1024;

void freeBuffer(unsigned char* data) {
    ::operator delete[](data, kAlignment);
}

// What a picture's release hook needs: the pool to return to and the buffer itself.
struct Lease {
    PicturePool* pool;
    unsigned char* data;
    std::size_t bytes;
};

}  // namespace

PicturePool::PicturePool(std::size_t keptBytesLimit) : limit_(keptBytesLimit) {}

PicturePool::~PicturePool() {
    clear();
}

PicturePool& PicturePool::shared() {
    static auto* pool = new PicturePool(kSharedLimit);
    return *pool;
}

QImage PicturePool::take(QSize size) {
    if (size.isEmpty()) {
        return {};
    }
    const std::size_t stride = static_cast<std::size_t>(size.width()) * 4;
    const std::size_t bytes = stride * static_cast<std::size_t>(size.height());
    unsigned char* data = nullptr;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        for (auto it = kept_.rbegin(); it != kept_.rend(); ++it) {
            if (it->bytes == bytes) {
                data = it->data;
                keptBytes_ -= it->bytes;
                kept_.erase(std::next(it).base());
                break;
            }
        }
    }
    if (data == nullptr) {
        data = static_cast<unsigned char*>(::operator new[](bytes, kAlignment, std::nothrow));
        if (data == nullptr) {
            return {};
        }
    }
    auto* lease = new (std::nothrow) Lease{this, data, bytes};
    if (lease == nullptr) {
        freeBuffer(data);
        return {};
    }
    QImage picture(data, size.width(), size.height(), static_cast<qsizetype>(stride),
                   QImage::Format_RGB32, &PicturePool::onPictureReleased, lease);
    if (picture.isNull()) {
        // QImage did not take the buffer, so its hook will never run.
        delete lease;
        freeBuffer(data);
    }
    return picture;
}

void PicturePool::onPictureReleased(void* info) {
    auto* lease = static_cast<Lease*>(info);
    lease->pool->giveBack({lease->data, lease->bytes});
    delete lease;
}

void PicturePool::giveBack(Buffer buffer) {
    std::vector<Buffer> dropped;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        kept_.push_back(buffer);
        keptBytes_ += buffer.bytes;
        // The oldest go first: after a resize they are the ones of the size no longer asked for.
        std::size_t evicted = 0;
        while (keptBytes_ > limit_ && evicted < kept_.size()) {
            keptBytes_ -= kept_[evicted].bytes;
            dropped.push_back(kept_[evicted]);
            ++evicted;
        }
        kept_.erase(kept_.begin(), kept_.begin() + static_cast<std::ptrdiff_t>(evicted));
    }
    for (const Buffer& old : dropped) {
        freeBuffer(old.data);
    }
}

void PicturePool::clear() {
    std::vector<Buffer> dropped;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        dropped.swap(kept_);
        keptBytes_ = 0;
    }
    for (const Buffer& buffer : dropped) {
        freeBuffer(buffer.data);
    }
}

std::size_t PicturePool::keptBytes() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return keptBytes_;
}

std::size_t PicturePool::keptCount() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return kept_.size();
}

}  // namespace vondrel
