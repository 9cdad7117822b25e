#pragma once

namespace vondrel {

// The monitor's pause. Units: 0 milliseconds, 1 microseconds, 2 seconds, 3 minutes, 4 hours,
// 5 days; any other unit value counts as that many milliseconds per amount. Amounts below 1
// return at once. On the Qt UI thread every event that arrives meanwhile is dispatched, so the
// windows keep painting and taking input; it never returns early. On any other thread it is a
// plain sleep (such threads own no windows).
void waitWithMessages(int amount, int unit);

// The pause in nanoseconds that (amount, unit) stands for; 0 for amounts below 1.
long long waitWithMessagesNanoseconds(int amount, int unit);

}  // namespace vondrel
