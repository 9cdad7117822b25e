#pragma once

#include <cstdint>

#include "threading/Clock.h"

namespace vondrel {

// What the window last learned of a listed phone's health, kept beside its 设备状态 text and
// moving with its address as its outcome does. unknown until a rescan or the watch says more;
// `since` is when the phone entered the state (the screen's last change for screenStill).
enum class RowHealthState : std::uint8_t {
    unknown,
    online,
    offline,
    scriptStopped,
    screenStill,
    missing,
};

struct RowHealth {
    RowHealthState state = RowHealthState::unknown;
    Clock::TimePoint since{};

    bool operator==(const RowHealth&) const = default;
};

// Whether 选中异常 ticks the row: a state the operator should look at.
inline bool isAbnormalHealth(RowHealthState state) {
    return state != RowHealthState::unknown && state != RowHealthState::online;
}

}  // namespace vondrel
