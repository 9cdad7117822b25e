/*
 * Gives the app tests a shared QApplication, bounded event-loop waiting and a ready-made main
 * window with its context. Tests build a Shell, fill its device list, and pump events until the
 * window has caught up.
 */
#pragma once

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <functional>
#include <memory>
#include <string>

#include "app/AppContext.h"
#include "app/MainWindow.h"
#include "control/DeviceList.h"
#include "threading/StopToken.h"

#include <ostream>

// Readable QString values in failure messages.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace vondrel::test {

// One QApplication for the whole test executable, created on first use.
inline QApplication& application() {
    // Static because QApplication keeps references to argc and argv for its whole life.
    static int argc = 1;
    static char name[] = "vondrel-app-test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

// Runs the event loop until `done` holds or a generous time has passed.
inline bool processUntil(const std::function<bool()>& done, int timeoutMs = 30000) {
    QElapsedTimer timer;
    timer.start();
    // The condition is tested before the clock, so one that already holds succeeds even with a
    // timeout of 0.
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // processEvents returns at once when nothing is queued; the pause keeps this loop from
        // spinning.
        QThread::msleep(1);
    }
    return true;
}

inline void processPending() {
    // Handling one event may post others, so several rounds are run.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

// The process-wide objects and a shown main window, released in order afterwards.
struct Shell {
    explicit Shell(const MainWindowOptions& options = {}) {
        application();
        context = std::make_unique<AppContext>();
        window = std::make_unique<MainWindow>(*context, options);
        window->show();
        processPending();
    }
    ~Shell() {
        // The window holds a reference to the context, so it must go first.
        window.reset();
        context->stopWork(std::chrono::seconds(30));
        context->release();
        StopToken::global().reset();
    }

    DeviceList& list() { return context->deviceList(); }

    int addDevice(const std::string& ip, const std::string& name = "",
                  const std::string& state = "未运行脚本", const std::string& log = "") {
        const int row = list().appendRow();
        list().setCellText(row, kColumnIp, ip);
        list().setCellText(row, kColumnName, name);
        list().setCellText(row, kColumnState, state);
        list().setCellText(row, kColumnLog, log);
        return row;
    }

    template <typename T>
    T* find(const char* name) {
        // Matches the Qt object name, searching nested children too; null when none fits.
        return window->findChild<T*>(QString::fromUtf8(name));
    }

    std::unique_ptr<AppContext> context;
    std::unique_ptr<MainWindow> window;
};

}  // namespace vondrel::test
