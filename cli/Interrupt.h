#pragma once
// Ctrl-C (SIGINT) and SIGTERM: every command polls the flag and ends cleanly, deleting its
// links and loaders. SIGPIPE is ignored: a closed output shows as a failed write.

#include <atomic>

namespace ctl {

void InstallInterruptHandler();
bool Interrupted();
// The flag itself, for waits that look at it on their own.
const std::atomic<bool>& InterruptFlag();

} // namespace ctl
