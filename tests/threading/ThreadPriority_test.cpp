#include <gtest/gtest.h>

#include <optional>
#include <thread>

#include "threading/ThreadPriority.h"

namespace vondrel {
namespace {

// On threads of their own, so the test runner's thread keeps its priority: a setting that
// reached the whole process (or its main thread) would set the UI thread back with the workers.
TEST(ThreadPriority, OnlyTheThreadThatAsksIsSetBack) {
    const std::optional<bool> runner = threadIsInBackground();
    if (!runner) {
        GTEST_SKIP() << "this system cannot tell a thread's priority";
    }
    ASSERT_FALSE(*runner);
    bool canSetBack = false;
    std::thread([&canSetBack] { canSetBack = putThreadInBackground(); }).join();
    if (!canSetBack) {
        GTEST_SKIP() << "this process runs at the lowest priority already";
    }
    std::thread worker([] {
        EXPECT_EQ(threadIsInBackground(), false);
        ASSERT_TRUE(putThreadInBackground());
        EXPECT_EQ(threadIsInBackground(), true);
        ASSERT_TRUE(putThreadInBackground()) << "asking twice is no error";
        EXPECT_EQ(threadIsInBackground(), true);
    });
    worker.join();
    EXPECT_EQ(threadIsInBackground(), false) << "the other threads keep their priority";
    std::optional<bool> fresh;
    std::thread([&fresh] { fresh = threadIsInBackground(); }).join();
    EXPECT_EQ(fresh, false) << "a thread started from elsewhere is not set back";
}

}  // namespace
}  // namespace vondrel
