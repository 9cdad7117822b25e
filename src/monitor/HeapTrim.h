#pragma once

namespace vondrel {

// Hands free heap memory back to the system. Big reply buffers freed together (a closed
// monitor frame) otherwise stay in the allocator's arenas for the life of the process.
void returnFreeHeap();

}  // namespace vondrel
