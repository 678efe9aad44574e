#pragma once
// The pacing every worker shares: test the stop flag, run one step, pause, again.

#include <atomic>
#include <chrono>
#include <thread>

// Pause after a step that returned true / false; taken in whole milliseconds, rounded up.
inline constexpr std::chrono::microseconds WORKER_PAUSE_OK{20};
inline constexpr std::chrono::microseconds WORKER_PAUSE_FAILED{250};

// Lowers the calling thread's timer slack so that a 1 ms pause lasts close to 1 ms.
void LowerTimerSlack();
// The whole pause after a step: the given pause rounded up to whole milliseconds.
std::chrono::nanoseconds WorkerPause(bool stepSucceeded);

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
