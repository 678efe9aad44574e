/*
 * Times request and reply exchanges over one blocking TCP connection to the loopback address. The
 * constructor connects, and both measurements repeat the same exchange on that socket, reusing one
 * reply buffer. A failed exchange ends a measurement with 0.0 instead of a partial figure. A
 * separate builder supplies an output frame to send.
 */
#include "bench/LoopbackProbe.h"

#include "bench/Pace.h"
#include "bench/Stats.h"
#include "board/Frame.h"
#include "board/Records.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace bench {

namespace {

// User and system time of the calling thread.
double ThreadCpuSeconds() {
    // RUSAGE_THREAD leaves out other threads of the process, such as a server running beside the
    // probe.
    rusage usage{};
    ::getrusage(RUSAGE_THREAD, &usage);
    const auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

} // namespace

LoopbackProbe::LoopbackProbe(std::uint16_t port) {
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (m_fd >= 0 && ::connect(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(m_fd);
        // Marks the probe as unconnected and keeps the destructor from closing the descriptor
        // twice.
        m_fd = -1;
    }
}

LoopbackProbe::~LoopbackProbe() {
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

bool LoopbackProbe::ReceiveAll(std::uint8_t* data, std::size_t size) {
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = ::recv(m_fd, data + got, size - got, 0);
        // Zero means the peer closed the connection, a negative value an error; either way the
        // missing bytes are given up.
        if (n <= 0) {
            return false;
        }
        got += static_cast<std::size_t>(n);
    }
    return true;
}

bool LoopbackProbe::RoundTrip(const std::vector<std::uint8_t>& request) {
    // MSG_NOSIGNAL turns a closed peer into a failed send instead of a SIGPIPE that could end the
    // process. A partial send counts as failure too.
    if (::send(m_fd, request.data(), request.size(), MSG_NOSIGNAL) !=
        static_cast<ssize_t>(request.size())) {
        return false;
    }
    std::uint8_t header[FRAME_HEADER_SIZE];
    if (!ReceiveAll(header, sizeof header)) {
        return false;
    }
    const FrameHeader frame = DecodeFrameHeader(header);
    // The size comes from the peer, so it is bounded before it decides how much memory the reply
    // takes.
    if (frame.size > FRAME_SIZE_LIMIT) {
        return false;
    }
    m_reply.resize(frame.size);
    // With an empty payload this succeeds at once, without waiting on the socket.
    return ReceiveAll(m_reply.data(), m_reply.size());
}

double LoopbackProbe::MeanRoundTrip(const std::vector<std::uint8_t>& request, std::size_t count) {
    const auto start = Clock::now();
    for (std::size_t i = 0; i < count; ++i) {
        if (!RoundTrip(request)) {
            return 0.0;
        }
    }
    // The count must be above zero, as it is the divisor.
    return Seconds(Clock::now() - start) / static_cast<double>(count);
}

double LoopbackProbe::NaiveLoopRate(const std::vector<std::uint8_t>& request,
                                    std::chrono::milliseconds duration, double* cpuFraction) {
    const double cpu0 = ThreadCpuSeconds();
    const auto start = Clock::now();
    const auto end = start + duration;
    std::size_t steps = 0;
    while (Clock::now() < end) {
        if (!RoundTrip(request)) {
            return 0.0;
        }
        ++steps;
        // The pause comes on top of the exchange: a 0.1 ms round trip makes a step of at least 1.1
        // ms, about 909 per second at most.
        std::this_thread::sleep_for(
            std::chrono::duration_cast<std::chrono::nanoseconds>(STEP_PAUSE));
    }
    // The last step can run past the end time, so the rate uses the measured time, not the
    // requested duration.
    const double wall = Seconds(Clock::now() - start);
    if (cpuFraction != nullptr) {
        *cpuFraction = (ThreadCpuSeconds() - cpu0) / wall;
    }
    return static_cast<double>(steps) / wall;
}

std::vector<std::uint8_t> SetOutputsFrame() {
    std::vector<std::uint8_t> frame(FRAME_HEADER_SIZE + OUTPUT_BLOCK_SIZE, 0);
    EncodeFrameHeader(frame.data(), MSG_SET_OUTPUTS, static_cast<std::uint32_t>(OUTPUT_BLOCK_SIZE));
    std::uint8_t* block = frame.data() + FRAME_HEADER_SIZE;
    block[0] = TAG_OUTPUTS;
    block[RECORD_LENGTH_OFFSET] = static_cast<std::uint8_t>(OUTPUT_CODES_SIZE);
    for (std::size_t i = 0; i < OUTPUT_CODES_SIZE; ++i) {
        block[OUTPUT_BLOCK_CODES_OFFSET + i] = DO_OFF;
    }
    // The PWM offset points at the values, so their tag sits one record header earlier. The values
    // keep the zeros the vector was filled with.
    block[OUTPUT_BLOCK_PWM_OFFSET - RECORD_HEADER_SIZE] = TAG_PWM;
    block[OUTPUT_BLOCK_PWM_OFFSET - RECORD_HEADER_SIZE + RECORD_LENGTH_OFFSET] =
        static_cast<std::uint8_t>(PWM_SIZE);
    return frame;
}

} // namespace bench
