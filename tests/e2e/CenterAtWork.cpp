// The program's own start-up and shutdown around the real main window, with one command set
// going by the buttons as soon as the window shows:
//   e2e_center_at_work --subnet A.B.C scan
//   e2e_center_at_work --subnet A.B.C stop FIRST COUNT   (lists and ticks A.B.C.FIRST...)
// SIGTERM closes the window. Exit status 0 when every thread had ended by then and the
// objects were released in order, 3 when work was still running after the grace period.
#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "app/AppContext.h"
#include "app/Application.h"
#include "app/MainWindow.h"
#include "app/SignalCloser.h"
#include "net/LoopbackGuard.h"

namespace {

using namespace vondrel;

// Longer than the program's own grace, so a slow stop shows as slow rather than as an exit.
constexpr std::chrono::seconds kGrace{20};

void click(MainWindow& window, const char* name) {
    auto* button = window.findChild<QPushButton*>(QString::fromUtf8(name));
    if (button) {
        QTest::mouseClick(button, Qt::LeftButton);
    }
}

}  // namespace

int main(int argc, char** argv) {
    // A test program like every other: nothing but loopback may be reached.
    vondrel::net::setLoopbackOnly(true);
    QApplication application(argc, argv);
    const QStringList args = application.arguments();
    if (args.size() < 4 || args[1] != QLatin1String("--subnet")) {
        std::fprintf(stderr, "usage: %s --subnet A.B.C scan | stop FIRST COUNT\n", argv[0]);
        return 2;
    }
    // The subnet is read as the control centre reads its own command line.
    const std::optional<MainWindowOptions> options =
        parseCommandLine({args[0], QStringLiteral("--subnet"), args[2]});
    if (!options) {
        return 2;
    }
    const QString work = args[3];

    AppContext context;
    int status = 0;
    {
        MainWindow window(context, *options);
        SignalCloser closer([&window] { window.close(); });
        window.show();
        QTimer::singleShot(0, &window, [&] {
            if (work == QLatin1String("scan")) {
                click(window, "按钮1");
            } else if (work == QLatin1String("stop") && args.size() >= 6) {
                const int first = args[4].toInt();
                const int count = args[5].toInt();
                DeviceList& list = context.deviceList();
                for (int i = 0; i < count; ++i) {
                    const int row = list.appendRow();
                    list.setCellText(row, kColumnIp,
                                     args[2].toStdString() + "." + std::to_string(first + i));
                    list.setTickState(row, 1);
                }
                click(window, "按钮5");
            }
            std::printf("working\n");
            std::fflush(stdout);
        });
        status = application.exec();
        if (!context.stopWork(kGrace)) {
            std::fflush(nullptr);
            std::_Exit(3);
        }
    }
    context.release();
    return status;
}
