#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "control/BatchBoard.h"
#include "control/CommandContext.h"
#include "control/RowOutcome.h"

namespace vondrel {

// One batch command over the ticked rows: which pool bound, and what one task does for one
// device. `run` answers the text for the row's 操作日志 cell and how the request ended.
struct BatchSpec {
    std::int32_t maxPending = 10;
    std::function<RowResult(const std::string& address)> run;
    std::int64_t postPauseMs = 10;  // the pause after each row, ticked or not
    // Where the batch counts its rows and hears a cancel; none: nothing counted, no cancel.
    std::shared_ptr<BatchRun> tracked;
};

// The batch driver, on the calling (detached) thread: reads the row count once, posts every
// row ticked at its turn through a pool of its own, keeping at most maxPending tasks pending,
// drains, shuts the pool down. Each task carries the address its row held when it was posted
// and writes its result to the row holding that address when it ends (nowhere if none does),
// so sorting or clearing meanwhile never mixes phones up. A row is marked pending when it is
// posted, which clears the mark of its previous command and of no other row's.
// A tracked batch counts the rows ticked at its start as its total and each ended request.
// Its cancel posts nothing more: a task whose request the cancel stopped keeps its row's text,
// and so does every ticked row not yet posted; both are marked cancelled. The run is finished
// when the pool has drained.
void runBatch(CommandContext& context, const BatchSpec& spec);

// The same batch over a list of addresses instead of ticked rows (the command line has no
// list): each address posted in order through a pool of its own, at most maxPending pending,
// `run`'s answer left to the caller. Drained and shut down before it returns.
void runAddressBatch(SystemTools& tools, const std::vector<std::string>& addresses,
                     const BatchSpec& spec);

// Requests of batch tasks in flight across the process, and the most seen at once since the
// last reset: figures for benchmarks and diagnostics.
struct BatchInFlight {
    static std::int32_t now();
    static std::int32_t peak();
    static void resetPeak();
};

}  // namespace vondrel
