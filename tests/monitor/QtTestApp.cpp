/*
 * Gives tests a single QApplication and two ways to run its event loop for a limited time. Both
 * loops create the application first, then alternate between handling events, carrying out
 * deferred deletes and a short sleep, so that they do not spin.
 */
#include "QtTestApp.h"

#include <cstdlib>

#include <QApplication>
#include <QElapsedTimer>
#include <QThread>

namespace vondrel::test {

QApplication& qtApp() {
    static int argc = 1;
    // QApplication keeps referring to argc and argv, so these are static and outlive the call.
    static char name[] = "monitor-test";
    static char* argv[] = {name, nullptr};
    // A platform already set in the environment wins. This must happen before the application is
    // constructed, which is when Qt reads the variable.
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    // Never deleted, so its destructor does not run during static destruction.
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

bool processUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    qtApp();
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeout.count()) {
            // The condition is asked once more, since it may have come true after the check at the
            // top of the loop.
            return done();
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // deleteLater is only honoured by a running event loop; this stands in for one.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QThread::msleep(2);
    }
    return true;
}

void processFor(std::chrono::milliseconds duration) {
    qtApp();
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < duration.count()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QThread::msleep(2);
    }
}

}  // namespace vondrel::test
