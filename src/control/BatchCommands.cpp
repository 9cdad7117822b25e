#include "control/BatchCommands.h"

#include <optional>

#include "control/BatchBoard.h"
#include "control/BatchDriver.h"
#include "control/PhoneCommand.h"
#include "control/ScriptFile.h"

namespace vondrel {

namespace {

constexpr const char* kChooseFileFirst = "请先选择脚本文件";
constexpr const char* kInformationCaption = "信息：";
constexpr const char* kFileTooLarge = "脚本文件过大";
constexpr const char* kFileUnreadable = "无法读取脚本文件";

// Starts `driver` detached, as every button handler does.
template <typename Driver>
void launchDriver(CommandContext& context, Driver driver) {
    CommandContext copy = context;
    const auto handle = context.launcher.start(
        [copy, driver = std::move(driver)](std::int32_t) mutable { driver(copy); });
    context.launcher.close(handle);
}

// The batch that sends `command` to every ticked row and shows each phone's cell text.
void runCommandBatch(CommandContext& context, PhoneCommand command) {
    BatchSpec spec;
    spec.maxPending = command.pool;
    if (context.board != nullptr)
        spec.tracked = context.board->begin(command.request);
    std::shared_ptr<StopToken> cancel = spec.tracked ? spec.tracked->cancelToken() : nullptr;
    spec.run = [&context, command, cancel](const std::string& address) {
        return phoneCommandResult(command, sendPhoneCommand(command, address, context, cancel));
    };
    runBatch(context, spec);
}

// The chosen file's bytes, or nothing when it cannot be sent; tells the operator why not.
std::optional<Bytes> chosenScriptFile(CommandContext& context, const std::string& path) {
    if (path.empty()) {
        context.panel.showInformation(kChooseFileFirst, kInformationCaption);
        return std::nullopt;
    }
    ScriptFileRead read = readScriptFile(path);
    switch (read.problem) {
        case ScriptFileProblem::none:
            return std::move(read.bytes);
        case ScriptFileProblem::unreadable:
            // A file that could not be read is no empty script: sending it would stop every
            // phone's script and show each row as done.
            context.panel.showInformation(kFileUnreadable, kInformationCaption);
            break;
        case ScriptFileProblem::tooLarge:
            context.panel.showInformation(kFileTooLarge, kInformationCaption);
            break;
        case ScriptFileProblem::stopped:
            break;  // the window is closing
    }
    return std::nullopt;
}

}  // namespace

void startStopScripts(CommandContext& context) {
    launchDriver(context, [](CommandContext& ctx) { runCommandBatch(ctx, stopScriptCommand()); });
}

void startRunScripts(CommandContext& context, const std::string& scriptPath) {
    launchDriver(context, [scriptPath](CommandContext& ctx) {
        std::optional<Bytes> script = chosenScriptFile(ctx, scriptPath);
        if (!script) {
            return;
        }
        runCommandBatch(ctx, runScriptCommand(std::move(*script)));
    });
}

void startDeviceOperation(CommandContext& context, int comboIndex) {
    const std::optional<PhoneCommand> command = deviceOperationCommand(comboIndex);
    if (!command) {
        return;
    }
    launchDriver(context,
                 [command = *command](CommandContext& ctx) { runCommandBatch(ctx, command); });
}

void startUpload(CommandContext& context, const std::string& filePath) {
    launchDriver(context, [filePath](CommandContext& ctx) {
        const std::optional<Bytes> content = chosenScriptFile(ctx, filePath);
        if (!content) {
            return;
        }
        // Built once per press, shared by every task of the batch.
        runCommandBatch(ctx, uploadCommand(filePath, *content));
    });
}

}  // namespace vondrel
