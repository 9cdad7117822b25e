#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vondrel {

// One invocation of the command-line tool, as parsed from its arguments.
struct CliCommand {
    enum class Kind { scan, stop, run, upload, operation };
    Kind kind = Kind::scan;
    std::vector<std::string> subnet;     // scan: the three octet texts
    std::string file;                    // run, upload
    int operationIndex = -1;             // operation: the combo index 0..6
    int brightnessPosition = 1;          // brightness: slider position 1..10
    std::vector<std::string> addresses;  // the devices to command
    bool verbose = false;
};

// Parses argv; on a usage error answers nullopt and writes the reason to `error`.
std::optional<CliCommand> parseCliCommand(const std::vector<std::string>& arguments,
                                          std::string& error);

const char* cliUsage();

}  // namespace vondrel
