#include "FleetRun.h"

#include <chrono>
#include <functional>
#include <optional>

#include "control/BatchDriver.h"
#include "control/BrightnessLevel.h"
#include "control/DeviceInfoReply.h"
#include "control/DeviceProtocol.h"
#include "control/PhoneCommand.h"
#include "control/ReplyText.h"
#include "control/ScreenshotCapture.h"
#include "control/TextBetween.h"
#include "control/Utf8Path.h"
#include "discovery/ScanFanOut.h"
#include "fleet/CommandVerb.h"
#include "net/Ipv4Address.h"
#include "threading/StopToken.h"

namespace vondrel {

namespace {

// The status line the window's label shows as the scan goes.
constexpr const char* kFoundPrefix = "扫描到：";

using SteadyClock = std::chrono::steady_clock;
using PhoneTask = std::function<std::optional<PhoneResult>(const std::string& address)>;

// The steady clock does not jump when the system time is set. Fractions are cut off: 1.9 ms counts
// as 1.
std::int64_t millisecondsSince(SteadyClock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - start)
        .count();
}

// A request that failed while the stop was raised was cut short by it, whatever the reason
// it reports.
bool endedByStop(const DeviceReply& reply) {
    // A reply without a failure keeps its own outcome, even if the stop has been raised by now.
    return reply.failure == net::RequestFailure::stopped ||
           (reply.failure != net::RequestFailure::none && StopToken::global().requested());
}

// The elapsed time is measured once, so the reason is worked out from the same number the result
// carries.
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
PhoneTask commandTask(PhoneCommand command) {
    return [command](const std::string& address) {
        const auto start = SteadyClock::now();
        // Every body is made before the first phone (brightness too: the level is the run's).
        const DeviceReply reply =
            sendDeviceRequestShared(address, command.request, command.body, command.overallMs);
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
    const std::optional<DeviceInfo> read = readDeviceInfo(replyText(info.body));
    return read ? read->name : "";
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
    // The screenshot itself was judged ok, so the outcome has to be taken back here, and the
    // message names the folder in place of a file.
    result.outcome = Outcome::empty;
    result.message = "cannot write " + pathToUtf8(dir);
    result.reason = "cannot write the file";
}

// Each of its requests has `overallMs` as its whole deadline when that is above 0.
PhoneTask snapshotTask(std::filesystem::path dir, std::map<std::string, std::string> names,
                       std::int32_t overallMs) {
    // A phone whose name is not known gets two requests, each with its own deadline: with
    // overallMs at 2000 they may take up to 4000 ms together.
    return [dir = std::move(dir), names = std::move(names), overallMs](const std::string& address) {
        const auto start = SteadyClock::now();
        std::optional<PhoneResult> result;
        std::string name;
        // A name in the map is used even when it is empty; only an address missing from it costs
        // the extra request.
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
        // The request itself went through, so the general reason gives way to one about the
        // content.
        if (*outcome == Outcome::empty && reply.failure == net::RequestFailure::none)
            result->reason = "reply is not a PNG image";
        if (*outcome == Outcome::ok)
            saveSnapshot(*result, dir, name, reply.body);
        // Measured again so that the time includes writing the file.
        result->elapsedMs = millisecondsSince(start);
        return result;
    };
}

// The request one command sends every phone, with the run's own deadline per request. Every
// verb but snapshot has one.
PhoneCommand phoneCommandOf(const CliCommand& options) {
    PhoneCommand command = verbCommand(options.verb, options.script, options.file).value();
    if (options.verb == CommandVerb::setBrightness) {
        command.body = std::make_shared<const Bytes>(
            toBytes(brightnessBody(brightnessLevel(options.brightnessPosition))));
    }
    command.overallMs = options.timeoutMs;
    return command;
}

struct CommandPlan {
    std::int32_t pool = kCommandPool;
    PhoneTask task;
};

CommandPlan planOf(const CliCommand& options, const std::map<std::string, std::string>& names) {
    if (options.verb == CommandVerb::snapshot)
        return {kCommandPool, snapshotTask(pathFromUtf8(options.file), names, options.timeoutMs)};
    PhoneCommand command = phoneCommandOf(options);
    const std::int32_t pool = command.pool;
    return {pool, commandTask(std::move(command))};
}

}  // namespace

// The callback runs with the mutex held: a slow one holds up the other workers, and it must not
// lead back to code that takes doneMutex_. Repeated addresses are not filtered here, unlike in
// probe.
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
    const std::optional<DeviceInfo> info = readDeviceInfo(replyText(reply.body));
    if (!info)
        return;  // no answer, or not the service: no phone there
    PhoneResult result =
        resultOf(info->address, Outcome::ok, reply, start, DeviceRequest::deviceInfo);
    result.message = messageOf(reply.body);
    result.name = info->name;
    result.running = info->scriptRunning;
    if (result.address.empty()) {
        // Nothing it said can be read as device information: its own line, under the probe.
        result = bareResult(probed, Outcome::empty, "reply is not device information");
        result.elapsedMs = millisecondsSince(start);
        result.httpStatus = reply.httpStatus;
    } else {
        ProbeResult answer;
        answer.address = info->address;
        answer.outcome = ProbeOutcome::answered;
        answer.name = info->name;
        answer.scriptRunning = info->scriptRunning;
        context_.fleet.applyProbe(answer);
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
    const CommandPlan plan = planOf(options_, knownNames);
    BatchSpec spec;
    spec.maxPending = options_.parallel.value_or(plan.pool);
    spec.postPauseMs = options_.paceMs;
    spec.run = [&](const std::string& address) {
        {
            std::lock_guard guard(doneMutex_);
            started_.emplace(address, SteadyClock::now());
        }
        std::optional<PhoneResult> result = plan.task(address);
        if (result)
            done(std::move(*result));
        return RowResult{};
    };
    runAddressBatch(context_.tools, targets, spec);
    reportStopped(targets);
}

std::size_t FleetRun::reportMissing(const std::vector<std::string>& present) {
    std::set<std::string> here(present.begin(), present.end());
    std::size_t missing = 0;
    for (const PhoneRecord& record : context_.fleet.records()) {
        if (!record.expected || record.lastSeen || here.count(record.address) != 0)
            continue;
        done(bareResult(record.address, Outcome::missing,
                        outcomeReason(Outcome::missing, {}, 0, 0)));
        ++missing;
    }
    return missing;
}

}  // namespace vondrel
