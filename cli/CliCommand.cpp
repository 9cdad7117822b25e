#include "CliCommand.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <memory>

#include "MetricsServer.h"

namespace vondrel {

namespace {

struct Verb {
    CommandVerb verb;
    const char* summary;
    const char* argument;  // what comes before the addresses, or nullptr
    std::string name() const { return std::string(verbWord(verb)); }
};

// What the help shows of one verb: its arguments, then what it does.
std::string verbSummary(const Verb& verb) {
    // So run shows "FILE TARGET...: run FILE as the script", while stop starts directly at TARGET.
    std::string arguments = verb.argument != nullptr ? std::string(verb.argument) + " " : "";
    return arguments + "TARGET...: " + verb.summary;
}

// The verbs in the order the help lists them.
const std::vector<Verb>& verbs() {
    using V = CommandVerb;
    static const std::vector<Verb> list = {
        {V::stop, "stop the running scripts", nullptr},
        {V::run, "run FILE as the script", "FILE"},
        {V::upload, "send FILE as a script file", "FILE"},
        {V::reboot, "reboot through the automation service", nullptr},
        {V::rebootAgent, "reboot through the agent on port 58081", nullptr},
        {V::respring, "respring the phones", nullptr},
        {V::lockScreen, "lock the screens", nullptr},
        {V::unlockScreen, "unlock the screens", nullptr},
        {V::setBrightness, "set the screen brightness to LEVEL tenths (1..10)", "LEVEL"},
        {V::setPreferences, "set the service preferences", nullptr},
        {V::snapshot, "save each phone's PNG screenshot into DIR", "DIR"},
    };
    return list;
}

constexpr const char* kFooter =
    "Every option may stand before or after the command; after -- every argument is an operand "
    "(a target, or for scan a subnet), whatever it looks like. scan takes neither --targets nor "
    "--dry-run.\n\n"
    "TARGET is a phone address; - reads a target list from standard input and --targets FILE "
    "from a file. In a list and in the arguments, blank lines and lines starting with # are "
    "skipped, and each line gives its first field (up to a tab, a comma or a blank) or the "
    "address of the tool's own JSON lines, so that 'vondrel-cli scan A.B.C | vondrel-cli stop -' "
    "works. Of a line over 4 KiB only the first 4 KiB are read: a target that ends within them "
    "is taken, else the line is a bad-address of its first 64 bytes. Each phone is one target, "
    "shown under its canonical address (127.0.0.05 is 127.0.0.5). --subnet A.B.C (repeatable) "
    "scans first and adds every phone found to the targets.\n\n"
    "--expect FILE (repeatable, the target-list format) names the phones that should be there, "
    "one list per rack say: each listed phone that neither the scan found nor the targets name "
    "gets the outcome missing, which counts as a failure for --max-failed, so a rack that lost "
    "phones never ends with status 0. --timeout also sets the scan's probe wait, which it can "
    "lengthen past the probe's own second for phones on slow Wi-Fi.\n\n"
    "watch probes its targets (and the --expect phones) every --interval seconds with the "
    "scan's request, and fetches one screen frame of each phone whose script runs; it writes one "
    "line per change of a phone's health until Ctrl-C, SIGTERM or --deadline (exit status 0 at "
    "the deadline): address, name, health, since (UTC), reason, running, in tsv, json or csv. "
    "health is online (its last probe answered), offline (two probes in a row failed), "
    "script-stopped (a script ran and no longer does), screen-still (a script runs and the "
    "screen below the status bar has not changed for --still-after seconds) or missing "
    "(expected, never answered). --listen [ADDR:]PORT serves /metrics in the Prometheus text "
    "format and a page at / (ADDR 127.0.0.1 unless given); it is read-only, answers GET and "
    "HEAD only and bounds each client's request size, header count, connections and time.\n\n"
    "Every target ends in one outcome: ok (a reply carrying a message, or a reboot that reached "
    "the phone), empty (a reply without a message), refused, unreachable, timeout, too-large, "
    "bad-address (not an address: reported at once, nothing sent), missing (--expect), stopped "
    "(cut short by Ctrl-C, "
    "SIGTERM or --deadline; elapsed_ms is the time it waited) or planned (--dry-run, which sends "
    "and writes nothing).\n\n"
    "Output, one line per target, UTF-8: tsv (default: address, reply, outcome, reason; for scan "
    "address, name, state, outcome, reason), json (JSON Lines with address, outcome, message, "
    "elapsed_ms, http_status and reason; for scan also name and running) or csv (a header line, "
    "then the JSON members in that order). --summary writes one last record to standard error: "
    "the targets, the count per outcome, the hosts a stopped scan never probed and the elapsed "
    "time (JSON with --format json).\n\n"
    "Exit status: 0 when no more targets failed than --max-failed allows (default 0: all ok); "
    "1 for bad usage or input, or when the report could not be written (a reason on standard "
    "error); 2 when more targets failed than --max-failed allows; 3 when there was no target at "
    "all (an empty scan or list; 0 with --allow-empty); 4 when --deadline cut the run short, "
    "whatever --max-failed allows; 128 + the signal after Ctrl-C (130) or SIGTERM (143), once "
    "every target has its line.";

// Everything CLI11 fills in, kept apart from the command it becomes.
struct Fields {
    std::string format = "tsv";
    bool verbose = false;
    bool version = false;
    std::vector<std::string> subnets;
    std::vector<std::string> scanned;
    std::vector<std::string> targetFiles;
    std::string argument;
    std::vector<std::string> addresses;
    double timeout = 0;
    double deadline = 0;
    int parallel = 0;
    std::int64_t pace = 10;
    std::string maxFailed = "0";
    bool allowEmpty = false;
    bool summary = false;
    bool dryRun = false;
    std::vector<std::string> expectFiles;
    double interval = 30;
    double stillAfter = 300;
    std::string listen;
};

void addRunOptions(CLI::App& app, Fields& fields) {
    app.add_option("--subnet", fields.subnets,
                   "scan A.B.C first and target every phone found (repeatable)")
        ->allow_extra_args(false)
        ->type_name("A.B.C");
    app.add_option("--targets", fields.targetFiles, "read targets from FILE, as - does")
        ->allow_extra_args(false)
        ->type_name("FILE");
    app.add_option("--expect", fields.expectFiles,
                   "FILE lists the phones that should answer, as --targets does; each one the "
                   "scan or the list did not bring is reported missing (repeatable)")
        ->allow_extra_args(false)
        ->type_name("FILE");
    app.add_option("--timeout", fields.timeout,
                   "each request's whole deadline in SECONDS, the scan's probe wait included, "
                   "which it can lengthen (default: the request's own)")
        ->check(CLI::Range(0.001, 86400.0).description(""))
        ->type_name("SECONDS");
    app.add_option("--deadline", fields.deadline,
                   "stop the whole run after SECONDS; phones not done are stopped")
        ->check(CLI::Range(0.001, 31536000.0).description(""))
        ->type_name("SECONDS");
    app.add_option("--parallel", fields.parallel,
                   "at most N requests at once, 1..255 (default: the window's pool)")
        ->check(CLI::Range(1, 255).description(""))
        ->type_name("N");
    app.add_option("--pace", fields.pace, "pause MS after posting each target (default 10)")
        ->check(CLI::Range(0, 60000).description(""))
        ->type_name("MS");
    app.add_option("--max-failed", fields.maxFailed,
                   "exit 2 only when more than N or P% of the targets fail (default 0)")
        ->type_name("N|P%");
    app.add_flag("--allow-empty", fields.allowEmpty, "no target at all exits 0 instead of 3");
    app.add_flag("--summary", fields.summary, "end with a summary record on standard error");
    app.add_flag("--dry-run", fields.dryRun,
                 "resolve the targets (scanning where asked), print each as planned, send none");
}

std::unique_ptr<CLI::App> makeApp(Fields& fields) {
    auto app = std::make_unique<CLI::App>(
        "Scans subnets for phones and commands them, with the same requests and pools as the "
        "control centre's window.",
        "vondrel-cli");
    app->footer(kFooter);
    app->fallthrough();
    app->require_subcommand(0, 1);
    auto layout = std::make_shared<CLI::Formatter>();
    layout->label("SUBCOMMAND", "COMMAND");
    layout->label("Subcommands", "Commands");
    layout->column_width(22);
    app->formatter(layout);
    app->add_flag("-v,--verbose", fields.verbose, "show the status lines on standard error");
    app->add_flag("--version", fields.version, "print the version and leave");
    app->add_option("-f,--format", fields.format, "output format: tsv, json or csv")
        ->check(CLI::IsMember({"tsv", "json", "csv"}).description(""))
        ->type_name("FORMAT");
    addRunOptions(*app, fields);

    CLI::App* scan =
        app->add_subcommand("scan", "A.B.C [A.B.D ...]: list the phones of each A.B.C.0-254");
    // The operands are checked once those after a "--" have joined them.
    scan->add_option("subnet", fields.scanned, "three leading octets, as in 192.168.100");
    for (const Verb& verb : verbs()) {
        CLI::App* command = app->add_subcommand(verb.name(), verbSummary(verb));
        if (verb.argument != nullptr)
            command->add_option(verb.argument, fields.argument, verb.argument);
        command->add_option("ADDRESS", fields.addresses, "phone addresses; - reads standard input");
    }
    CLI::App* watch = app->add_subcommand(
        "watch",
        "TARGET...: probe the targets every --interval and write each change of a "
        "phone's health; --listen serves it to Prometheus");
    watch->add_option("ADDRESS", fields.addresses, "phone addresses; - reads standard input");
    watch
        ->add_option("--interval", fields.interval,
                     "SECONDS between probes of a phone (default 30)")
        ->check(CLI::Range(0.1, 86400.0).description(""))
        ->type_name("SECONDS");
    watch
        ->add_option("--still-after", fields.stillAfter,
                     "a screen unchanged this many SECONDS while its script runs is still "
                     "(default 300)")
        ->check(CLI::Range(1.0, 31536000.0).description(""))
        ->type_name("SECONDS");
    watch
        ->add_option("--listen", fields.listen,
                     "serve /metrics in the Prometheus text format on [ADDR:]PORT "
                     "(ADDR 127.0.0.1 unless given)")
        ->type_name("ADDR:PORT");
    return app;
}

// The first line of a CLI11 message: scripts read one line of reason.
std::string firstLine(const std::string& text) {
    return text.substr(0, text.find('\n'));
}

}  // namespace

// Cuts at every dot first and checks the pieces afterwards. "10.0.7" gives 10, 0 and 7; "10.0.7."
// gives a fourth, empty piece and fails on the count; "10..7" has three pieces and fails on the
// empty one.
std::optional<std::vector<std::string>> parseSubnet(const std::string& text) {
    std::vector<std::string> octets;
    std::string::size_type start = 0;
    for (;;) {
        const auto dot = text.find('.', start);
        // For the last piece dot is npos, which substr takes as "up to the end".
        octets.push_back(text.substr(start, dot == std::string::npos ? dot : dot - start));
        if (dot == std::string::npos)
            break;
        start = dot + 1;
    }
    if (octets.size() != 3)
        return std::nullopt;
    // The order of the tests matters: stoi throws on text without digits or on a number too large
    // for int, and by then it sees one to three digits only.
    for (const std::string& octet : octets) {
        if (octet.empty() || octet.size() > 3 ||
            !std::all_of(octet.begin(), octet.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
            std::stoi(octet) > 255)
            return std::nullopt;
    }
    return octets;
}

// Takes digits with an optional % at the end, so signs, blanks and fractions are turned away: 5
// sets count, 5% sets percent, 2.5% and a bare % give nothing.
std::optional<FailureBudget> parseFailureBudget(const std::string& text) {
    const bool percent = !text.empty() && text.back() == '%';
    const std::string number = percent ? text.substr(0, text.size() - 1) : text;
    // Twelve digits always fit in 64 bits, so stoll below cannot throw for range.
    if (number.empty() || number.size() > 12 ||
        !std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    FailureBudget budget;
    if (percent) {
        budget.percent = std::stod(number);
        if (*budget.percent > 100)
            return std::nullopt;
    } else {
        budget.count = std::stoll(number);
    }
    return budget;
}

// Multiplying instead of dividing lets zero targets pass without a case of their own, as 0 > 0 is
// false. Reaching the limit is still allowed: at 10% of 20 targets, 2 failures compare 200 > 200,
// false, and 3 compare 300 > 200, true.
bool FailureBudget::exceededBy(std::size_t failed, std::size_t targets) const {
    if (percent)
        return static_cast<double>(failed) * 100.0 > *percent * static_cast<double>(targets);
    // The cast needs a count that is not negative; parseFailureBudget lets no sign through.
    return failed > static_cast<std::size_t>(count);
}

std::string cliUsage() {
    Fields fields;
    return makeApp(fields)->help();
}

namespace {

// The options every command shares, checked and carried over; "" or the reason they are wrong.
std::string applyOptions(const Fields& fields, CliCommand& command) {
    command.verbose = fields.verbose;
    command.format = fields.format == "json"  ? OutputFormat::json
                     : fields.format == "csv" ? OutputFormat::csv
                                              : OutputFormat::tsv;
    for (const std::string& text : fields.subnets) {
        const auto octets = parseSubnet(text);
        if (!octets)
            return "--subnet wants three octets 0-255, as in 192.168.100";
        command.subnets.push_back(*octets);
    }
    const auto budget = parseFailureBudget(fields.maxFailed);
    if (!budget)
        return "--max-failed wants a count N or a share P% (0 to 100)";
    command.maxFailed = *budget;
    command.targetFiles = fields.targetFiles;
    command.expectFiles = fields.expectFiles;
    command.timeoutMs = static_cast<std::int32_t>(fields.timeout * 1000.0 + 0.5);
    command.deadlineMs = static_cast<std::int64_t>(fields.deadline * 1000.0 + 0.5);
    if (fields.parallel > 0)
        command.parallel = fields.parallel;
    command.paceMs = fields.pace;
    command.allowEmpty = fields.allowEmpty;
    command.summary = fields.summary;
    command.dryRun = fields.dryRun;
    return "";
}

// The verb's own arguments; "" or the reason they are wrong.
std::string applyVerb(const std::string& name, const Fields& fields, CliCommand& command) {
    if (name == "scan") {
        command.kind = CliCommand::Kind::scan;
        if (fields.scanned.empty())
            return "scan wants at least one subnet A.B.C";
        // Each would be silently ignored: a scan reads no list and has nothing to hold back.
        if (!fields.targetFiles.empty())
            return "scan probes subnets and reads no --targets list";
        if (fields.dryRun)
            return "scan sends nothing but its probes: --dry-run does not go with it";
        for (const std::string& text : fields.scanned) {
            const auto octets = parseSubnet(text);
            if (!octets)
                return "scan wants subnets of three octets 0-255, as in 192.168.100";
            command.subnets.push_back(*octets);
        }
        return "";
    }
    if (name == "watch") {
        command.kind = CliCommand::Kind::watch;
        if (fields.dryRun)
            return "watch sends nothing but probes and frame requests: --dry-run does not go "
                   "with it";
        command.intervalMs = static_cast<std::int64_t>(fields.interval * 1000.0 + 0.5);
        command.stillAfterMs = static_cast<std::int64_t>(fields.stillAfter * 1000.0 + 0.5);
        command.listen = fields.listen;
        if (!command.listen.empty() && !parseListenAddress(command.listen))
            return "--listen wants [ADDR:]PORT, an IPv4 address and a port 0-65535";
        command.addresses = fields.addresses;
        if (command.addresses.empty() && command.subnets.empty() && command.targetFiles.empty() &&
            command.expectFiles.empty())
            return "watch wants device addresses, -, --targets FILE, --expect FILE or --subnet "
                   "A.B.C";
        return "";
    }
    const auto verb = std::find_if(verbs().begin(), verbs().end(),
                                   [&](const Verb& v) { return name == v.name(); });
    command.kind = CliCommand::Kind::command;
    command.verb = verb->verb;
    if (verb->argument != nullptr && fields.argument.empty())
        return name + " wants " + verb->argument + " before the targets";
    if (name == "brightness") {
        const std::string& level = fields.argument;
        const bool digits =
            !level.empty() && level.size() <= 2 &&
            std::all_of(level.begin(), level.end(), [](char c) { return c >= '0' && c <= '9'; });
        const int position = digits ? std::stoi(level) : 0;
        if (position < 1 || position > 10)
            return "brightness wants a level from 1 to 10";
        command.brightnessPosition = position;
    } else if (verb->argument != nullptr) {
        command.file = fields.argument;
    }
    command.addresses = fields.addresses;
    if (command.addresses.empty() && command.subnets.empty() && command.targetFiles.empty())
        return name + " wants device addresses, -, --targets FILE or --subnet A.B.C";
    return "";
}

// The operands after a "--", in the places the verb's own operands before it would take.
void addOperands(const std::string& name, std::vector<std::string> operands, Fields& fields) {
    if (name == "scan") {
        fields.scanned.insert(fields.scanned.end(), operands.begin(), operands.end());
        return;
    }
    const auto verb = std::find_if(verbs().begin(), verbs().end(),
                                   [&](const Verb& v) { return name == v.name(); });
    auto next = operands.begin();
    if (verb == verbs().end()) {  // watch: addresses only
        fields.addresses.insert(fields.addresses.end(), next, operands.end());
        return;
    }
    if (verb->argument != nullptr && fields.argument.empty() && next != operands.end())
        fields.argument = *next++;
    fields.addresses.insert(fields.addresses.end(), next, operands.end());
}

}  // namespace

CliParse parseCliCommand(const std::vector<std::string>& arguments) {
    Fields fields;
    const auto app = makeApp(fields);
    CliParse result;
    // "--" ends the options: what follows is operands only, whatever it looks like.
    const auto mark = std::find(arguments.begin(), arguments.end(), "--");
    // CLI11 takes the arguments last first.
    std::vector<std::string> reversed(std::make_reverse_iterator(mark), arguments.rend());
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
    if (mark != arguments.end())
        addOperands(chosen.front()->get_name(), std::vector<std::string>(mark + 1, arguments.end()),
                    fields);
    CliCommand command;
    result.error = applyOptions(fields, command);
    if (result.error.empty())
        result.error = applyVerb(chosen.front()->get_name(), fields, command);
    if (result.error.empty())
        result.command = std::move(command);
    return result;
}

}  // namespace vondrel
