#pragma once
// The baselines every pacing figure is divided by, measured in the same run as the figure.

#include <chrono>

namespace bench {

// The worker's pause is at least this long after every step.
inline constexpr std::chrono::duration<double> STEP_PAUSE = std::chrono::milliseconds(1);

// Steps per second of a loop whose steps cost `stepSeconds` and pause exactly STEP_PAUSE: the
// most a worker can reach.
inline double PaceLimit(double stepSeconds) {
    return 1.0 / (STEP_PAUSE.count() + stepSeconds);
}

} // namespace bench
