/*
 * Counts bytes against a limit without a lock, while each hold remembers its share and gives back
 * just that.
 */
#include "net/ReplyBudget.h"

namespace vondrel::net {

ReplyBudget& ReplyBudget::process() {
    static ReplyBudget budget;
    return budget;
}

bool ReplyBudget::tryTake(std::size_t bytes) {
    std::size_t held = held_.load(std::memory_order_relaxed);
    for (;;) {
        const std::size_t limit = limit_.load(std::memory_order_relaxed);
        // Testing bytes first keeps the subtraction from wrapping, and held + bytes, which could
        // overflow, is not compared.
        if (bytes > limit || held > limit - bytes)
            return false;
        // A failed exchange reloads held, so the next round checks the current count.
        if (held_.compare_exchange_weak(held, held + bytes, std::memory_order_relaxed))
            return true;
    }
}

void ReplyBudget::give(std::size_t bytes) {
    held_.fetch_sub(bytes, std::memory_order_relaxed);
}

bool BudgetHold::growTo(std::size_t total) {
    if (total <= bytes_)
        return true;
    if (!budget_->tryTake(total - bytes_))
        return false;
    bytes_ = total;
    return true;
}

void BudgetHold::release() {
    if (bytes_ != 0) {
        budget_->give(bytes_);
        bytes_ = 0;
    }
}

}  // namespace vondrel::net
