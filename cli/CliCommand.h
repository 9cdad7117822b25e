#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vondrel {

// How the tool writes one line per phone.
enum class OutputFormat { tsv, json, csv };

// One invocation of the command-line tool, as parsed from its arguments. The targets are
// still as given: addresses, "-" for standard input, or a subnet to scan first.
struct CliCommand {
    enum class Kind { scan, stop, run, upload, operation, snapshot };
    Kind kind = Kind::scan;
    std::vector<std::string> subnet;     // scan, or --subnet of a command: the three octet texts
    std::string file;                    // run, upload: the script; snapshot: the folder
    int operationIndex = -1;             // operation: the combo index 0..6
    int brightnessPosition = 1;          // brightness: slider position 1..10
    std::vector<std::string> addresses;  // the devices to command; "-" reads standard input
    OutputFormat format = OutputFormat::tsv;
    bool verbose = false;
};

// What the arguments ask for: a command to run, a text to print and leave (help, version),
// or a usage error with its one-line reason.
struct CliParse {
    std::optional<CliCommand> command;
    std::string text;
    std::string error;
};

CliParse parseCliCommand(const std::vector<std::string>& arguments);

// The help text (the man page is generated from it).
std::string cliUsage();

// The three octet texts of "A.B.C", or nothing when it has not exactly three parts.
std::optional<std::vector<std::string>> parseSubnet(const std::string& text);

}  // namespace vondrel
