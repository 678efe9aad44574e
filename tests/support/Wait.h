#pragma once
// Waiting for a condition in tests: poll it until it holds or a deadline passes; never a bare
// sleep.

#include <chrono>
#include <thread>

namespace testsupport {

inline constexpr std::chrono::milliseconds DEFAULT_DEADLINE{5000};

template <class Condition>
bool WaitUntil(Condition&& condition, std::chrono::milliseconds deadline = DEFAULT_DEADLINE) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= end) {
            return condition();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Time one call takes, for tests that bound how long an operation may block.
template <class Action> std::chrono::milliseconds TimeOf(Action&& action) {
    const auto start = std::chrono::steady_clock::now();
    action();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 start);
}

} // namespace testsupport
