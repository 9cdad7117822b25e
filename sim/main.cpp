// vondrel-sim: a fleet of simulated phones on loopback addresses.
#include <csignal>
#include <iostream>
#include <string>
#include <vector>

#include "sim/Fleet.h"
#include "sim/SimOptions.h"

int main(int argc, char** argv) {
    // A client that hangs up mid-write must not end the process.
    std::signal(SIGPIPE, SIG_IGN);
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 1 && args[0] == "--version") {
        std::cout << "vondrel-sim " << VONDREL_VERSION << "\n";
        return 0;
    }
    vondrel::sim::ParseResult parsed = vondrel::sim::parseCommandLine(args);
    if (parsed.help) {
        std::cout << vondrel::sim::helpText();
        return 0;
    }
    if (!parsed.ok) {
        std::cerr << "vondrel-sim: " << parsed.error << "\n(see --help)\n";
        return 1;
    }
    try {
        vondrel::sim::Fleet fleet(std::move(parsed.config));
        return fleet.run();
    } catch (const std::exception& e) {
        std::cerr << "vondrel-sim: " << e.what() << "\n";
        return 1;
    }
}
