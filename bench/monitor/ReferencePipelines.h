#pragma once

#include "monitor/MonitorContext.h"
#include "net/Bytes.h"

namespace vondrel {
class ViewChannel;
}

namespace vondrel::bench {

// Reply handlers the benchmark sets the control centre's against, each given to the refresh
// workers in place of the product's own; each answers whether the reply was a good frame.

// Every fetched frame decoded on its worker, seen or not, equal to the last or not.
bool decodeEveryReply(ViewChannel& channel, Bytes& reply);

// A full-size decode and a plain stretch on the UI thread, for every reply. The worker waits
// for the UI thread to draw, as a window system that carries a worker's drawing to the window
// would; without that the queue would grow without bound.
bool decodeOnUiThread(ViewChannel& channel, Bytes& reply);

}  // namespace vondrel::bench
