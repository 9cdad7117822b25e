#pragma once

namespace vondrel {

// How the process's heap treats the big, short-lived reply buffers (frames, screenshots, probe
// replies) that many worker threads allocate and free at once. The implementation is chosen at
// build time (platform/HeapPolicy_*.cpp); where the allocator offers no such control both are
// no-ops.

// Called once at start-up, before any worker exists: every buffer of 256 KiB or more is mapped
// on its own and goes back to the system the moment it is freed. Without it, the allocator
// raises its threshold after the first big free and keeps such buffers in per-thread arenas,
// where twenty views on phones that send endless frames hold about twice the memory the reply
// budget allows, for good.
void mapLargeBuffersApart();

// Hands free heap memory back to the system (a closed monitor frame frees many buffers at once).
void returnFreeHeap();

}  // namespace vondrel
