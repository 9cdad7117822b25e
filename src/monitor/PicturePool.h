#pragma once

#include <cstddef>
#include <mutex>
#include <vector>

#include <QImage>
#include <QSize>

namespace vondrel {

// Pixel buffers for decoded pictures, handed out again once the UI thread lets go of the
// picture that used one. A canvas picture is over half a megabyte, and the heap maps a block
// that size on its own: without the pool every frame would fault its pages in fresh and unmap
// them after one paint. The pool keeps the buffers it is given back, newest first (the one most
// likely still in cache), up to a fixed number of bytes; past that the oldest go back to the
// heap. Thread-safe: a buffer returns from whichever thread drops its picture's last copy. A
// pool must outlive its pictures, which is why the shared one is never destroyed.
class PicturePool {
  public:
    explicit PicturePool(std::size_t keptBytesLimit);
    ~PicturePool();
    PicturePool(const PicturePool&) = delete;
    PicturePool& operator=(const PicturePool&) = delete;

    // The process's pool; never destroyed, since pictures may be released during exit.
    static PicturePool& shared();

    // A Format_RGB32 picture of `size`, on a kept buffer when one of that size is free. Its
    // pixels are whatever the buffer last held. Null when `size` is empty or memory runs out.
    QImage take(QSize size);

    // Gives every kept buffer back to the heap (a monitor frame closed).
    void clear();

    std::size_t keptBytes() const;
    std::size_t keptCount() const;

  private:
    struct Buffer {
        unsigned char* data;
        std::size_t bytes;
    };
    static void onPictureReleased(void* info);
    void giveBack(Buffer buffer);

    const std::size_t limit_;
    mutable std::mutex mutex_;
    std::vector<Buffer> kept_;  // newest last
    std::size_t keptBytes_ = 0;
};

}  // namespace vondrel
