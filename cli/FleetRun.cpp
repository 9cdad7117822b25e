#include "FleetRun.h"

#include <chrono>
#include <functional>
#include <optional>

#include "ConsolePanel.h"
#include "control/BatchDriver.h"
#include "control/DeviceProtocol.h"
#include "control/PhoneCommand.h"
#include "control/ReplyText.h"
#include "control/ScreenshotCapture.h"
#include "control/TextBetween.h"
#include "control/Utf8Path.h"
#include "discovery/ScanFanOut.h"
#include "discovery/ScanHost.h"
#include "json/JsonDocument.h"
#include "net/Ipv4Address.h"
#include "threading/CriticalLock.h"
#include "threading/StopToken.h"

namespace vondrel {

namespace {

constexpr const char* kRunning = "正在运行脚本";
constexpr const char* kFoundPrefix = "扫描到：";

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

PhoneResult resultOf(const std::string& address, Outcome outcome, const DeviceReply& reply,
                     SteadyClock::time_point start, DeviceRequest request) {
    PhoneResult result;
    result.address = address;
    result.outcome = outcome;
    result.elapsedMs = millisecondsSince(start);
    result.httpStatus = reply.httpStatus;
    result.reason = outcomeReason(outcome, reply, result.elapsedMs, requestForm(request).replyCap);
    return result;
}

PhoneResult bareResult(const std::string& address, Outcome outcome, std::string reason) {
    PhoneResult result;
    result.address = address;
    result.outcome = outcome;
    result.reason = std::move(reason);
    return result;
}

std::string messageOf(const Bytes& reply) {
    return replyDisplayText(replyMessage(replyText(reply)));
}

// A task that sends the command and reports its message, or for a reboot whether it reached
// the phone, as the window's cells do.
PhoneTask commandTask(PhoneCommand command, CommandContext& context) {
    return [command, &context](const std::string& address) {
        const auto start = SteadyClock::now();
        const DeviceReply reply = sendPhoneCommand(command, address, context);
        const bool reboot = isReboot(command.request);
        const std::optional<Outcome> outcome =
            reboot ? rebootOutcome(reply) : messageOutcome(reply);
        std::optional<PhoneResult> result;
        if (!outcome || endedByStop(reply))
            return result;
        result = resultOf(address, *outcome, reply, start, command.request);
        result->message = reboot ? phoneCommandResult(command, reply).text : messageOf(reply.body);
        return result;
    };
}

// The device's own name, from its device information; "" when it does not tell.
std::string askDeviceName(const std::string& address, std::int32_t overallMs) {
    const DeviceReply info =
        sendDeviceRequestDetailed(address, DeviceRequest::deviceInfo, {}, nullptr, overallMs);
    if (info.failure != net::RequestFailure::none)
        return "";
    JsonDocument document;
    document.parse(replyDisplayText(replyText(info.body)));
    return document.getText("data.devname");
}

// Writes an ok screenshot under the window's name for it; a write that fails is not ok.
void saveSnapshot(PhoneResult& result, const std::filesystem::path& dir, const std::string& name,
                  const Bytes& png) {
    // Named as the window names a double-clicked view's file.
    const std::filesystem::path path = saveScreenshotFile(dir, name, png);
    if (!path.empty()) {
        result.message = pathToUtf8(path);
        return;
    }
    result.outcome = Outcome::empty;
    result.message = "cannot write " + pathToUtf8(dir);
    result.reason = "cannot write the file";
}

// Each of its requests has `overallMs` as its whole deadline when that is above 0.
PhoneTask snapshotTask(std::filesystem::path dir, std::map<std::string, std::string> names,
                       std::int32_t overallMs) {
    return [dir = std::move(dir), names = std::move(names), overallMs](const std::string& address) {
        const auto start = SteadyClock::now();
        std::optional<PhoneResult> result;
        std::string name;
        if (const auto known = names.find(address); known != names.end())
            name = known->second;
        else
            name = askDeviceName(address, overallMs);
        const DeviceReply reply =
            sendDeviceRequestDetailed(address, DeviceRequest::screenshot, {}, nullptr, overallMs);
        const std::optional<Outcome> outcome = snapshotOutcome(reply);
        if (!outcome || endedByStop(reply))
            return result;
        result = resultOf(address, *outcome, reply, start, DeviceRequest::screenshot);
        if (*outcome == Outcome::empty && reply.failure == net::RequestFailure::none)
            result->reason = "reply is not a PNG image";
        if (*outcome == Outcome::ok)
            saveSnapshot(*result, dir, name, reply.body);
        result->elapsedMs = millisecondsSince(start);
        return result;
    };
}

// The request one command sends every phone, with the run's own deadline per request.
PhoneCommand phoneCommandOf(const CliCommand& options) {
    PhoneCommand command;
    switch (options.kind) {
        case CliCommand::Kind::run:
            command = runScriptCommand(options.script);
            break;
        case CliCommand::Kind::upload:
            command = uploadCommand(options.file, options.script ? *options.script : Bytes{});
            break;
        case CliCommand::Kind::operation:
            command = deviceOperationCommand(options.operationIndex).value_or(stopScriptCommand());
            break;
        default:
            command = stopScriptCommand();
            break;
    }
    command.overallMs = options.timeoutMs;
    return command;
}

struct CommandPlan {
    std::int32_t pool = kCommandPool;
    PhoneTask task;
};

CommandPlan planOf(const CliCommand& options, CommandContext& context,
                   const std::map<std::string, std::string>& names) {
    if (options.kind == CliCommand::Kind::snapshot)
        return {kCommandPool, snapshotTask(pathFromUtf8(options.file), names, options.timeoutMs)};
    PhoneCommand command = phoneCommandOf(options);
    const std::int32_t pool = command.pool;
    return {pool, commandTask(std::move(command), context)};
}

}  // namespace

void FleetRun::done(PhoneResult result) {
    std::lock_guard guard(doneMutex_);
    done_.insert(result.address);
    if (report_)
        report_(result);
}

void FleetRun::probe(const std::string& prefix, std::int32_t host,
                     std::vector<PhoneResult>& found) {
    const std::string probed = prefix + std::to_string(host);
    const auto start = SteadyClock::now();
    const DeviceReply reply = sendDeviceRequestDetailed(probed, DeviceRequest::deviceInfo, {},
                                                        nullptr, options_.timeoutMs);
    if (endedByStop(reply))
        return;  // not probed: the summary counts it
    ++probed_;
    // A list of its own reads the reply exactly as the window's scan lists it.
    CriticalLock lock;
    DeviceList one(lock);
    ConsolePanel quiet(1, false);
    if (!listDeviceFromReply(one, quiet, replyText(reply.body)))
        return;
    PhoneResult result =
        resultOf(one.cellText(0, kColumnIp), Outcome::ok, reply, start, DeviceRequest::deviceInfo);
    result.message = messageOf(reply.body);
    result.name = one.cellText(0, kColumnName);
    result.running = one.cellText(0, kColumnState) == kRunning;
    if (result.address.empty()) {
        // Nothing it said can be read as device information: its own line, under the probe.
        result = bareResult(probed, Outcome::empty, "reply is not device information");
        result.elapsedMs = millisecondsSince(start);
        result.httpStatus = reply.httpStatus;
    }
    std::lock_guard guard(doneMutex_);
    if (!done_.insert(result.address).second)
        return;  // another host already reported this address
    found.push_back(result);
    context_.panel.setStatusText(kFoundPrefix + std::to_string(found.size()));
    if (report_)
        report_(result);
}

std::vector<PhoneResult> FleetRun::scan(const std::vector<std::vector<std::string>>& subnets) {
    std::vector<std::string> prefixes;
    for (const auto& octets : subnets)
        prefixes.push_back(octets.at(0) + "." + octets.at(1) + "." + octets.at(2) + ".");
    std::vector<PhoneResult> found;
    probed_ = 0;
    ScanPace pace;
    pace.maxPending = options_.parallel.value_or(kScanHostCount);
    pace.postPauseMs = options_.paceMs;
    runScanFanOut(
        context_.tools, prefixes,
        [&](const std::string& prefix, std::int32_t host) { probe(prefix, host, found); }, pace);
    notProbed_ = prefixes.size() * kScanHostCount - probed_;
    return found;
}

void FleetRun::reportStopped(const std::vector<std::string>& targets) {
    for (const std::string& address : targets) {
        SteadyClock::time_point start = made_;
        {
            std::lock_guard guard(doneMutex_);
            if (done_.count(address) != 0)
                continue;
            if (const auto began = started_.find(address); began != started_.end())
                start = began->second;
        }
        PhoneResult result =
            bareResult(address, Outcome::stopped, outcomeReason(Outcome::stopped, {}, 0, 0));
        result.elapsedMs = millisecondsSince(start);
        done(std::move(result));
    }
}

void FleetRun::command(const std::vector<std::string>& targets,
                       const std::vector<PhoneResult>& names) {
    if (options_.dryRun) {
        for (const std::string& address : targets)
            done(bareResult(address, Outcome::planned, ""));
        return;
    }
    std::map<std::string, std::string> knownNames;
    for (const PhoneResult& phone : names) {
        // A phone may report its address padded; its target is the canonical form.
        if (const auto address = net::parseReportedIpv4(phone.address))
            knownNames.emplace(address->text(), phone.name);
    }
    const CommandPlan plan = planOf(options_, context_, knownNames);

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
    BatchSpec spec;
    spec.maxPending = options_.parallel.value_or(plan.pool);
    spec.postPauseMs = options_.paceMs;
    spec.run = [&](const std::string& address) {
        {
            std::lock_guard guard(doneMutex_);
            started_.emplace(address, SteadyClock::now());
        }
        std::optional<PhoneResult> result = plan.task(address);
        if (!result)
            return RowResult{};
        RowResult cell{result->message};
        done(std::move(*result));
        return cell;
    };
    runBatch(context_, spec);
    reportStopped(targets);
}

}  // namespace vondrel
