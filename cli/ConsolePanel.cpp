/*
 * Writes the panel's texts to standard error, holding a mutex for each line; without verbose,
 * status texts are dropped before the lock is taken.
 */
#include "ConsolePanel.h"

#include <cstdio>

namespace vondrel {

void ConsolePanel::setStatusText(const std::string& text) {
    if (!verbose_)
        return;
    std::lock_guard<std::mutex> guard(outputMutex_);
    std::fprintf(stderr, "%s\n", text.c_str());
}

void ConsolePanel::showInformation(const std::string& text, const std::string& caption) {
    std::lock_guard<std::mutex> guard(outputMutex_);
    std::fprintf(stderr, "%s %s\n", caption.c_str(), text.c_str());
}

}  // namespace vondrel
