#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "TestJpeg.h"
#include "monitor/FrameImage.h"
#include "monitor/PicturePool.h"

namespace vondrel {
namespace {

constexpr std::size_t kCanvasBytes = 100 * 200 * 4;

TEST(PicturePool, AReleasedPictureLendsItsBufferToTheNext) {
    PicturePool pool(4 * kCanvasBytes);
    QImage first = pool.take({100, 200});
    ASSERT_FALSE(first.isNull());
    EXPECT_EQ(first.format(), QImage::Format_RGB32);
    EXPECT_EQ(first.bytesPerLine(), 400);
    const uchar* buffer = first.constBits();

    QImage second = pool.take({100, 200});
    EXPECT_NE(second.constBits(), buffer) << "a buffer in use is never lent twice";

    first = QImage();
    EXPECT_EQ(pool.keptCount(), 1u);
    QImage third = pool.take({100, 200});
    EXPECT_EQ(third.constBits(), buffer);
    EXPECT_EQ(pool.keptCount(), 0u);

    // Writing through the picture stays in the lent buffer: no hidden copy.
    third.bits()[0] = 7;
    EXPECT_EQ(third.constBits(), buffer);

    // A copy keeps the buffer out of the pool until the last one goes.
    QImage copy = third;
    third = QImage();
    EXPECT_EQ(pool.keptCount(), 0u);
    copy = QImage();
    EXPECT_EQ(pool.keptCount(), 1u);

    // Another size never gets that buffer.
    QImage other = pool.take({60, 200});
    EXPECT_NE(other.constBits(), buffer);
    second = QImage();
    other = QImage();
    EXPECT_EQ(pool.keptCount(), 3u);
    pool.clear();
    EXPECT_EQ(pool.keptCount(), 0u);
    EXPECT_EQ(pool.keptBytes(), 0u);
}

TEST(PicturePool, KeepsNoMoreThanItsLimitDroppingTheOldest) {
    PicturePool pool(2 * kCanvasBytes);
    std::vector<QImage> pictures;
    for (int i = 0; i < 4; ++i) {
        pictures.push_back(pool.take({100, 200}));
    }
    const uchar* newest = pictures.back().constBits();
    pictures.clear();  // releases front to back, so the last one released is the newest
    EXPECT_EQ(pool.keptCount(), 2u);
    EXPECT_EQ(pool.keptBytes(), 2 * kCanvasBytes);
    EXPECT_EQ(pool.take({100, 200}).constBits(), newest) << "the newest buffer goes out first";

    // After a resize, returns of the new size push the old size out, oldest first.
    std::vector<QImage> resized;
    for (int i = 0; i < 2; ++i) {
        resized.push_back(pool.take({120, 200}));
    }
    const uchar* lastReleased = resized.back().constBits();
    resized.clear();
    EXPECT_EQ(pool.keptCount(), 1u);
    EXPECT_EQ(pool.keptBytes(), 120u * 200 * 4);
    EXPECT_EQ(pool.take({120, 200}).constBits(), lastReleased);
}

TEST(PicturePool, EmptySizesGiveNullPictures) {
    PicturePool pool(kCanvasBytes);
    EXPECT_TRUE(pool.take({0, 10}).isNull());
    EXPECT_TRUE(pool.take({10, -1}).isNull());
    EXPECT_EQ(pool.keptCount(), 0u);
}

// Workers take pictures and the UI thread drops them; the pool must hold up to both at once.
TEST(PicturePool, TakesAndReleasesFromManyThreads) {
    PicturePool pool(8 * kCanvasBytes);
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([&pool, t] {
            for (int i = 0; i < 500; ++i) {
                QImage picture = pool.take({100, 200});
                ASSERT_FALSE(picture.isNull());
                picture.bits()[0] = static_cast<uchar>(t);
                ASSERT_EQ(picture.constBits()[0], static_cast<uchar>(t));
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_LE(pool.keptCount(), 6u);
    EXPECT_GE(pool.keptCount(), 1u);
}

// The pictures the views show come from the shared pool, and a failed decode gives its
// buffer straight back.
TEST(PicturePool, FrameDecodingUsesTheSharedPool) {
    PicturePool& shared = PicturePool::shared();
    shared.clear();
    const Bytes jpeg =
        test::encodeTestJpeg(200, 400, [](int x, int y) { return (x * 977u + y) & 0xffffffu; });
    QImage picture = decodeFrameImage(jpeg, {100, 200});
    ASSERT_FALSE(picture.isNull());
    const uchar* buffer = picture.constBits();
    picture = QImage();
    EXPECT_EQ(shared.keptCount(), 1u);

    Bytes broken(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(jpeg.size() / 3));
    EXPECT_TRUE(decodeFrameImage(broken, {100, 200}).isNull());
    EXPECT_EQ(shared.keptCount(), 1u);
    EXPECT_EQ(decodeFrameImage(jpeg, {100, 200}).constBits(), buffer);
    shared.clear();
}

}  // namespace
}  // namespace vondrel
