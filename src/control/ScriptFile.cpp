#include "control/ScriptFile.h"

#include "control/StopAwareFile.h"
#include "control/Utf8Path.h"

namespace vondrel {

namespace {

ScriptFileRead refused(ScriptFileProblem problem) {
    ScriptFileRead read;
    read.problem = problem;
    return read;
}

}  // namespace

ScriptFileRead readScriptFile(const std::string& path) {
    StopAwareFile file(pathFromUtf8(path));
    if (!file.opened())
        return refused(ScriptFileProblem::unreadable);
    const std::optional<std::uintmax_t> size = file.knownSize();
    if (size && *size > kScriptFileLimit)
        return refused(ScriptFileProblem::tooLarge);
    ScriptFileRead read;
    // Read into one buffer of the file's size, not a doubling one that would hold it twice.
    if (size)
        read.bytes.reserve(static_cast<std::size_t>(*size));
    std::uint8_t buffer[64 * 1024];
    for (;;) {
        std::size_t got = 0;
        switch (file.read(buffer, sizeof buffer, got)) {
            case StopAwareFile::Status::data:
                break;
            case StopAwareFile::Status::end:
                return read;
            case StopAwareFile::Status::failed:
                return refused(ScriptFileProblem::unreadable);
            case StopAwareFile::Status::stopped:
                return refused(ScriptFileProblem::stopped);
        }
        if (read.bytes.size() + got > kScriptFileLimit)
            return refused(ScriptFileProblem::tooLarge);  // no size to tell, or it grew since
        read.bytes.insert(read.bytes.end(), buffer, buffer + got);
    }
}

}  // namespace vondrel
