#include "fleet/PhoneHealth.h"

namespace vondrel {

std::string_view healthWord(Health health) {
    switch (health) {
        case Health::online:
            return "online";
        case Health::offline:
            return "offline";
        case Health::scriptStopped:
            return "script-stopped";
        case Health::screenStill:
            return "screen-still";
        case Health::missing:
            return "missing";
    }
    return "offline";
}

std::optional<Health> healthFromWord(std::string_view word) {
    for (Health health : kAllHealths) {
        if (healthWord(health) == word)
            return health;
    }
    return std::nullopt;
}

}  // namespace vondrel
