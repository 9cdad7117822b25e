#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fleet/CommandVerb.h"
#include "net/Bytes.h"

namespace vondrel {

// How the tool writes one line per phone.
enum class OutputFormat { tsv, json, csv };

// When too many phones fail for the run to count as done: more than `count` phones, or when
// `percent` is set, more than that share of the targets.
struct FailureBudget {
    std::int64_t count = 0;
    std::optional<double> percent;
    bool exceededBy(std::size_t failed, std::size_t targets) const;
};

// One invocation of the command-line tool, as parsed from its arguments. The targets are
// still as given: addresses, "-" for standard input, a list file, or subnets to scan first.
struct CliCommand {
    // scan lists phones, command sends `verb` to every target, watch follows their health.
    enum class Kind { scan, command, watch };
    Kind kind = Kind::scan;
    CommandVerb verb = CommandVerb::stop;           // command: what it sends
    std::vector<std::vector<std::string>> subnets;  // scan, --subnet: three octet texts each
    std::string file;                               // run, upload: the script; snapshot: folder
    int brightnessPosition = 1;                     // brightness: slider position 1..10
    std::vector<std::string> addresses;             // targets given; "-" reads standard input
    std::vector<std::string> targetFiles;           // --targets FILE
    std::vector<std::string> expectFiles;           // --expect FILE: the phones that should be
    OutputFormat format = OutputFormat::tsv;
    bool verbose = false;
    std::int32_t timeoutMs = 0;            // --timeout, the scan's probe wait too; 0: own
    std::int64_t deadlineMs = 0;           // --deadline; 0: none
    std::optional<std::int32_t> parallel;  // --parallel; none: the window's pool
    std::int64_t paceMs = 10;              // --pace
    FailureBudget maxFailed;               // --max-failed
    bool allowEmpty = false;               // --allow-empty
    bool summary = false;                  // --summary
    bool dryRun = false;                   // --dry-run
    std::int64_t intervalMs = 30000;       // watch --interval
    std::int64_t stillAfterMs = 300000;    // watch --still-after
    std::string listen;                    // watch --listen ADDR:PORT; "" serves nothing
    // run, upload: the file's bytes, read once before anything is sent (a pipe reads once).
    std::shared_ptr<const Bytes> script;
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

// "N" or "P%" as --max-failed takes it; nothing when it is neither.
std::optional<FailureBudget> parseFailureBudget(const std::string& text);

}  // namespace vondrel
