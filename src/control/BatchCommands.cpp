#include "control/BatchCommands.h"

#include <mutex>
#include <optional>

#include "control/BatchDriver.h"
#include "control/BrightnessLevel.h"
#include "control/DeviceProtocol.h"
#include "control/PhoneText.h"
#include "control/ReplyText.h"
#include "control/RowOutcome.h"
#include "control/ScriptFile.h"
#include "control/TextBetween.h"
#include "control/UploadBody.h"

namespace vondrel {

namespace {

constexpr std::int32_t kCommandPool = 10;
constexpr std::int32_t kOperationPool = 20;
constexpr int kBrightnessIndex = 5;
constexpr const char* kChooseFileFirst = "请先选择脚本文件";
constexpr const char* kInformationCaption = "信息：";

// Starts `driver` detached, as every button handler does.
template <typename Driver>
void launchDriver(CommandContext& context, Driver driver) {
    CommandContext copy = context;
    const auto handle = context.launcher.start(
        [copy, driver = std::move(driver)](std::int32_t) mutable { driver(copy); });
    context.launcher.close(handle);
}

// What a message reply leaves in its row: the service's message, bounded, readable as UTF-8.
RowResult messageResult(const DeviceReply& reply) {
    return RowResult{phoneCellText(replyMessage(replyText(reply.body))), messageRowOutcome(reply)};
}

// A batch whose every task sends the same request and shows the reply's message.
BatchSpec messageBatch(std::int32_t pool, DeviceRequest request, std::optional<Bytes> body = {}) {
    return BatchSpec{pool, [request, body = std::move(body)](const std::string& address) {
                         return messageResult(sendDeviceRequestDetailed(address, request, body));
                     }};
}

// 操作设备's operation codes 1 to 6 as the combo box's indices give them; 5 is brightness.
std::optional<DeviceRequest> operationOfIndex(int comboIndex) {
    switch (comboIndex) {
        case 0:
            return DeviceRequest::rebootNorvik;
        case 1:
            return DeviceRequest::rebootVondrel;
        case 2:
            return DeviceRequest::respring;
        case 3:
            return DeviceRequest::lockScreen;
        case 4:
            return DeviceRequest::unlockScreen;
        case 6:
            return DeviceRequest::setPreferences;
        default:
            return std::nullopt;
    }
}

}  // namespace

void startStopScripts(CommandContext& context) {
    launchDriver(context, [](CommandContext& ctx) {
        runBatch(ctx, messageBatch(kCommandPool, DeviceRequest::stopScript));
    });
}

void startRunScripts(CommandContext& context, const std::string& scriptPath) {
    launchDriver(context, [scriptPath](CommandContext& ctx) {
        if (scriptPath.empty()) {
            ctx.panel.showInformation(kChooseFileFirst, kInformationCaption);
            return;
        }
        runBatch(ctx,
                 messageBatch(kCommandPool, DeviceRequest::runScript, readScriptFile(scriptPath)));
    });
}

void startDeviceOperation(CommandContext& context, int comboIndex) {
    if (comboIndex == kBrightnessIndex) {
        launchDriver(context, [](CommandContext& ctx) {
            runBatch(ctx, BatchSpec{kCommandPool, [&ctx](const std::string& address) {
                                        Bytes body;
                                        {
                                            // Read per task: moving the slider during the
                                            // batch changes the level of later phones.
                                            std::lock_guard guard(ctx.list.lock());
                                            body = toBytes(brightnessBody(
                                                brightnessLevel(ctx.panel.sliderPosition())));
                                        }
                                        return messageResult(sendDeviceRequestDetailed(
                                            address, DeviceRequest::setBrightness, body));
                                    }});
        });
        return;
    }
    const std::optional<DeviceRequest> operation = operationOfIndex(comboIndex);
    if (!operation) {
        return;
    }
    launchDriver(context, [request = *operation](CommandContext& ctx) {
        const bool reboot =
            request == DeviceRequest::rebootNorvik || request == DeviceRequest::rebootVondrel;
        if (!reboot) {
            runBatch(ctx, messageBatch(kOperationPool, request));
            return;
        }
        runBatch(ctx, BatchSpec{kOperationPool, [request](const std::string& address) {
                                    // A reboot cuts its own answer short: only a phone never
                                    // reached is marked failed.
                                    const DeviceReply reply =
                                        sendDeviceRequestDetailed(address, request);
                                    const RowOutcome failed = rowOutcomeOfFailure(reply.failure);
                                    const bool reached = failed == RowOutcome::none ||
                                                         failed == RowOutcome::timedOut ||
                                                         failed == RowOutcome::tooLarge;
                                    return RowResult{"ok", reached ? RowOutcome::answered : failed};
                                }});
    });
}

void startUpload(CommandContext& context, const std::string& filePath) {
    launchDriver(context, [filePath](CommandContext& ctx) {
        if (filePath.empty()) {
            ctx.panel.showInformation(kChooseFileFirst, kInformationCaption);
            return;
        }
        // Built once per press, shared by every task of the batch.
        const std::string body = uploadBody(filePath, readScriptFile(filePath));
        runBatch(ctx, messageBatch(kCommandPool, DeviceRequest::uploadScript, toBytes(body)));
    });
}

}  // namespace vondrel
