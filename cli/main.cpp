// vondrel-cli: scans subnets or commands phones from a terminal or a script, through the same
// request forms, pools and fan-out as the window, reporting one outcome per target.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <istream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "CliCommand.h"
#include "ConsolePanel.h"
#include "FleetRun.h"
#include "HealthLine.h"
#include "RunReport.h"
#include "StopAwareInput.h"
#include "Watch.h"
#include "control/DeviceProtocol.h"
#include "control/ScriptFile.h"
#include "control/StopAwareFile.h"
#include "control/TargetList.h"
#include "control/Utf8Path.h"
#include "net/CurlExchange.h"
#include "net/LoopbackGuard.h"
#include "threading/CriticalLock.h"
#include "threading/HeapPolicy.h"
#include "threading/StopToken.h"
#include "threading/SystemTools.h"
#include "threading/ThreadLauncher.h"

namespace {

using namespace vondrel;
using SteadyClock = std::chrono::steady_clock;

constexpr int kDone = 0;
constexpr int kBadUsage = 1;
constexpr int kTooManyFailed = 2;
constexpr int kNoTarget = 3;
constexpr int kDeadlinePassed = 4;
// 128 + the signal, as shells report it: 130 after Ctrl-C, 143 after SIGTERM.
constexpr int kSignalled = 128;
// How often the wait for the run looks at the signal flag and the deadline.
constexpr auto kStopLook = std::chrono::milliseconds(StopAwareFile::kStopLookMs);

volatile std::sig_atomic_t interrupted = 0;  // the signal that asked the tool to stop

void onSignal(int signal) {
    interrupted = signal;
    // A second Ctrl-C ends the tool at once.
    std::signal(signal, SIG_DFL);
}

int usageError(const std::string& reason) {
    std::fprintf(stderr, "vondrel-cli: %s\n", reason.c_str());
    return kBadUsage;
}

// Whether `path` is a file that may be read. It is not opened: a pipe opened and closed here
// would lose to this look what its writer sent.
bool readable(const std::string& text) {
    const std::filesystem::path path = pathFromUtf8(text);
    std::error_code error;
    return !std::filesystem::is_directory(path, error) && access(path.c_str(), R_OK) == 0;
}

// What can be checked of the command's inputs and outputs without opening any of them.
std::string outputProblem(const CliCommand& command) {
    for (const std::string& list : command.targetFiles) {
        if (!readable(list))
            return "cannot read the target list " + list;
    }
    for (const std::string& list : command.expectFiles) {
        if (!readable(list))
            return "cannot read the expected phones' list " + list;
    }
    // A dry run writes nothing, so it makes no folder either.
    if (command.kind == CliCommand::Kind::command && command.verb == CommandVerb::snapshot &&
        !command.dryRun) {
        const std::filesystem::path folder = pathFromUtf8(command.file);
        std::error_code error;
        std::filesystem::create_directories(folder, error);
        if (!std::filesystem::is_directory(folder, error))
            return "cannot make the folder " + command.file;
    }
    // A closed standard output would hand its number to the first socket opened.
    if (fcntl(STDOUT_FILENO, F_GETFD) == -1)
        return std::string("cannot write the report: ") + std::strerror(errno);
    return "";
}

// The script of a run or an upload, read once before anything is sent (a pipe reads once);
// "" or why it cannot be sent. A read the stop cut short sends nothing either: every target
// is then reported stopped.
std::string readScript(CliCommand& command) {
    if (command.kind != CliCommand::Kind::command ||
        (command.verb != CommandVerb::run && command.verb != CommandVerb::upload))
        return "";
    ScriptFileRead read = readScriptFile(command.file);
    switch (read.problem) {
        case ScriptFileProblem::none:
            command.script = std::make_shared<const Bytes>(std::move(read.bytes));
            return "";
        case ScriptFileProblem::unreadable:
            return "cannot read " + command.file;
        case ScriptFileProblem::tooLarge:
            return command.file + " is over 64 MiB, the most a script file may have";
        case ScriptFileProblem::stopped:
            break;
    }
    return "";
}

// The targets of a command: the lists given, then the phones the scans found. Targets that
// are not addresses are reported as they are read.
// A target that is no address, reported at once.
std::function<void(const std::string&)> rejectInto(RunReport& report) {
    return [&report](const std::string& target) {
        PhoneResult result;
        result.address = target;
        result.outcome = Outcome::badAddress;
        result.reason = outcomeReason(Outcome::badAddress, {}, 0, 0);
        report.phone(result);
    };
}

// Files the expected phones of every --expect list in the run's fleet, each missing until it
// answers.
void readExpected(const CliCommand& command, CliContext& context,
                  const std::function<void(const std::string&)>& reject) {
    TargetCollector expected(reject);
    for (const std::string& list : command.expectFiles) {
        StopAwareInput buffer{StopAwareFile(pathFromUtf8(list))};
        std::istream input(&buffer);
        expected.addStream(input);
    }
    for (const std::string& address : expected.addresses())
        context.fleet.expect(address);
}

std::vector<std::string> resolveTargets(const CliCommand& command, CliContext& context,
                                        const std::function<void(const std::string&)>& reject,
                                        std::vector<PhoneResult>& scanned,
                                        RunReport* report = nullptr) {
    TargetCollector targets(reject);
    bool inputRead = false;
    for (const std::string& given : command.addresses) {
        if (given != "-") {
            targets.addLine(given);
        } else if (!inputRead) {
            // Ends early once the run is stopped, however long its writer keeps it open.
            StopAwareInput buffer(StopAwareFile::standardInput());
            std::istream input(&buffer);
            targets.addStream(input);
            inputRead = true;
        }
    }
    for (const std::string& list : command.targetFiles) {
        // A FIFO is opened without waiting for its writer, and read as standard input is.
        StopAwareInput buffer{StopAwareFile(pathFromUtf8(list))};
        std::istream input(&buffer);
        targets.addStream(input);
    }
    if (!command.subnets.empty()) {
        // The scan only finds the targets; its phones are not reported as such.
        FleetRun finder(context, command);
        scanned = finder.scan(command.subnets);
        if (report != nullptr)
            report->addNotProbed(finder.notProbed());
        for (const PhoneResult& phone : scanned)
            targets.addLine(phone.address);
        context.panel.setStatusText(std::to_string(scanned.size()) +
                                    " phones found by the scan are targets");
    }
    return targets.addresses();
}

// The whole run, inputs included, on the run's thread; "" or why its input cannot be used.
std::string runCommand(CliCommand command, CliContext& context, RunReport& report) {
    // Made first: the time its stopped phones waited counts from here.
    FleetRun run(context, command, [&report](const PhoneResult& result) { report.phone(result); });
    if (std::string problem = readScript(command); !problem.empty())
        return problem;
    report.header();
    readExpected(command, context, rejectInto(report));
    if (command.kind == CliCommand::Kind::scan) {
        run.scan(command.subnets);
        report.addNotProbed(run.notProbed());
        if (!StopToken::global().requested())
            run.reportMissing({});
        return "";
    }
    std::vector<PhoneResult> scanned;
    const std::vector<std::string> targets =
        resolveTargets(command, context, rejectInto(report), scanned, &report);
    // A stopped scan found only some of the phones: the rest are not known to be missing.
    if (!StopToken::global().requested())
        run.reportMissing(targets);
    run.command(targets, scanned);
    return "";
}

// The watch: one line per change of a phone's health from the first scan on; a target that is
// no address is told on standard error and not watched.
std::string runWatchCommand(const CliCommand& command, CliContext& context) {
    std::mutex lines;
    bool started = false;  // under the fleet's lock
    FleetModel& fleet = context.fleet;
    const auto write = [&](const PhoneRecord& record) {
        const std::string line =
            formatHealthLine(healthLineOf(record, fleet.clock().now()), command.format);
        std::lock_guard guard(lines);
        std::fputs(line.c_str(), stdout);
        std::fflush(stdout);
    };
    fleet.setObserver([&](const FleetChange& change) {
        if (started && change.healthChanged)
            write(*fleet.record(change.address));
    });
    const auto reject = [](const std::string& target) {
        std::fprintf(stderr, "vondrel-cli: not a device address, not watched: %s\n",
                     target.c_str());
    };
    readExpected(command, context, reject);
    std::vector<PhoneResult> scanned;
    const std::vector<std::string> targets = resolveTargets(command, context, reject, scanned);
    // Every phone's first line once the first cycle has probed it, then one per change.
    const auto firstLines = [&] {
        std::lock_guard guard(fleet.lock());
        std::fputs(formatHealthHeader(command.format).c_str(), stdout);
        for (const PhoneRecord& record : fleet.records())
            write(record);
        started = true;
    };
    return runWatch(command, context, targets, firstLines);
}

// Waits for the run, raising the stop on a signal or at the deadline; whether the deadline
// cut it short. A signal only sets a flag; the stop is raised from here, where locks are
// allowed.
bool waitForRun(ThreadLauncher& launcher, const CliCommand& command,
                SteadyClock::time_point start) {
    const auto deadline = start + std::chrono::milliseconds(command.deadlineMs);
    bool deadlinePassed = false;
    while (!launcher.waitForAll(kStopLook)) {
        if (!deadlinePassed && command.deadlineMs > 0 && SteadyClock::now() >= deadline)
            deadlinePassed = !interrupted;
        if (interrupted || deadlinePassed)
            StopToken::global().request();
    }
    return deadlinePassed;
}

// The exit status of a finished run, with its reason on standard error where there is one.
int exitStatus(const CliCommand& command, const RunReport& report, bool deadlinePassed) {
    if (const int error = report.writeError(); error != 0) {
        std::fprintf(stderr, "vondrel-cli: cannot write the report: %s\n", std::strerror(error));
        return kBadUsage;
    }
    if (interrupted)
        return kSignalled + interrupted;
    // Whatever --max-failed allows: the phones the deadline left were never judged.
    if (deadlinePassed)
        return kDeadlinePassed;
    if (report.targets() == 0) {
        if (command.allowEmpty)
            return kDone;
        std::fprintf(
            stderr, "vondrel-cli: no target: %s\n",
            command.subnets.empty() ? "the target list is empty" : "the scan found no phone");
        return kNoTarget;
    }
    return command.maxFailed.exceededBy(report.failed(), report.targets()) ? kTooManyFailed : kDone;
}

int runTool(const CliCommand& command, SteadyClock::time_point start) {
    mapLargeBuffersApart();
    net::initialiseHttp();

    ThreadLauncher launcher;
    SystemTools tools;
    CriticalLock fleetLock;
    HealthRule rule;
    rule.stillAfter = std::chrono::milliseconds(command.stillAfterMs);
    FleetModel fleet(fleetLock, Clock::system(), rule);
    ConsolePanel panel(command.brightnessPosition, command.verbose);
    CliContext context{launcher, tools, panel, fleet};
    RunReport report(command.format, command.kind == CliCommand::Kind::scan);
    std::string inputError;
    const auto handle = launcher.start([&](std::int32_t) {
        inputError = command.kind == CliCommand::Kind::watch ? runWatchCommand(command, context)
                                                             : runCommand(command, context, report);
    });
    launcher.close(handle);
    const bool deadlinePassed = waitForRun(launcher, command, start);
    if (!inputError.empty())
        return usageError(inputError);

    // A watch ends only when told to: at its deadline that is its normal end.
    const int status = command.kind != CliCommand::Kind::watch
                           ? exitStatus(command, report, deadlinePassed)
                       : interrupted ? kSignalled + interrupted
                                     : kDone;
    if (command.summary) {
        const auto elapsed =
            std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - start);
        std::fputs(report.summary(elapsed.count()).c_str(), stderr);
    }
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    net::applyLoopbackOnlyFromEnvironment();
    // The deadline counts from here and the handlers exist before any input is opened, so no
    // input, however slow, outlasts either.
    const auto start = SteadyClock::now();
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    const CliParse parsed = parseCliCommand(std::vector<std::string>(argv + 1, argv + argc));
    if (!parsed.command) {
        if (!parsed.error.empty())
            return usageError(parsed.error);
        std::fputs(parsed.text.c_str(), stdout);
        return kDone;
    }
    const CliCommand& command = *parsed.command;
    if (const std::string problem = outputProblem(command); !problem.empty())
        return usageError(problem);
    return runTool(command, start);
}
