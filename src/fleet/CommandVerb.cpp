#include "fleet/CommandVerb.h"

#include <algorithm>

namespace vondrel {

namespace {

struct VerbRow {
    CommandVerb verb;
    std::string_view word;
    DeviceRequest request;
};

constexpr VerbRow kVerbs[] = {
    {CommandVerb::stop, "stop", DeviceRequest::stopScript},
    {CommandVerb::run, "run", DeviceRequest::runScript},
    {CommandVerb::upload, "upload", DeviceRequest::uploadScript},
    {CommandVerb::rebootAgent, "reboot-agent", DeviceRequest::rebootNorvik},
    {CommandVerb::reboot, "reboot", DeviceRequest::rebootVondrel},
    {CommandVerb::respring, "respring", DeviceRequest::respring},
    {CommandVerb::lockScreen, "lock", DeviceRequest::lockScreen},
    {CommandVerb::unlockScreen, "unlock", DeviceRequest::unlockScreen},
    {CommandVerb::setBrightness, "brightness", DeviceRequest::setBrightness},
    {CommandVerb::setPreferences, "prefs", DeviceRequest::setPreferences},
    {CommandVerb::snapshot, "snapshot", DeviceRequest::screenshot},
};

const VerbRow& rowOf(CommandVerb verb) {
    return *std::find_if(std::begin(kVerbs), std::end(kVerbs),
                         [verb](const VerbRow& row) { return row.verb == verb; });
}

}  // namespace

std::string_view verbWord(CommandVerb verb) {
    return rowOf(verb).word;
}

std::optional<CommandVerb> verbFromWord(std::string_view word) {
    for (const VerbRow& row : kVerbs) {
        if (row.word == word)
            return row.verb;
    }
    return std::nullopt;
}

DeviceRequest verbRequest(CommandVerb verb) {
    return rowOf(verb).request;
}

const std::vector<CommandVerb>& deviceOperationVerbs() {
    // The combo's items, each the verb of the request form at that position.
    static const std::vector<CommandVerb> verbs = [] {
        std::vector<CommandVerb> list;
        for (const DeviceRequest item : deviceOperationItems()) {
            list.push_back(
                std::find_if(std::begin(kVerbs), std::end(kVerbs), [item](const VerbRow& row) {
                    return row.request == item;
                })->verb);
        }
        return list;
    }();
    return verbs;
}

std::optional<CommandVerb> deviceOperationVerb(int comboIndex) {
    const auto& verbs = deviceOperationVerbs();
    if (comboIndex < 0 || static_cast<std::size_t>(comboIndex) >= verbs.size())
        return std::nullopt;
    return verbs[static_cast<std::size_t>(comboIndex)];
}

std::optional<PhoneCommand> verbCommand(CommandVerb verb,
                                        const std::shared_ptr<const Bytes>& script,
                                        const std::string& path) {
    switch (verb) {
        case CommandVerb::stop:
            return stopScriptCommand();
        case CommandVerb::run:
            return runScriptCommand(script);
        case CommandVerb::upload:
            return uploadCommand(path, script ? *script : Bytes{});
        case CommandVerb::snapshot:
            return std::nullopt;
        default:
            break;
    }
    const auto& verbs = deviceOperationVerbs();
    const auto at = std::find(verbs.begin(), verbs.end(), verb);
    return deviceOperationCommand(static_cast<int>(at - verbs.begin()));
}

}  // namespace vondrel
