#pragma once

#include <chrono>
#include <functional>

class QApplication;

namespace vondrel::test {

// The one QApplication of a test executable (offscreen platform), made on first use.
QApplication& qtApp();
// Runs the event loop until `done` holds or `timeout` passes; answers `done()` at the end.
bool processUntil(const std::function<bool()>& done,
                  std::chrono::milliseconds timeout = std::chrono::seconds(30));
// Runs the event loop for `duration`.
void processFor(std::chrono::milliseconds duration);

}  // namespace vondrel::test
