#include "json/ValueBuilder.h"

#include <algorithm>
#include <iterator>
#include <numeric>

namespace vondrel::json {

namespace {

constexpr std::uint32_t kDropped = UINT32_MAX;

}  // namespace

ValueBuilder::ValueBuilder(int maxDepth, const KeptPaths* kept)
    : maxDepth_(maxDepth), kept_(kept) {}

bool ValueBuilder::wanted(const KeptPaths::Node*& keep, bool& emptyIfStructure) const {
    emptyIfStructure = false;
    if (skipped_ > 0) {
        return false;
    }
    if (built_ == 0) {
        keep = kept_ != nullptr && !kept_->root().whole ? &kept_->root() : nullptr;
        return true;
    }
    const Frame& top = frames_[built_ - 1];
    if (top.keep == nullptr) {
        keep = nullptr;
        return true;
    }
    // Below a kept node only members on a path are wanted: a path of member names never
    // reaches into an array, which therefore stays empty.
    if (!top.object || !top.pendingKept) {
        return false;
    }
    keep = top.pending->whole ? nullptr : top.pending;
    // A path that goes on below this member needs it built.
    emptyIfStructure =
        top.pending->whole && top.pending->scalarOnly && top.pending->members.empty();
    return true;
}

bool ValueBuilder::key(string_t& name) {
    if (skipped_ > 0) {
        return true;
    }
    Frame& top = frames_[built_ - 1];
    if (top.keep != nullptr) {
        top.pending = top.keep->member(name);
        top.pendingKept = top.pending != nullptr;
        // The name is left out because wanted will refuse its value too; names and values must
        // stay in step, as finishObject pairs them by position.
        if (!top.pendingKept) {
            return true;
        }
    }
    top.names.push_back(std::move(name));
    return true;
}

bool ValueBuilder::open(bool object) {
    if (++depth_ > maxDepth_) {
        return false;
    }
    deepest_ = std::max(deepest_, depth_);
    const KeptPaths::Node* keep = nullptr;
    bool emptyIfStructure = false;
    if (!wanted(keep, emptyIfStructure)) {
        ++skipped_;
        return true;
    }
    if (emptyIfStructure) {
        // Stands as an empty one of its kind; what it holds is read and checked, not built.
        put(object ? Value::object() : Value::array());
        ++skipped_;
        return true;
    }
    if (built_ == frames_.size()) {
        frames_.emplace_back();
    }
    Frame& frame = frames_[built_++];
    frame.object = object;
    frame.keep = keep;
    frame.names.clear();
    frame.values.clear();
    frame.pending = nullptr;
    frame.pendingKept = true;
    return true;
}

bool ValueBuilder::close() {
    --depth_;
    if (skipped_ > 0) {
        --skipped_;
        return true;
    }
    Frame& frame = frames_[--built_];
    Value value;
    if (frame.object) {
        value = finishObject(frame);
    } else {
        steps_ += frame.values.size();
        value = Value::array_t(std::make_move_iterator(frame.values.begin()),
                               std::make_move_iterator(frame.values.end()));
    }
    frame.names.clear();
    frame.values.clear();
    put(std::move(value));
    return true;
}

void ValueBuilder::put(Value value) {
    if (built_ == 0) {
        root_ = std::move(value);
    } else {
        frames_[built_ - 1].values.push_back(std::move(value));
    }
}

Value ValueBuilder::finishObject(Frame& frame) {
    const std::vector<std::string>& names = frame.names;
    const auto count = static_cast<std::uint32_t>(names.size());
    order_.resize(count);
    std::iota(order_.begin(), order_.end(), 0u);
    // By name, and among equal names by place: each run of one name starts at its first
    // occurrence and ends at its last.
    std::sort(order_.begin(), order_.end(), [this, &names](std::uint32_t a, std::uint32_t b) {
        ++steps_;
        const int order = names[a].compare(names[b]);
        return order < 0 || (order == 0 && a < b);
    });
    source_.assign(count, kDropped);
    std::size_t distinct = 0;
    for (std::uint32_t run = 0; run < count;) {
        std::uint32_t end = run + 1;
        while (end < count && (++steps_, names[order_[end]] == names[order_[run]])) {
            ++end;
        }
        source_[order_[run]] = order_[end - 1];
        ++distinct;
        run = end;
    }
    Value object = Value::object();
    auto& members = object.get_ref<Value::object_t&>();
    members.reserve(distinct);
    for (std::uint32_t place = 0; place < count; ++place) {
        if (source_[place] != kDropped) {
            // The vector's own append: the map's insertion would search the members again.
            ++steps_;
            members.emplace_back(std::move(frame.names[place]),
                                 std::move(frame.values[source_[place]]));
        }
    }
    return object;
}

}  // namespace vondrel::json
