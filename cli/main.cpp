// vondrel-cli: scans a subnet or commands phones from a terminal, through the same drivers,
// pools and request forms as the window.
#include <csignal>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "CliCommand.h"
#include "ConsolePanel.h"
#include "control/BatchCommands.h"
#include "control/DeviceList.h"
#include "discovery/SubnetScan.h"
#include "net/CurlExchange.h"
#include "threading/CriticalLock.h"
#include "threading/StopToken.h"
#include "threading/SystemTools.h"
#include "threading/ThreadLauncher.h"

namespace {

volatile std::sig_atomic_t interrupted = 0;

void onSignal(int) {
    interrupted = 1;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace vondrel;
    if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
        std::fputs(cliUsage(), stdout);
        return 0;
    }
    std::string error;
    const auto command = parseCliCommand(std::vector<std::string>(argv + 1, argv + argc), error);
    if (!command) {
        std::fprintf(stderr, "vondrel-cli: %s\n%s", error.c_str(), cliUsage());
        return 2;
    }
    net::initialiseHttp();
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);

    ThreadLauncher launcher;
    SystemTools tools;
    CriticalLock listLock;
    DeviceList list(listLock);
    ConsolePanel panel(command->brightnessPosition, command->verbose);
    CommandContext context{launcher, tools, list, panel};

    for (const std::string& address : command->addresses) {
        const int row = list.appendRow();
        list.setCellText(row, kColumnIp, address);
        list.setTickState(row, 1);
    }

    switch (command->kind) {
        case CliCommand::Kind::scan:
            startScan(context, command->subnet[0], command->subnet[1], command->subnet[2]);
            break;
        case CliCommand::Kind::stop:
            startStopScripts(context);
            break;
        case CliCommand::Kind::run:
            startRunScripts(context, command->file);
            break;
        case CliCommand::Kind::upload:
            startUpload(context, command->file);
            break;
        case CliCommand::Kind::operation:
            startDeviceOperation(context, command->operationIndex);
            break;
    }

    // A signal only sets a flag; the stop is raised from here, where locks are allowed.
    while (!launcher.waitForAll(std::chrono::milliseconds(50))) {
        if (interrupted)
            StopToken::global().request();
    }
    if (panel.informationShown())
        return 1;

    for (const DeviceList::Row& row : list.snapshot()) {
        if (command->kind == CliCommand::Kind::scan) {
            std::printf("%s\t%s\t%s\n", row.cells[kColumnIp].c_str(),
                        row.cells[kColumnName].c_str(), row.cells[kColumnState].c_str());
        } else {
            std::printf("%s\t%s\n", row.cells[kColumnIp].c_str(), row.cells[kColumnLog].c_str());
        }
    }
    return interrupted ? 130 : 0;
}
