#include "cli/Interrupt.h"

#include <atomic>
#include <csignal>

namespace ctl {

namespace {

std::atomic<bool> g_interrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

extern "C" void OnStopSignal(int) {
    g_interrupted.store(true);
}

} // namespace

void InstallInterruptHandler() {
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
    // A reader that closed its pipe (`watch | head`) ends the command through the failed
    // write, with the links deleted, instead of killing the program.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, nullptr);
}

bool Interrupted() {
    return g_interrupted.load();
}

const std::atomic<bool>& InterruptFlag() {
    return g_interrupted;
}

} // namespace ctl
