#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "control/DeviceProtocol.h"
#include "control/PhoneCommand.h"
#include "net/Bytes.h"

namespace vondrel {

// What a command does to the phones it is sent to, named as a value: the core and the CLI
// dispatch on the verb, never on a control's position. The window maps 组合框_其他操作's items
// to the seven device-operation verbs through deviceOperationVerb.
enum class CommandVerb {
    stop,
    run,
    upload,
    rebootAgent,  // through the agent on port 58081
    reboot,       // through the automation service
    respring,
    lockScreen,
    unlockScreen,
    setBrightness,
    setPreferences,
    snapshot,  // the PNG screenshot, saved by the caller
};

// The CLI's word for each verb: "stop", "run", "upload", "reboot-agent", "reboot", "respring",
// "lock", "unlock", "brightness", "prefs", "snapshot".
std::string_view verbWord(CommandVerb verb);
std::optional<CommandVerb> verbFromWord(std::string_view word);

// The request form the verb sends.
DeviceRequest verbRequest(CommandVerb verb);

// The device operations in the order the window's combo box lists them.
const std::vector<CommandVerb>& deviceOperationVerbs();
// The verb of the combo item at `comboIndex`; nothing for any other index, so that a wrong
// index never becomes some other command.
std::optional<CommandVerb> deviceOperationVerb(int comboIndex);

// The command every phone of a batch is sent for `verb`: `script` is the run's script or the
// upload's file content (an upload also needs the file's `path` for its name). Nothing for
// snapshot, which is no batch command but a fetch.
std::optional<PhoneCommand> verbCommand(CommandVerb verb,
                                        const std::shared_ptr<const Bytes>& script = nullptr,
                                        const std::string& path = "");

}  // namespace vondrel
