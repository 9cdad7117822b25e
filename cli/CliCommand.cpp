#include "CliCommand.h"

#include <cstdlib>
#include <map>

namespace vondrel {

namespace {

// Operation names and the combo index of 组合框_其他操作 each stands for.
const std::map<std::string, int>& operationIndices() {
    static const std::map<std::string, int> indices = {
        {"reboot-agent", 0}, {"reboot", 1},     {"respring", 2}, {"lock", 3},
        {"unlock", 4},       {"brightness", 5}, {"prefs", 6},
    };
    return indices;
}

bool parseSubnet(const std::string& text, std::vector<std::string>& octets) {
    octets.clear();
    std::string::size_type start = 0;
    for (;;) {
        const auto dot = text.find('.', start);
        octets.push_back(text.substr(start, dot == std::string::npos ? dot : dot - start));
        if (dot == std::string::npos)
            break;
        start = dot + 1;
    }
    return octets.size() == 3;
}

}  // namespace

const char* cliUsage() {
    return "usage: vondrel-cli [-v] COMMAND ...\n"
           "  scan A.B.C                     list the phones of A.B.C.0-254\n"
           "  stop ADDRESS...                stop the running scripts\n"
           "  run FILE ADDRESS...            run FILE as the script\n"
           "  upload FILE ADDRESS...         send FILE as a script file\n"
           "  reboot ADDRESS...              reboot through the automation service\n"
           "  reboot-agent ADDRESS...        reboot through the agent on port 58081\n"
           "  respring | lock | unlock | prefs ADDRESS...\n"
           "  brightness LEVEL ADDRESS...    LEVEL 1..10 (tenths of full brightness)\n"
           "Prints one line per device: address, tab, reply (or name and state for scan).\n";
}

std::optional<CliCommand> parseCliCommand(const std::vector<std::string>& arguments,
                                          std::string& error) {
    CliCommand command;
    std::size_t i = 0;
    while (i < arguments.size() && arguments[i] == "-v") {
        command.verbose = true;
        ++i;
    }
    if (i >= arguments.size()) {
        error = "no command given";
        return std::nullopt;
    }
    const std::string verb = arguments[i++];
    auto rest = [&] { return std::vector<std::string>(arguments.begin() + i, arguments.end()); };

    if (verb == "scan") {
        if (i + 1 != arguments.size() || !parseSubnet(arguments[i], command.subnet)) {
            error = "scan wants one subnet of three octets, as in 192.168.100";
            return std::nullopt;
        }
        command.kind = CliCommand::Kind::scan;
        return command;
    }
    if (verb == "run" || verb == "upload") {
        if (i >= arguments.size()) {
            error = verb + " wants a file";
            return std::nullopt;
        }
        command.kind = verb == "run" ? CliCommand::Kind::run : CliCommand::Kind::upload;
        command.file = arguments[i++];
    } else if (verb == "stop") {
        command.kind = CliCommand::Kind::stop;
    } else if (auto it = operationIndices().find(verb); it != operationIndices().end()) {
        command.kind = CliCommand::Kind::operation;
        command.operationIndex = it->second;
        if (verb == "brightness") {
            char* end = nullptr;
            const long level =
                i < arguments.size() ? std::strtol(arguments[i].c_str(), &end, 10) : 0;
            if (i >= arguments.size() || *end != '\0' || level < 1 || level > 10) {
                error = "brightness wants a level from 1 to 10";
                return std::nullopt;
            }
            command.brightnessPosition = static_cast<int>(level);
            ++i;
        }
    } else {
        error = "unknown command: " + verb;
        return std::nullopt;
    }
    command.addresses = rest();
    if (command.addresses.empty()) {
        error = verb + " wants at least one device address";
        return std::nullopt;
    }
    return command;
}

}  // namespace vondrel
