#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "monitor/LatestFrame.h"
#include "net/ReplyBudget.h"

namespace vondrel {
namespace {

Bytes bytesOf(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

using Offer = LatestFrame::Offer;

Offer offerText(LatestFrame& latest, const std::string& text) {
    Bytes reply = bytesOf(text);
    return latest.offer(reply);
}

std::string textOf(const Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// Each step offers one reply and says what must come of it; the kept frame carries from one
// step to the next.
TEST(LatestFrame, OnlyARealChangeIsANewFrame) {
    net::ReplyBudget budget(1000);
    LatestFrame latest(budget);
    struct Step {
        const char* reply;
        Offer expected;
        bool pendingAfter;
    };
    const Step steps[] = {
        {"frame one", Offer::stored, true},
        {"frame one", Offer::unchanged, true},  // not yet claimed: still pending
        {"frame One", Offer::stored, true},     // same size, one byte differs
        {"frame One!", Offer::stored, true},    // longer
        {"frame One", Offer::stored, true},     // back to an earlier frame: still a change
        {"frame One", Offer::unchanged, true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.reply);
        EXPECT_EQ(offerText(latest, step.reply), step.expected);
        EXPECT_EQ(latest.pending(), step.pendingAfter);
        EXPECT_EQ(budget.held(), std::string(step.reply).size()) << "one frame held, no more";
    }
    const LatestFrame::Claim claim = latest.claim();
    ASSERT_NE(claim.bytes, nullptr);
    EXPECT_EQ(std::string(claim.bytes->begin(), claim.bytes->end()), "frame One");
    EXPECT_GT(claim.sequence, 0u);
    EXPECT_EQ(latest.claim().bytes, nullptr) << "claimed once";
    EXPECT_EQ(offerText(latest, "frame One"), Offer::unchanged);
    EXPECT_FALSE(latest.pending()) << "the picture on screen is still right";
}

// The worker receives every reply into one buffer: a reply equal to the kept frame stays there,
// a new one is taken without a copy and the buffer of the frame it replaces comes back, unless a
// decode still holds that frame, whose bytes must then stay as they are.
TEST(LatestFrame, TakesNewRepliesWithoutACopyAndHandsBackTheReplacedBuffer) {
    net::ReplyBudget budget(1000);
    LatestFrame latest(budget);
    Bytes buffer = bytesOf("first frame");
    const std::uint8_t* firstData = buffer.data();
    ASSERT_EQ(latest.offer(buffer), Offer::stored);
    EXPECT_TRUE(buffer.empty()) << "nothing was replaced, so no buffer comes back";
    EXPECT_EQ(latest.claim().bytes->data(), firstData) << "kept without a copy";

    buffer = bytesOf("first frame");
    ASSERT_EQ(latest.offer(buffer), Offer::unchanged);
    EXPECT_EQ(textOf(buffer), "first frame") << "an unchanged reply stays with the worker";

    buffer = bytesOf("second one");
    ASSERT_EQ(latest.offer(buffer), Offer::stored);
    EXPECT_EQ(buffer.data(), firstData) << "the replaced frame's buffer serves the next reply";

    const LatestFrame::Claim decoding = latest.claim();
    buffer = bytesOf("third frame!");
    ASSERT_EQ(latest.offer(buffer), Offer::stored);
    EXPECT_TRUE(buffer.empty()) << "a frame still being decoded is not handed out";
    EXPECT_EQ(textOf(*decoding.bytes), "second one");
    EXPECT_EQ(textOf(*latest.claim().bytes), "third frame!");
}

// The worker and the kept frame swap buffers, so a buffer that once took an outsize reply comes
// back round with its capacity. What the budget holds is the memory the kept frame really keeps;
// the spare memory of an outsize buffer goes with the first small frame it carries, and from then
// on the two buffers go on swapping with no new allocation.
TEST(LatestFrame, CountsTheMemoryItKeepsAfterAnOutsizeReply) {
    net::ReplyBudget budget(64u << 20);
    LatestFrame latest(budget);
    constexpr std::size_t kHuge = 16u << 20, kSmall = 100 * 1024;
    Bytes buffer(kHuge, 0xAB);
    ASSERT_EQ(latest.offer(buffer), Offer::stored);
    EXPECT_EQ(budget.held(), kHuge);
    std::vector<const std::uint8_t*> keptData;
    for (std::uint8_t frame = 1; frame <= 6; ++frame) {
        SCOPED_TRACE(frame);
        // Received as the fetch receives: into the buffer handed back, cleared, then filled.
        buffer.clear();
        buffer.insert(buffer.end(), kSmall, frame);
        ASSERT_EQ(latest.offer(buffer), Offer::stored);
        const std::shared_ptr<const Bytes> kept = latest.kept();
        EXPECT_EQ(latest.heldBytes(), kept->capacity());
        EXPECT_EQ(budget.held(), kept->capacity());
        EXPECT_LT(kept->capacity(), 2 * kSmall) << "the outsize buffer's spare memory went";
        keptData.push_back(kept->data());
        if (frame > 3) {
            EXPECT_EQ(kept->data(), keptData[frame - 3]) << "the two buffers swap, none is new";
        }
    }
    latest.release();
    EXPECT_EQ(budget.held(), 0u);
}

// A decoder reads each claimed frame on its own thread and lets it go; the worker then receives
// into the buffer that comes back, which is that frame's. The two go in step through atomics
// that order nothing, so only LatestFrame itself can order the decoder's reads before the
// worker's writes: the thread sanitizer checks that it does. Each frame is its number over and
// over, so a claim that saw anything else saw a buffer written under it.
TEST(LatestFrame, AClaimIsOverBeforeItsBufferIsReceivedInto) {
    net::ReplyBudget budget(1u << 20);
    LatestFrame latest(budget);
    constexpr int kFrames = 200;
    std::atomic<int> offered{0}, decoded{0};
    const auto waitFor = [](const std::atomic<int>& count, int value) {
        while (count.load(std::memory_order_relaxed) < value) {
            std::this_thread::yield();
        }
    };
    std::vector<const std::uint8_t*> claimed(kFrames + 1, nullptr);
    int whole = 0;
    std::thread decoder([&] {
        for (int frame = 1; frame <= kFrames; ++frame) {
            waitFor(offered, frame);
            {
                const LatestFrame::Claim claim = latest.claim();
                if (claim.bytes != nullptr) {
                    claimed[frame] = claim.bytes->data();
                    whole += std::count(claim.bytes->begin(), claim.bytes->end(),
                                        static_cast<std::uint8_t>(frame)) ==
                             static_cast<std::ptrdiff_t>(claim.bytes->size());
                }
            }
            decoded.store(frame, std::memory_order_relaxed);
        }
    });
    Bytes buffer;
    for (int frame = 1; frame <= kFrames; ++frame) {
        waitFor(decoded, frame - 1);
        // Sizes differ from one frame to the next, so every frame is stored.
        buffer.assign(4096 + static_cast<std::size_t>(frame % 2), static_cast<std::uint8_t>(frame));
        EXPECT_EQ(latest.offer(buffer), Offer::stored);
        offered.store(frame, std::memory_order_relaxed);
    }
    decoder.join();
    EXPECT_EQ(whole, kFrames);
    for (int frame = 3; frame <= kFrames; ++frame) {
        EXPECT_EQ(claimed[frame], claimed[frame - 2])
            << "frame " << frame << ": a buffer came back";
    }
}

TEST(LatestFrame, AFrameMadePendingAgainComesWithANewerSequence) {
    net::ReplyBudget budget(1000);
    LatestFrame latest(budget);
    offerText(latest, "picture");
    const auto first = latest.claim();
    latest.markPending();
    const auto again = latest.claim();
    ASSERT_NE(again.bytes, nullptr);
    EXPECT_GT(again.sequence, first.sequence);
    latest.markPending();
    latest.release();
    EXPECT_FALSE(latest.pending());
    EXPECT_EQ(latest.claim().bytes, nullptr);
}

// A kept frame whose decode failed stays known as bad while nothing new is pending, however
// often it comes again; the same bytes decoded once more (for a new canvas) and a new frame are
// judged afresh, and a verdict on a claim since overtaken is dropped.
TEST(LatestFrame, RemembersThatTheKeptFrameDidNotDecode) {
    net::ReplyBudget budget(1000);
    LatestFrame latest(budget);
    offerText(latest, "cut frame");
    const std::uint64_t cut = latest.claim().sequence;
    EXPECT_FALSE(latest.claim().undecodable) << "no verdict yet";
    latest.markUndecodable(cut);
    EXPECT_TRUE(latest.claim().undecodable);
    EXPECT_EQ(offerText(latest, "cut frame"), Offer::unchanged);
    EXPECT_TRUE(latest.claim().undecodable) << "the same bytes again";

    latest.markPending();
    EXPECT_NE(latest.claim().bytes, nullptr);
    EXPECT_FALSE(latest.claim().undecodable) << "decoded again: the old verdict went";
    latest.markUndecodable(cut);
    EXPECT_FALSE(latest.claim().undecodable) << "a verdict on the earlier claim";

    const LatestFrame::Claim late = [&] {
        latest.markPending();
        return latest.claim();
    }();
    offerText(latest, "whole frame");
    const std::uint64_t whole = latest.claim().sequence;
    latest.markUndecodable(late.sequence);
    EXPECT_FALSE(latest.claim().undecodable) << "a verdict on the frame replaced";
    latest.markUndecodable(whole);
    EXPECT_TRUE(latest.claim().undecodable);
    offerText(latest, "next frame");
    EXPECT_FALSE(latest.claim().undecodable) << "a new frame pending";
    EXPECT_FALSE(latest.claim().undecodable) << "...and claimed, without a verdict";
}

TEST(LatestFrame, KeepsNothingTheBudgetCannotHold) {
    net::ReplyBudget budget(10);
    LatestFrame latest(budget);
    EXPECT_EQ(offerText(latest, "0123456789"), Offer::stored);
    EXPECT_EQ(budget.held(), 10u);
    // The kept frame goes before the new one is counted, so a frame may replace one of its size.
    EXPECT_EQ(offerText(latest, "9876543210"), Offer::stored);
    EXPECT_EQ(budget.held(), 10u);
    EXPECT_EQ(offerText(latest, "0123456789A"), Offer::refused);
    EXPECT_EQ(budget.held(), 0u);
    EXPECT_FALSE(latest.pending());
    EXPECT_EQ(latest.heldBytes(), 0u);
    // Someone else holds part of the budget: a frame that fits what is left is kept.
    ASSERT_TRUE(budget.tryTake(6));
    EXPECT_EQ(offerText(latest, "01234"), Offer::refused);
    EXPECT_EQ(offerText(latest, "0123"), Offer::stored);
    EXPECT_EQ(budget.held(), 10u);
    latest.release();
    EXPECT_EQ(budget.held(), 6u);
    budget.give(6);
}

TEST(LatestFrame, GivesItsBudgetBackWhenDestroyed) {
    net::ReplyBudget budget(100);
    {
        LatestFrame latest(budget);
        offerText(latest, "kept until the view goes");
        EXPECT_GT(budget.held(), 0u);
    }
    EXPECT_EQ(budget.held(), 0u);
}

}  // namespace
}  // namespace vondrel
