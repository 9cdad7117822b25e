#include "monitor/WaitWithMessages.h"

#include <chrono>
#include <thread>

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

namespace vondrel {

long long waitWithMessagesNanoseconds(int amount, int unit) {
    if (amount < 1) {
        return 0;
    }
    // Computed in floating point, as a due time in 100 ns ticks, then made whole.
    double ticks = 0;
    switch (unit) {
        case 1:
            ticks = amount * 10.0;
            break;
        case 0:
            ticks = amount * 1.0 * 10000.0;
            break;
        case 2:
            ticks = amount * 1000.0 * 10000.0;
            break;
        case 3:
            ticks = amount * 60000.0 * 10000.0;
            break;
        case 4:
            ticks = amount * 3600000.0 * 10000.0;
            break;
        case 5:
            ticks = amount * 86400000.0 * 10000.0;
            break;
        default:
            ticks = amount * static_cast<double>(unit) * 10000.0;
            break;
    }
    if (ticks <= 0) {
        // A negative unit makes the product negative: a due time already past.
        return 0;
    }
    if (ticks > 9.2e17) {
        ticks = 9.2e17;
    }
    return static_cast<long long>(ticks) * 100;
}

void waitWithMessages(int amount, int unit) {
    const long long nanoseconds = waitWithMessagesNanoseconds(amount, unit);
    if (nanoseconds <= 0) {
        return;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::nanoseconds(nanoseconds);
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr || QThread::currentThread() != app->thread()) {
        std::this_thread::sleep_until(deadline);
        return;
    }
    // A nested event loop woken by a precise timer: it sleeps in the event dispatcher, so input
    // and paint events are handled the moment they arrive and no CPU is spent polling.
    for (;;) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            return;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::microseconds>(deadline - now).count();
        const long long slice = std::min<long long>((left + 999) / 1000, 24LL * 3600 * 1000);
        QEventLoop loop;
        QTimer timer;
        timer.setSingleShot(true);
        timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
        timer.start(static_cast<int>(slice));
        loop.exec();
    }
}

}  // namespace vondrel
