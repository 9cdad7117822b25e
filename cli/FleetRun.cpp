#include "FleetRun.h"

#include <chrono>
#include <functional>
#include <map>
#include <mutex>

#include "control/BatchDriver.h"
#include "control/BrightnessLevel.h"
#include "control/DeviceProtocol.h"
#include "control/ReplyText.h"
#include "control/ScreenshotCapture.h"
#include "control/ScriptFile.h"
#include "control/TextBetween.h"
#include "control/UploadBody.h"
#include "control/Utf8Path.h"
#include "discovery/ScanHost.h"
#include "json/JsonDocument.h"
#include "threading/BoundedFanOut.h"
#include "threading/StopToken.h"
#include "threading/ThreadPool.h"

namespace vondrel {

namespace {

// The window's pool bounds and drain pauses.
constexpr std::int32_t kScanHosts = 255;
constexpr std::int32_t kScanDrainMs = 10;
constexpr std::int32_t kCommandPool = 10;
constexpr std::int32_t kOperationPool = 20;
constexpr const char* kRunning = "正在运行脚本";
constexpr const char* kRebootCell = "ok";

using SteadyClock = std::chrono::steady_clock;
using PhoneTask = std::function<std::optional<PhoneResult>(const std::string& address)>;

std::int64_t millisecondsSince(SteadyClock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - start)
        .count();
}

// A request that failed while the stop was raised was cut short by it, whatever the reason
// it reports.
bool endedByStop(const DeviceReply& reply) {
    return reply.failure == net::RequestFailure::stopped ||
           (reply.failure != net::RequestFailure::none && StopToken::global().requested());
}

PhoneResult phoneResult(const std::string& address, Outcome outcome, std::string message,
                        std::int64_t elapsedMs) {
    PhoneResult result;
    result.address = address;
    result.outcome = outcome;
    result.message = std::move(message);
    result.elapsedMs = elapsedMs;
    return result;
}

std::string messageOf(const Bytes& reply) {
    return replyDisplayText(replyMessage(replyText(reply)));
}

// A task that sends one form and reports its message, as the window's message batches do.
PhoneTask messageTask(DeviceRequest request, std::optional<Bytes> body = std::nullopt) {
    return [request, body = std::move(body)](const std::string& address) {
        const auto start = SteadyClock::now();
        const DeviceReply reply = sendDeviceRequestDetailed(address, request, body);
        std::optional<PhoneResult> result;
        const std::optional<Outcome> outcome = messageOutcome(reply);
        if (!outcome || endedByStop(reply))
            return result;
        result = phoneResult(address, *outcome, messageOf(reply.body), millisecondsSince(start));
        return result;
    };
}

PhoneTask rebootTask(DeviceRequest request) {
    return [request](const std::string& address) {
        const auto start = SteadyClock::now();
        const DeviceReply reply = sendDeviceRequestDetailed(address, request);
        std::optional<PhoneResult> result;
        const std::optional<Outcome> outcome = rebootOutcome(reply);
        if (!outcome || endedByStop(reply))
            return result;
        result = phoneResult(address, *outcome, *outcome == Outcome::ok ? kRebootCell : "",
                             millisecondsSince(start));
        return result;
    };
}

// The device's own name, from its device information; "" when it does not tell.
std::string askDeviceName(const std::string& address) {
    const DeviceReply info = sendDeviceRequestDetailed(address, DeviceRequest::deviceInfo);
    if (info.failure != net::RequestFailure::none)
        return "";
    JsonDocument document;
    document.parse(replyDisplayText(replyText(info.body)));
    return document.getText("data.devname");
}

PhoneTask snapshotTask(std::filesystem::path dir, std::map<std::string, std::string> names) {
    return [dir = std::move(dir), names = std::move(names)](const std::string& address) {
        const auto start = SteadyClock::now();
        std::optional<PhoneResult> result;
        std::string name;
        if (const auto known = names.find(address); known != names.end())
            name = known->second;
        else if (isDeviceAddress(address))  // the probe form would go to any host name
            name = askDeviceName(address);
        const DeviceReply reply = sendDeviceRequestDetailed(address, DeviceRequest::screenshot);
        const std::optional<Outcome> outcome = snapshotOutcome(reply);
        if (!outcome || endedByStop(reply))
            return result;
        result = phoneResult(address, *outcome, "", 0);
        if (*outcome == Outcome::ok) {
            // Named as the window names a double-clicked view's file.
            const std::filesystem::path path = saveScreenshotFile(dir, name, reply.body);
            if (!path.empty()) {
                result->message = pathToUtf8(path);
            } else {
                result->outcome = Outcome::empty;
                result->message = "cannot write " + pathToUtf8(dir);
            }
        }
        result->elapsedMs = millisecondsSince(start);
        return result;
    };
}

struct CommandPlan {
    std::int32_t pool = kCommandPool;
    PhoneTask task;
};

CommandPlan planOf(const CliCommand& command, const std::map<std::string, std::string>& names) {
    switch (command.kind) {
        case CliCommand::Kind::stop:
            return {kCommandPool, messageTask(DeviceRequest::stopScript)};
        case CliCommand::Kind::run:
            return {kCommandPool,
                    messageTask(DeviceRequest::runScript, readScriptFile(command.file))};
        case CliCommand::Kind::upload:
            return {kCommandPool,
                    messageTask(DeviceRequest::uploadScript,
                                toBytes(uploadBody(command.file, readScriptFile(command.file))))};
        case CliCommand::Kind::snapshot:
            return {kCommandPool, snapshotTask(pathFromUtf8(command.file), names)};
        case CliCommand::Kind::scan:
        case CliCommand::Kind::operation:
            break;
    }
    switch (command.operationIndex) {
        case 0:
            return {kOperationPool, rebootTask(DeviceRequest::rebootNorvik)};
        case 1:
            return {kOperationPool, rebootTask(DeviceRequest::rebootVondrel)};
        case 2:
            return {kOperationPool, messageTask(DeviceRequest::respring)};
        case 3:
            return {kOperationPool, messageTask(DeviceRequest::lockScreen)};
        case 4:
            return {kOperationPool, messageTask(DeviceRequest::unlockScreen)};
        case 5:
            return {
                kCommandPool,
                messageTask(DeviceRequest::setBrightness,
                            toBytes(brightnessBody(brightnessLevel(command.brightnessPosition))))};
        default:
            return {kOperationPool, messageTask(DeviceRequest::setPreferences)};
    }
}

}  // namespace

