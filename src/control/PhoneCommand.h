#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "control/CommandContext.h"
#include "control/DeviceProtocol.h"
#include "control/RowOutcome.h"
#include "net/Bytes.h"

namespace vondrel {

// Pool bounds of the batch commands: the device operations of 操作设备 other than brightness
// run 20 at a time, every other command 10.
inline constexpr std::int32_t kCommandPool = 10;
inline constexpr std::int32_t kOperationPool = 20;

// What every phone of one batch is sent: one request form, with one immutable body that all
// the batch's tasks share (none for forms whose body is fixed or absent). Brightness builds
// its body per phone instead, from the slider as it stands when the task runs.
struct PhoneCommand {
    DeviceRequest request = DeviceRequest::stopScript;
    std::int32_t pool = kCommandPool;
    std::shared_ptr<const Bytes> body;
    std::int32_t overallMs = 0;  // above 0: each request's whole deadline, not the form's
};

PhoneCommand stopScriptCommand();
PhoneCommand runScriptCommand(Bytes script);
PhoneCommand runScriptCommand(std::shared_ptr<const Bytes> script);  // null sends it empty
PhoneCommand uploadCommand(const std::string& path, const Bytes& content);

// The items of 组合框_其他操作 in their order; each item's text is its form's `choice`.
const std::vector<DeviceRequest>& deviceOperationItems();
// The command of the combo item at `comboIndex`; nothing for an index outside the table.
std::optional<PhoneCommand> deviceOperationCommand(int comboIndex);

bool isReboot(DeviceRequest request);

// Whether a reboot reached the phone. A rebooting phone drops its connection, so a time-out
// or a reset counts as reached, as does any reply; only a refusal, no route or an address
// that is not one means the phone never got the request.
bool rebootReached(net::RequestFailure failure);

// How a reboot ended: answered when it reached the phone, else why not (none for a stop).
RowOutcome rebootRowOutcome(const DeviceReply& reply);

// Sends `command` to one phone. Brightness reads the slider under the list's lock. `stop`
// (or the process-wide stop) ends the request early, as stopped.
DeviceReply sendPhoneCommand(const PhoneCommand& command, const std::string& address,
                             CommandContext& context, std::shared_ptr<StopToken> stop = nullptr);

// What one phone's reply leaves in its row. The text: for a reboot "ok" when it reached the
// phone and "" when not, for every other command the reply's message, bounded and readable as
// UTF-8. The outcome: a reboot that reached the phone is answered, whatever came back.
RowResult phoneCommandResult(const PhoneCommand& command, const DeviceReply& reply);

}  // namespace vondrel
