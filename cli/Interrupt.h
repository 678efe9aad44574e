#pragma once
// Ctrl-C (SIGINT) and SIGTERM: every command polls the flag and ends cleanly, deleting its
// links and loaders.

namespace ctl {

void InstallInterruptHandler();
bool Interrupted();

} // namespace ctl
