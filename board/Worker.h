#pragma once
// The pacing every worker shares (both board links and the loader): test the stop flag, run
// one step, pause until a deadline taken right after the step, again.

#include <atomic>
#include <chrono>
#include <thread>

// Pause after a step that returned true / false; taken in whole milliseconds, rounded up.
inline constexpr std::chrono::microseconds WORKER_PAUSE_OK{20};
inline constexpr std::chrono::microseconds WORKER_PAUSE_FAILED{250};
// Timer slack of a worker thread, so that a 1 ms pause lasts close to 1 ms (the default of
// 50 us would be added to every pause).
inline constexpr unsigned long WORKER_TIMER_SLACK_NS = 1;

// Lowers the calling thread's timer slack to WORKER_TIMER_SLACK_NS.
void LowerTimerSlack();
// The whole pause after a step: WORKER_PAUSE_OK or WORKER_PAUSE_FAILED rounded up to whole
// milliseconds, so never less than 1 ms.
std::chrono::nanoseconds WorkerPause(bool stepSucceeded);

// Runs `step` (returning bool) until `stop` is set; the flag is tested before every step, the
// first one included. Runs on the worker thread itself.
template <class Step> void RunWorker(const std::atomic<bool>& stop, Step&& step) {
    LowerTimerSlack();
    while (!stop.load()) {
        const bool ok = step();
        const auto deadline = std::chrono::steady_clock::now() + WorkerPause(ok);
        while (std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_until(deadline);
        }
    }
}
