/*
 * Reduces timing samples, held as plain doubles, to a mean, a nearest-rank percentile or a
 * maximum, each 0 for an empty set.
 */
#pragma once
// Summaries of timing samples.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <numeric>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

inline double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

inline double Mean(const std::vector<double>& samples) {
    if (samples.empty()) {
        return 0.0;
    }
    return std::accumulate(samples.begin(), samples.end(), 0.0) /
           static_cast<double>(samples.size());
}

// The sample below which `fraction` of the samples lie (nearest rank).
inline double Percentile(std::vector<double> samples, double fraction) {
    if (samples.empty()) {
        return 0.0;
    }
    // Sorts the by-value copy, so the caller's samples keep their order.
    std::sort(samples.begin(), samples.end());
    const auto rank = static_cast<std::size_t>(std::ceil(fraction * samples.size()));
    // Ranks count from 1: five samples at 0.5 give ceil(2.5) = 3, index 2. The clamp keeps
    // fraction 0 off index -1.
    return samples[std::clamp<std::size_t>(rank, 1, samples.size()) - 1];
}

inline double Max(const std::vector<double>& samples) {
    return samples.empty() ? 0.0 : *std::max_element(samples.begin(), samples.end());
}

} // namespace bench
