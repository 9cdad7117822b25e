#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "monitor/LatestFrame.h"
#include "net/ReplyBudget.h"

namespace vondrel {
namespace {

std::shared_ptr<const Bytes> bytesOf(const std::string& text) {
    return std::make_shared<const Bytes>(text.begin(), text.end());
}

using Offer = LatestFrame::Offer;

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
        EXPECT_EQ(latest.offer(bytesOf(step.reply)), step.expected);
        EXPECT_EQ(latest.pending(), step.pendingAfter);
        EXPECT_EQ(budget.held(), std::string(step.reply).size()) << "one frame held, no more";
    }
    const LatestFrame::Claim claim = latest.claim();
    ASSERT_NE(claim.bytes, nullptr);
    EXPECT_EQ(std::string(claim.bytes->begin(), claim.bytes->end()), "frame One");
    EXPECT_GT(claim.sequence, 0u);
    EXPECT_EQ(latest.claim().bytes, nullptr) << "claimed once";
    EXPECT_EQ(latest.offer(bytesOf("frame One")), Offer::unchanged);
    EXPECT_FALSE(latest.pending()) << "the picture on screen is still right";
}

TEST(LatestFrame, AFrameMadePendingAgainComesWithANewerSequence) {
    net::ReplyBudget budget(1000);
    LatestFrame latest(budget);
    latest.offer(bytesOf("picture"));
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

TEST(LatestFrame, KeepsNothingTheBudgetCannotHold) {
    net::ReplyBudget budget(10);
    LatestFrame latest(budget);
    EXPECT_EQ(latest.offer(bytesOf("0123456789")), Offer::stored);
    EXPECT_EQ(budget.held(), 10u);
    // The kept frame goes before the new one is counted, so a frame may replace one of its size.
    EXPECT_EQ(latest.offer(bytesOf("9876543210")), Offer::stored);
    EXPECT_EQ(budget.held(), 10u);
    EXPECT_EQ(latest.offer(bytesOf("0123456789A")), Offer::refused);
    EXPECT_EQ(budget.held(), 0u);
    EXPECT_FALSE(latest.pending());
    EXPECT_EQ(latest.heldBytes(), 0u);
    // Someone else holds part of the budget: a frame that fits what is left is kept.
    ASSERT_TRUE(budget.tryTake(6));
    EXPECT_EQ(latest.offer(bytesOf("01234")), Offer::refused);
    EXPECT_EQ(latest.offer(bytesOf("0123")), Offer::stored);
    EXPECT_EQ(budget.held(), 10u);
    latest.release();
    EXPECT_EQ(budget.held(), 6u);
    budget.give(6);
}

TEST(LatestFrame, GivesItsBudgetBackWhenDestroyed) {
    net::ReplyBudget budget(100);
    {
        LatestFrame latest(budget);
        latest.offer(bytesOf("kept until the view goes"));
        EXPECT_GT(budget.held(), 0u);
    }
    EXPECT_EQ(budget.held(), 0u);
}

}  // namespace
}  // namespace vondrel
