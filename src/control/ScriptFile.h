#pragma once

#include <cstdint>
#include <string>

#include "net/Bytes.h"

namespace vondrel {

// The largest script or upload file sent: a larger one is refused before anything is sent.
inline constexpr std::uint64_t kScriptFileLimit = std::uint64_t{64} << 20;

// Why a script file gives nothing to send. The window and the command line refuse each one the
// same way: nothing is sent, and the operator is told.
enum class ScriptFileProblem {
    none,
    unreadable,  // missing, a folder, forbidden, or broke off while being read
    tooLarge,    // over kScriptFileLimit, by its size or, for a pipe or a device, as it is read
    stopped,     // the process-wide stop came while it was still being read
};

struct ScriptFileRead {
    Bytes bytes;  // the whole file; empty unless problem is none
    ScriptFileProblem problem = ScriptFileProblem::none;
};

// The whole file at `path` (a UTF-8 text) as bytes, or the reason there are none. A pipe or a
// FIFO is read as it comes and never waited on past the process-wide stop.
ScriptFileRead readScriptFile(const std::string& path);

}  // namespace vondrel
