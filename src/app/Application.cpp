#include "app/Application.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QTranslator>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/AppContext.h"
#include "app/ExpectedPhones.h"
#include "app/SignalCloser.h"
#include "monitor/MonitorFrame.h"
#include "monitor/RefreshWorker.h"
#include "net/CurlExchange.h"
#include "net/LoopbackGuard.h"
#include "threading/HeapPolicy.h"

namespace vondrel {

namespace {

// The value of `--name VALUE` or `--name=VALUE` at arguments[i] (moving i past it), or nothing
// when the argument is not that option.
std::optional<QString> optionValue(const QStringList& arguments, int& i, const char* name) {
    const QString option = QString::fromLatin1(name);
    const QString& argument = arguments[i];
    if (argument == option && i + 1 < arguments.size())
        return arguments[++i];
    if (argument.startsWith(option + QLatin1Char('=')))
        return argument.mid(option.size() + 1);
    return std::nullopt;
}

// The longest watch period: a day. Anything longer is a typing error, not a watch.
constexpr int kLongestWatchSeconds = 86400;

bool readWatchSeconds(const QString& text, MainWindowOptions& options) {
    bool ok = false;
    const int seconds = text.toInt(&ok);
    if (!ok || seconds < 1 || seconds > kLongestWatchSeconds) {
        std::fprintf(stderr, "--watch wants a period in seconds, 1 to %d\n", kLongestWatchSeconds);
        return false;
    }
    options.watchSeconds = seconds;
    return true;
}

bool readExpectFile(const QString& path, MainWindowOptions& options) {
    ExpectedPhones expected = readExpectedPhones(path.toStdString());
    if (!expected.error.empty()) {
        std::fprintf(stderr, "--expect: %s\n", expected.error.c_str());
        return false;
    }
    for (const std::string& line : expected.rejected)
        std::fprintf(stderr, "--expect: not a phone address: %.64s\n", line.c_str());
    options.expected = std::move(expected.addresses);
    return true;
}

// The options Qt itself reads from the command line (it takes them out when it starts), with
// whether each takes a value: ours are read before that and must let them through.
QStringList withoutQtOptions(const QStringList& arguments) {
    static const QStringList withValue = {"-platform",        "-platformpluginpath",
                                          "-platformtheme",   "-plugin",
                                          "-qwindowgeometry", "-qwindowicon",
                                          "-qwindowtitle",    "-style",
                                          "-stylesheet",      "-display",
                                          "-geometry",        "-session",
                                          "-qmljsdebugger"};
    static const QStringList alone = {"-reverse", "-widgetcount", "-nograb", "-dograb", "-sync"};
    QStringList kept;
    for (int i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (i > 0 && withValue.contains(argument)) {
            ++i;
            continue;
        }
        if (i > 0 && (alone.contains(argument) ||
                      std::any_of(withValue.begin(), withValue.end(), [&](const QString& o) {
                          return argument.startsWith(o + QLatin1Char('='));
                      })))
            continue;
        kept << argument;
    }
    return kept;
}

}  // namespace

std::optional<MainWindowOptions> parseCommandLine(const QStringList& arguments) {
    MainWindowOptions options;
    for (int i = 1; i < arguments.size(); ++i) {
        if (const auto watch = optionValue(arguments, i, "--watch")) {
            if (!readWatchSeconds(*watch, options))
                return std::nullopt;
            continue;
        }
        if (const auto expect = optionValue(arguments, i, "--expect")) {
            if (!readExpectFile(*expect, options))
                return std::nullopt;
            continue;
        }
        const auto subnetValue = optionValue(arguments, i, "--subnet");
        if (!subnetValue) {
            std::fprintf(stderr,
                         "usage: vondrel-center [--subnet A.B.C] [--watch SECONDS] "
                         "[--expect FILE] | --help | --version\n");
            return std::nullopt;
        }
        const QString subnet = *subnetValue;
        const QStringList octets = subnet.split(QLatin1Char('.'));
        if (octets.size() != 3) {
            std::fprintf(stderr, "--subnet wants three octets, as in 192.168.100\n");
            return std::nullopt;
        }
        options.ip1 = octets[0];
        options.ip2 = octets[1];
        options.ip3 = octets[2];
    }
    return options;
}

bool installQtChinese(QCoreApplication& application, const QString& folder) {
    // Owned by the application, so it lives exactly as long as the texts it translates.
    auto* translator = new QTranslator(&application);
    const QString from =
        folder.isEmpty() ? QLibraryInfo::path(QLibraryInfo::TranslationsPath) : folder;
    if (!translator->load(QStringLiteral("qtbase_zh_CN"), from)) {
        // Without this the application would keep the empty translator as a child until exit.
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}

QIcon applicationIcon() {
    QIcon icon;
    for (const int size : {16, 22, 24, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/icons/vondrel-center-%1.png").arg(size), QSize(size, size));
    return icon;
}

void applyOperatorLook(QApplication& application) {
    installQtChinese(application);
    QApplication::setWindowIcon(applicationIcon());
}

const char* helpText() {
    return "Usage: vondrel-center [--subnet A.B.C] [--watch SECONDS] [--expect FILE]\n"
           "Scans a /24 subnet for phones running the automation service, runs and stops their\n"
           "scripts, uploads script files, performs device operations and watches up to 108\n"
           "live screens, all from one window.\n"
           "\n"
           "  --subnet A.B.C    pre-fill the three subnet boxes (default 192.168.100)\n"
           "  --watch SECONDS   start with the watch (自动巡检) on: every listed phone is\n"
           "                    probed again each SECONDS, its health shown beside its state\n"
           "  --expect FILE     list the phones FILE names (one address a line, as the\n"
           "                    command-line tool reads targets), marked 失踪 until found\n"
           "  --help            print this help and exit\n"
           "  --version         print the version and exit\n";
}

int runApplication(int argc, char** argv) {
    net::applyLoopbackOnlyFromEnvironment();
    // Answered before Qt starts, so they work without a display.
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("vondrel-center %s\n", VONDREL_VERSION);
        return 0;
    }
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(helpText(), stdout);
        return 0;
    }
    // Read before the window system starts, so that a bad option is told without a display.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const std::optional<MainWindowOptions> options = parseCommandLine(withoutQtOptions(arguments));
    if (!options)
        return 1;
    mapLargeBuffersApart();
    // libcurl's global set-up is not thread-safe: done here, before any thread exists.
    net::initialiseHttp();
    QApplication application(argc, argv);
    applyOperatorLook(application);

    AppContext context;
    int status = 0;
    {
        MainWindow window(context, *options);
        SignalCloser closer([&window] { window.close(); });
        window.show();
        status = application.exec();
        // The monitor's workers read the slot table and the list: they end before either goes.
        closeMonitorFrame();
        const bool monitorStopped = waitForMonitorThreads(kShutdownGrace);
        if (!context.stopWork(kShutdownGrace) || !monitorStopped) {
            // Something ignored the stop: releasing what it uses would be worse than ending
            // the process with it.
            std::fflush(nullptr);
            std::_Exit(status);
        }
    }
    context.release();
    return status;
}

}  // namespace vondrel
