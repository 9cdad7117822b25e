#pragma once

#include <optional>
#include <string_view>

namespace vondrel {

// How a phone of the fleet is doing, by the one rule every front end shows (HealthRule). The
// machine-readable words are those of healthWord; the window has its own texts for them.
enum class Health {
    online,         // its last probe answered
    offline,        // two probes in a row failed
    scriptStopped,  // a script ran when it last answered before, and no longer does
    screenStill,    // a script runs and its screen has not changed for the still-after time
    missing,        // an inventory expects it and it never answered
};

inline constexpr Health kAllHealths[] = {Health::online, Health::offline, Health::scriptStopped,
                                         Health::screenStill, Health::missing};

// "online", "offline", "script-stopped", "screen-still", "missing".
std::string_view healthWord(Health health);
std::optional<Health> healthFromWord(std::string_view word);

}  // namespace vondrel
