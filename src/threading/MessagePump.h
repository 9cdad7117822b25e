#pragma once

#include <functional>
#include <thread>

namespace vondrel {

// The UI thread's message pump as registered through SystemTools::setMessagePump. Waits that
// may run on the UI thread (delay, ThreadLauncher::waitFor) ask for it so the windows keep
// repainting while they wait.
void registerMessagePump(std::function<void()> pump, std::thread::id uiThread);

// The registered pump when the calling thread is the registered UI thread, otherwise empty.
std::function<void()> messagePumpForThisThread();

}  // namespace vondrel