void FleetRun::done(PhoneResult result, std::vector<PhoneResult>& results) {
    std::lock_guard guard(doneMutex_);
    if (report_)
        report_(result);
    results.push_back(std::move(result));
}

std::vector<PhoneResult> FleetRun::scan(const std::vector<std::string>& octets) {
    const std::string prefix = octets.at(0) + "." + octets.at(1) + "." + octets.at(2) + ".";
    DeviceList& list = context_.list;
    std::vector<PhoneResult> results;

    FanOut spec;
    spec.maxPending = kScanHosts;
    spec.targetCount = kScanHosts;
    spec.drainMs = kScanDrainMs;
    spec.task = [&](std::int32_t host, std::int32_t) {
        const std::string probed = prefix + std::to_string(host);
        const auto start = SteadyClock::now();
        const DeviceReply reply = sendDeviceRequestDetailed(probed, DeviceRequest::deviceInfo);
        const std::int64_t elapsed = millisecondsSince(start);
        PhoneResult result;
        {
            // Held (it is re-entrant) across the listing, so the appended row is this phone's.
            std::lock_guard guard(list.lock());
            const int row = list.rowCount();
            if (!listDeviceFromReply(list, context_.panel, replyText(reply.body)))
                return;
            result = phoneResult(list.cellText(row, kColumnIp), Outcome::ok, messageOf(reply.body),
                                 elapsed);
            result.name = list.cellText(row, kColumnName);
            result.running = list.cellText(row, kColumnState) == kRunning;
        }
        if (result.address.empty()) {
            // Nothing it said can be read as device information.
            result.address = probed;
            result.outcome = Outcome::empty;
            result.running = false;
        }
        done(std::move(result), results);
    };
    // Declared after everything its tasks use, so its threads are gone before those are.
    ThreadPool pool;
    runBoundedFanOut(pool, context_.tools, spec);
    return results;
}

std::vector<PhoneResult> FleetRun::command(const CliCommand& command,
                                           const std::vector<std::string>& targets,
                                           const std::vector<PhoneResult>& names) {
    std::map<std::string, std::string> knownNames;
    for (const PhoneResult& phone : names)
        knownNames.emplace(phone.address, phone.name);
    const CommandPlan plan = planOf(command, knownNames);

    DeviceList& list = context_.list;
    {
        std::lock_guard guard(list.lock());
        list.deleteAll();
        for (const std::string& address : targets) {
            const int row = list.appendRow();
            list.setCellText(row, kColumnIp, address);
            list.setTickState(row, 1);
        }
    }
    std::vector<PhoneResult> results;
    BatchSpec spec;
    spec.maxPending = plan.pool;
    spec.run = [&](const std::string& address) {
        std::optional<PhoneResult> result = plan.task(address);
        if (!result)
            return RowResult{};
        RowResult cell{result->message};
        done(std::move(*result), results);
        return cell;
    };
    runBatch(context_, spec);
    return results;
}

}  // namespace vondrel
