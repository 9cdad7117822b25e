// vondrel-cli: scans a subnet or commands phones from a terminal or a script, through the same
// request forms, pools and fan-out as the window, reporting one outcome per phone.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>
#include <vector>

#include "CliCommand.h"
#include "ConsolePanel.h"
#include "FleetRun.h"
#include "TargetList.h"
#include "control/DeviceList.h"
#include "control/Utf8Path.h"
#include "net/CurlExchange.h"
#include "net/LoopbackGuard.h"
#include "threading/CriticalLock.h"
#include "threading/HeapPolicy.h"
#include "threading/StopToken.h"
#include "threading/SystemTools.h"
#include "threading/ThreadLauncher.h"

namespace {

constexpr int kAllOk = 0;
constexpr int kBadUsage = 1;
constexpr int kSomeNotOk = 2;
// 128 + the signal, as shells report it: 130 after Ctrl-C, 143 after SIGTERM.
constexpr int kSignalled = 128;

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

// The input the command needs beyond its arguments, checked before anything is sent.
std::string inputProblem(const vondrel::CliCommand& command) {
    using Kind = vondrel::CliCommand::Kind;
    if (command.kind == Kind::run || command.kind == Kind::upload) {
        const std::filesystem::path path = vondrel::pathFromUtf8(command.file);
        std::error_code error;
        std::FILE* file =
            std::filesystem::is_directory(path, error) ? nullptr : vondrel::openFile(path, "rb");
        if (file == nullptr)
            return "cannot read " + command.file;
        std::fclose(file);
    }
    if (command.kind == Kind::snapshot) {
        const std::filesystem::path folder = vondrel::pathFromUtf8(command.file);
        std::error_code error;
        std::filesystem::create_directories(folder, error);
        if (!std::filesystem::is_directory(folder, error))
            return "cannot make the folder " + command.file;
    }
    return "";
}

}  // namespace

int main(int argc, char** argv) {
    using namespace vondrel;
    net::applyLoopbackOnlyFromEnvironment();
    const CliParse parsed = parseCliCommand(std::vector<std::string>(argv + 1, argv + argc));
    if (!parsed.command) {
        if (!parsed.error.empty())
            return usageError(parsed.error);
        std::fputs(parsed.text.c_str(), stdout);
        return kAllOk;
    }
    const CliCommand& command = *parsed.command;
    if (const std::string problem = inputProblem(command); !problem.empty())
        return usageError(problem);
    const bool scanOnly = command.kind == CliCommand::Kind::scan;
    const std::vector<std::string> given =
        scanOnly ? std::vector<std::string>{} : resolveTargets(command.addresses, std::cin);

    mapLargeBuffersApart();
    net::initialiseHttp();
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);

    ThreadLauncher launcher;
    SystemTools tools;
    CriticalLock listLock;
    DeviceList list(listLock);
    ConsolePanel panel(command.brightnessPosition, command.verbose);
    CommandContext context{launcher, tools, list, panel};

    // Each phone's line goes out the moment it is done, so a long run shows its progress and
    // Ctrl-C loses none of the phones already done.
    std::fputs(formatHeader(command.format, scanOnly).c_str(), stdout);
    std::fflush(stdout);
    bool allOk = true;
    FleetRun run(context, [&](const PhoneResult& result) {
        std::fputs(formatResult(result, command.format, scanOnly).c_str(), stdout);
        std::fflush(stdout);
        allOk = allOk && result.outcome == Outcome::ok;
    });
    const auto handle = launcher.start([&](std::int32_t) {
        if (scanOnly) {
            run.scan(command.subnet);
            return;
        }
        std::vector<std::string> targets = given;
        std::vector<PhoneResult> scanned;
        if (!command.subnet.empty()) {
            // The scan only finds the targets; its phones are not reported.
            FleetRun finder(context);
            scanned = finder.scan(command.subnet);
        }
        for (const PhoneResult& phone : scanned) {
            if (std::find(targets.begin(), targets.end(), phone.address) == targets.end())
                targets.push_back(phone.address);
        }
        if (!StopToken::global().requested())
            run.command(command, targets, scanned);
    });
    launcher.close(handle);
    // A signal only sets a flag; the stop is raised from here, where locks are allowed.
    while (!launcher.waitForAll(std::chrono::milliseconds(50))) {
        if (interrupted)
            StopToken::global().request();
    }
    if (interrupted)
        return kSignalled + interrupted;
    return allOk ? kAllOk : kSomeNotOk;
}
