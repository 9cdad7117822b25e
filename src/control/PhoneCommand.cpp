#include "control/PhoneCommand.h"

#include <mutex>

#include "control/BrightnessLevel.h"
#include "control/PhoneText.h"
#include "control/ReplyText.h"
#include "control/TextBetween.h"
#include "control/UploadBody.h"

namespace vondrel {

namespace {

constexpr const char* kRebootCell = "ok";

std::shared_ptr<const Bytes> shared(Bytes bytes) {
    return std::make_shared<const Bytes>(std::move(bytes));
}

}  // namespace

PhoneCommand stopScriptCommand() {
    return {DeviceRequest::stopScript, kCommandPool, nullptr, 0};
}

PhoneCommand runScriptCommand(Bytes script) {
    return runScriptCommand(shared(std::move(script)));
}

PhoneCommand runScriptCommand(std::shared_ptr<const Bytes> script) {
    return {DeviceRequest::runScript, kCommandPool, std::move(script), 0};
}

PhoneCommand uploadCommand(const std::string& path, const Bytes& content) {
    return {DeviceRequest::uploadScript, kCommandPool, shared(uploadBodyBytes(path, content)), 0};
}

const std::vector<DeviceRequest>& deviceOperationItems() {
    using D = DeviceRequest;
    // The position here is the combo index, so reordering entries changes which request an index
    // sends.
    static const std::vector<DeviceRequest> items = {
        D::rebootNorvik, D::rebootVondrel, D::respring,       D::lockScreen,
        D::unlockScreen, D::setBrightness, D::setPreferences,
    };
    return items;
}

std::optional<PhoneCommand> deviceOperationCommand(int comboIndex) {
    const auto& items = deviceOperationItems();
    // With seven items, 0 to 6 are accepted; -1 and 7 give nothing.
    if (comboIndex < 0 || static_cast<std::size_t>(comboIndex) >= items.size()) {
        return std::nullopt;
    }
    const DeviceRequest request = items[static_cast<std::size_t>(comboIndex)];
    const std::int32_t pool =
        request == DeviceRequest::setBrightness ? kCommandPool : kOperationPool;
    return PhoneCommand{request, pool, nullptr, 0};
}

bool isReboot(DeviceRequest request) {
    return request == DeviceRequest::rebootNorvik || request == DeviceRequest::rebootVondrel;
}

bool rebootReached(net::RequestFailure failure) {
    using F = net::RequestFailure;
    // Lists the failures that rule delivery out, so a failure kind added later counts as reached
    // until it is named here.
    return failure != F::refused && failure != F::unreachable && failure != F::badAddress &&
           failure != F::stopped;
}

DeviceReply sendPhoneCommand(const PhoneCommand& command, const std::string& address,
                             CommandContext& context, std::shared_ptr<StopToken> stop) {
    if (command.request != DeviceRequest::setBrightness) {
        return sendDeviceRequestShared(address, command.request, command.body, command.overallMs,
                                       std::move(stop));
    }
    Bytes body;
    {
        // Read per task: moving the slider during the batch changes the level of later phones.
        std::lock_guard guard(context.list.lock());
        body = toBytes(brightnessBody(brightnessLevel(context.panel.sliderPosition())));
    }
    return sendDeviceRequestShared(address, command.request,
                                   std::make_shared<const Bytes>(std::move(body)),
                                   command.overallMs, std::move(stop));
}

RowOutcome rebootRowOutcome(const DeviceReply& reply) {
    return rebootReached(reply.failure) ? RowOutcome::answered : rowOutcomeOfFailure(reply.failure);
}

RowResult phoneCommandResult(const PhoneCommand& command, const DeviceReply& reply) {
    if (isReboot(command.request)) {
        const RowOutcome outcome = rebootRowOutcome(reply);
        // The text follows from the outcome, so the two cannot disagree; a reboot that timed out
        // still shows ok.
        return RowResult{outcome == RowOutcome::answered ? kRebootCell : "", outcome};
    }
    return RowResult{phoneCellText(replyMessage(replyText(reply.body))), messageRowOutcome(reply)};
}

}  // namespace vondrel
