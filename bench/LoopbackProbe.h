#pragma once
// A plain blocking client on the simulator's loopback port, for the baselines: one request,
// its whole reply, nothing else.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace bench {

class LoopbackProbe {
public:
    explicit LoopbackProbe(std::uint16_t port);
    ~LoopbackProbe();
    LoopbackProbe(const LoopbackProbe&) = delete;
    LoopbackProbe& operator=(const LoopbackProbe&) = delete;

    bool Connected() const { return m_fd >= 0; }
    // Sends `request` whole, then reads one frame (header and payload). False on any failure.
    bool RoundTrip(const std::vector<std::uint8_t>& request);
    // Mean seconds of `count` round trips.
    double MeanRoundTrip(const std::vector<std::uint8_t>& request, std::size_t count);
    // Steps per second of the naive worker loop: a round trip, then sleep_for(1 ms), for
    // `duration`. `cpuFraction`, if given, receives the CPU time the loop's thread took, as a
    // fraction of the wall time: what a step at this pace costs at the least.
    double NaiveLoopRate(const std::vector<std::uint8_t>& request,
                         std::chrono::milliseconds duration, double* cpuFraction = nullptr);

private:
    bool ReceiveAll(std::uint8_t* data, std::size_t size);

    int m_fd = -1;
    std::vector<std::uint8_t> m_reply;
};

// The link's own MSG_SET_OUTPUTS frame: every output off, PWM 0.
std::vector<std::uint8_t> SetOutputsFrame();

} // namespace bench
