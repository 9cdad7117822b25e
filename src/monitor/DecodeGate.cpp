#include "monitor/DecodeGate.h"

#include <algorithm>

#include "threading/UsableCores.h"

namespace vondrel {

std::size_t decodePlacesFor(unsigned cores) {
    return cores > 1 ? cores - 1 : 1;
}

DecodeGate::DecodeGate(std::size_t places)
    : places_(std::max<std::size_t>(1, places)), gate_(places_) {}

DecodeGate& DecodeGate::shared() {
    static auto* gate = new DecodeGate(decodePlacesFor(usableCores()));
    return *gate;
}

DecodeGate::Pass::Pass(DecodeGate& gate) : gate_(gate) {
    gate_.gate_.enter();
    const std::size_t now = gate_.inside_.fetch_add(1) + 1;
    std::size_t most = gate_.most_.load();
    while (now > most && !gate_.most_.compare_exchange_weak(most, now)) {
    }
}

DecodeGate::Pass::~Pass() {
    gate_.inside_.fetch_sub(1);
    gate_.gate_.leave();
}

}  // namespace vondrel
