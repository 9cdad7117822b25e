#include "CliCommand.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <memory>

namespace vondrel {

namespace {

struct Verb {
    const char* name;
    const char* summary;
    CliCommand::Kind kind;
    int operationIndex;    // the combo index of 组合框_其他操作, or -1
    const char* argument;  // what comes before the addresses, or nullptr
};

// What the help shows of one verb: its arguments, then what it does.
std::string verbSummary(const Verb& verb) {
    std::string arguments = verb.argument != nullptr ? std::string(verb.argument) + " " : "";
    return arguments + "TARGET...: " + verb.summary;
}

// The verbs in the order the help lists them.
const std::vector<Verb>& verbs() {
    using K = CliCommand::Kind;
    static const std::vector<Verb> list = {
        {"stop", "stop the running scripts", K::stop, -1, nullptr},
        {"run", "run FILE as the script", K::run, -1, "FILE"},
        {"upload", "send FILE as a script file", K::upload, -1, "FILE"},
        {"reboot", "reboot through the automation service", K::operation, 1, nullptr},
        {"reboot-agent", "reboot through the agent on port 58081", K::operation, 0, nullptr},
        {"respring", "respring the phones", K::operation, 2, nullptr},
        {"lock", "lock the screens", K::operation, 3, nullptr},
        {"unlock", "unlock the screens", K::operation, 4, nullptr},
        {"brightness", "set the screen brightness to LEVEL tenths (1..10)", K::operation, 5,
         "LEVEL"},
        {"prefs", "set the service preferences", K::operation, 6, nullptr},
        {"snapshot", "save each phone's PNG screenshot into DIR", K::snapshot, -1, "DIR"},
    };
    return list;
}

constexpr const char* kFooter =
    "TARGET is a phone address; - reads addresses from standard input, one per line, taking the "
    "first field (so that 'vondrel-cli scan A.B.C | vondrel-cli stop -' works); --subnet A.B.C "
    "(after the command) scans first and targets every phone found.\n\n"
    "Every phone ends in one outcome: ok (a reply carrying a message, or a reboot), empty (a "
    "reply without a message), refused, unreachable, timeout, too-large, bad-address.\n\n"
    "Output, one line per phone, UTF-8: tsv (default: address, reply and outcome; for scan "
    "address, name, state and outcome), json (JSON Lines with address, outcome, message and "
    "elapsed_ms; for scan also name and running) or csv (a header line, then the JSON members "
    "in that order).\n\n"
    "Exit status: 0 when every phone is ok, 2 when any is not, 1 for bad usage or input, 130 "
    "after Ctrl-C (the phones already done are still printed).";

// Everything CLI11 fills in, kept apart from the command it becomes.
struct Fields {
    std::string format = "tsv";
    bool verbose = false;
    bool version = false;
    std::string subnet;
    std::string argument;
    std::vector<std::string> addresses;
};

std::unique_ptr<CLI::App> makeApp(Fields& fields, std::vector<CLI::App*>& commands) {
    auto app = std::make_unique<CLI::App>(
        "Scans a subnet for phones and commands them, with the same requests and pools as the "
        "control centre's window.",
        "vondrel-cli");
    app->footer(kFooter);
    app->fallthrough();
    app->require_subcommand(0, 1);
    auto layout = std::make_shared<CLI::Formatter>();
    layout->label("SUBCOMMAND", "COMMAND");
    layout->label("Subcommands", "Commands");
    layout->column_width(16);
    app->formatter(layout);
    app->add_flag("-v,--verbose", fields.verbose, "show the status line on standard error");
    app->add_flag("--version", fields.version, "print the version and leave");
    app->add_option("-f,--format", fields.format, "output format: tsv, json or csv")
        ->check(CLI::IsMember({"tsv", "json", "csv"}));

    CLI::App* scan = app->add_subcommand("scan", "A.B.C: list the phones of A.B.C.0-254");
    scan->add_option("subnet", fields.subnet, "three leading octets, as in 192.168.100")
        ->required();
    commands.push_back(scan);
    for (const Verb& verb : verbs()) {
        CLI::App* command = app->add_subcommand(verb.name, verbSummary(verb));
        if (verb.argument != nullptr)
            command->add_option(verb.argument, fields.argument, verb.argument)->required();
        command->add_option("--subnet", fields.subnet,
                            "scan A.B.C first and target every phone found");
        command->add_option("ADDRESS", fields.addresses, "phone addresses; - reads standard input");
        commands.push_back(command);
    }
    return app;
}

// The first line of a CLI11 message: scripts read one line of reason.
std::string firstLine(const std::string& text) {
    return text.substr(0, text.find('\n'));
}

}  // namespace

std::optional<std::vector<std::string>> parseSubnet(const std::string& text) {
    std::vector<std::string> octets;
    std::string::size_type start = 0;
    for (;;) {
        const auto dot = text.find('.', start);
        octets.push_back(text.substr(start, dot == std::string::npos ? dot : dot - start));
        if (dot == std::string::npos)
            break;
        start = dot + 1;
    }
    if (octets.size() != 3)
        return std::nullopt;
    for (const std::string& octet : octets) {
        if (octet.empty() || octet.size() > 3 ||
            !std::all_of(octet.begin(), octet.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
            std::stoi(octet) > 255)
            return std::nullopt;
    }
    return octets;
}

std::string cliUsage() {
    Fields fields;
    std::vector<CLI::App*> commands;
    return makeApp(fields, commands)->help();
}

CliParse parseCliCommand(const std::vector<std::string>& arguments) {
    Fields fields;
    std::vector<CLI::App*> commands;
    const auto app = makeApp(fields, commands);
    CliParse result;
    // CLI11 takes the arguments last first.
    std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());
    try {
        app->parse(reversed);
    } catch (const CLI::CallForHelp&) {
        result.text = app->help();
        return result;
    } catch (const CLI::ParseError& e) {
        result.error = firstLine(e.what());
        return result;
    }
    if (fields.version) {
        result.text = std::string("vondrel-cli ") + VONDREL_VERSION + "\n";
        return result;
    }
    const std::vector<CLI::App*> chosen = app->get_subcommands();
    if (chosen.empty()) {
        result.error = "no command given (see --help)";
        return result;
    }
    const std::string name = chosen.front()->get_name();

    CliCommand command;
    command.verbose = fields.verbose;
    command.format = fields.format == "json"  ? OutputFormat::json
                     : fields.format == "csv" ? OutputFormat::csv
                                              : OutputFormat::tsv;
    if (name == "scan") {
        const auto octets = parseSubnet(fields.subnet);
        if (!octets) {
            result.error = "scan wants a subnet of three octets 0-255, as in 192.168.100";
            return result;
        }
        command.kind = CliCommand::Kind::scan;
        command.subnet = *octets;
        result.command = std::move(command);
        return result;
    }
    const auto verb =
        std::find_if(verbs().begin(), verbs().end(), [&](const Verb& v) { return name == v.name; });
    command.kind = verb->kind;
    command.operationIndex = verb->operationIndex;
    if (name == "brightness") {
        const std::string& level = fields.argument;
        const bool digits =
            !level.empty() && level.size() <= 2 &&
            std::all_of(level.begin(), level.end(), [](char c) { return c >= '0' && c <= '9'; });
        const int position = digits ? std::stoi(level) : 0;
        if (position < 1 || position > 10) {
            result.error = "brightness wants a level from 1 to 10";
            return result;
        }
        command.brightnessPosition = position;
    } else if (verb->argument != nullptr) {
        command.file = fields.argument;
    }
    if (!fields.subnet.empty()) {
        const auto octets = parseSubnet(fields.subnet);
        if (!octets) {
            result.error = "--subnet wants three octets 0-255, as in 192.168.100";
            return result;
        }
        command.subnet = *octets;
    }
    command.addresses = fields.addresses;
    if (command.addresses.empty() && command.subnet.empty()) {
        result.error = name + " wants device addresses, - or --subnet A.B.C";
        return result;
    }
    result.command = std::move(command);
    return result;
}

}  // namespace vondrel
