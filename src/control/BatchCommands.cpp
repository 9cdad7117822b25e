#include "control/BatchCommands.h"

#include <memory>
#include <mutex>

#include "control/BatchDriver.h"
#include "control/BatchRequests.h"
#include "control/ScriptFile.h"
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

// The result of a message request sent to `address`.
std::string messageOf(const std::string& address, const CommandRequest& request) {
    return commandResultText(sendCommand(address, request));
}

}  // namespace

void startStopScripts(CommandContext& context) {
    launchDriver(context, [](CommandContext& ctx) {
        const CommandRequest request = stopScriptRequest();
        runBatch(ctx, BatchSpec{kCommandPool, [&request](const std::string& address) {
                                    return messageOf(address, request);
                                }});
    });
}

void startRunScripts(CommandContext& context, const std::string& scriptPath) {
    launchDriver(context, [scriptPath](CommandContext& ctx) {
        if (scriptPath.empty()) {
            ctx.panel.showInformation(kChooseFileFirst, kInformationCaption);
            return;
        }
        const CommandRequest request = runScriptRequest(readScriptFile(scriptPath));
        runBatch(ctx, BatchSpec{kCommandPool, [&request](const std::string& address) {
                                    return messageOf(address, request);
                                }});
    });
}

void startDeviceOperation(CommandContext& context, int comboIndex) {
    if (comboIndex == kBrightnessIndex) {
        launchDriver(context, [](CommandContext& ctx) {
            runBatch(ctx, BatchSpec{kCommandPool, [&ctx](const std::string& address) {
                                        std::optional<CommandRequest> request;
                                        {
                                            // Read per task: moving the slider during the
                                            // batch changes the level of later phones.
                                            std::lock_guard guard(ctx.list.lock());
                                            request = brightnessRequest(ctx.panel.sliderPosition());
                                        }
                                        return messageOf(address, *request);
                                    }});
        });
        return;
    }
    // Combo indices 0-4 are codes 1-5, index 6 is code 6; anything else does nothing.
    std::int32_t code = 0;
    if (comboIndex >= 0 && comboIndex <= 4) {
        code = comboIndex + 1;
    } else if (comboIndex == 6) {
        code = 6;
    } else {
        return;
    }
    launchDriver(context, [code](CommandContext& ctx) {
        const CommandRequest request = *deviceOperationRequest(code);
        const bool reboot = code == 1 || code == 2;
        runBatch(ctx, BatchSpec{kOperationPool, [&request, reboot](const std::string& address) {
                                    const Bytes reply = sendCommand(address, request);
                                    // A reboot cuts its own answer short; it reports ok always.
                                    return reboot ? std::string("ok") : commandResultText(reply);
                                }});
    });
}

void startUpload(CommandContext& context, const std::string& filePath) {
    launchDriver(context, [filePath](CommandContext& ctx) {
        if (filePath.empty()) {
            ctx.panel.showInformation(kChooseFileFirst, kInformationCaption);
            return;
        }
        const CommandRequest request =
            uploadRequest(uploadBody(filePath, readScriptFile(filePath)));
        runBatch(ctx, BatchSpec{kCommandPool, [&request](const std::string& address) {
                                    return messageOf(address, request);
                                }});
    });
}

}  // namespace vondrel
