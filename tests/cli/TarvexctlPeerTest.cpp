// tarvexctl against a scripted board on loopback: one that sends more statuses than it is asked
// for, each frame in two parts, so that the program sees them one by one.

#include "tests/cli/ProgramRun.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using clitest::Outcome;
using clitest::RunCtl;
using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t HEADER = 12;
constexpr std::uint8_t MSG_STATUS_REQUEST = 1;
constexpr std::uint8_t MSG_SET_OUTPUTS = 3;
constexpr std::chrono::milliseconds PEER_DEADLINE{10000};
// How long the board holds back the second part of each extra status: far longer than the
// program takes to look at a status.
constexpr std::chrono::milliseconds PART_GAP{200};

Bytes Header(std::uint8_t type, std::uint8_t size) {
    return {0x56, 0x34, 0x22, 0x11, type, 0, 0, 0, size, 0, 0, 0};
}

// A status whose outputs report code `last` on output 16 and off elsewhere; PWM 0.
Bytes StatusPayload(std::uint8_t last) {
    Bytes p = {0xA0, 3, 0, 0, 0, 0xA1, 16};
    for (int i = 0; i < 15; ++i) {
        p.push_back(1);
    }
    p.push_back(last);
    p.insert(p.end(), {0xA2, 2, 0, 0, 0xA3, 20});
    p.insert(p.end(), 20, 0);
    p.insert(p.end(), {0xA4, 1, 0, 0xA5, 4, 0, 0, 0, 0});
    return p;
}

struct Frame {
    std::uint8_t type = 0;
    Bytes payload;
};

// One board on 127.0.0.1: accepts one connection, records every frame it reads, and answers
// each with a status reporting code 105 on output 16. Its answer to the first status request
// comes with three unasked statuses behind it, each sent in two parts PART_GAP apart.
class SplitStatusBoard {
public:
    SplitStatusBoard() {
        m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof a;
        if (::bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
            ::listen(m_listen, 4) == 0 &&
            ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &length) == 0) {
            m_port = ntohs(a.sin_port);
        }
        m_thread = std::thread([this] { Serve(); });
    }
    ~SplitStatusBoard() {
        m_stop = true;
        m_thread.join();
        ::close(m_listen);
    }
    std::uint16_t Port() const { return m_port; }
    // The frames read, once the program has closed the connection (or the deadline passed).
    std::vector<Frame> Frames() {
        m_thread.join();
        m_thread = std::thread([] {});
        return m_frames;
    }

private:
    // Ends early only while no connection came: what a connection carries is read to its end.
    bool Readable(int fd, std::chrono::steady_clock::time_point end) {
        while ((fd != m_listen || !m_stop) && std::chrono::steady_clock::now() < end) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 20) > 0) {
                return true;
            }
        }
        return false;
    }
    // Reads `n` bytes; false at the end of the stream or the deadline.
    bool Read(int fd, std::size_t n, Bytes& into, std::chrono::steady_clock::time_point end) {
        into.resize(n);
        std::size_t got = 0;
        while (got < n) {
            if (!Readable(fd, end)) {
                return false;
            }
            const ssize_t r = ::recv(fd, into.data() + got, n - got, 0);
            if (r <= 0) {
                return false;
            }
            got += static_cast<std::size_t>(r);
        }
        return true;
    }
    static void Send(int fd, const Bytes& bytes) {
        ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    }
    void Serve() {
        const auto end = std::chrono::steady_clock::now() + PEER_DEADLINE;
        if (!Readable(m_listen, end)) {
            return;
        }
        const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        const Bytes status = StatusPayload(105);
        const Bytes statusHeader = Header(2, static_cast<std::uint8_t>(status.size()));
        const std::size_t half = status.size() / 2;
        bool first = true;
        Bytes header;
        Bytes payload;
        while (Read(fd, HEADER, header, end)) {
            const std::size_t size = header[8];
            if (size > 0 && !Read(fd, size, payload, end)) {
                break;
            }
            m_frames.push_back(Frame{header[4], size > 0 ? payload : Bytes{}});
            Bytes answer = statusHeader;
            answer.insert(answer.end(), status.begin(), status.end());
            if (!first || header[4] != MSG_STATUS_REQUEST) {
                Send(fd, answer);
                continue;
            }
            first = false;
            // The answer, then three unasked statuses: each one's first part goes out with
            // what is before it, its second part after the gap.
            for (int extra = 0; extra < 3; ++extra) {
                answer.insert(answer.end(), statusHeader.begin(), statusHeader.end());
                answer.insert(answer.end(), status.begin(), status.begin() + half);
                Send(fd, answer);
                std::this_thread::sleep_for(PART_GAP); // the board's pace, not a wait
                answer.assign(status.begin() + half, status.end());
            }
            Send(fd, answer);
        }
        ::close(fd);
    }

    int m_listen = -1;
    std::uint16_t m_port = 0;
    std::atomic<bool> m_stop{false};
    std::vector<Frame> m_frames;
    std::thread m_thread;
};

// The board reports the single blink already (code 105 on output 16, an earlier run's), and
// sends statuses nobody asked for: set must still send the frame carrying the blink before it
// returns, whatever number of statuses it has seen.
TEST(TarvexctlPeer, ASingleBlinkGoesOutThoughTheBoardSendsUnaskedStatuses) {
    SplitStatusBoard board;
    ASSERT_NE(board.Port(), 0);
    const Outcome o = RunCtl({"--tcp", "127.0.0.1:" + std::to_string(board.Port()), "--timeout",
                              "3", "set", "do16=once:2s"});
    ASSERT_EQ(o.status, 0) << o.err;
    const Bytes once = {0xA1, 0x10, 1, 1, 1, 1,   1,    1,    1, 1, 1, 1,
                        1,    1,    1, 1, 1, 105, 0xA5, 0x04, 0, 0, 0, 0};
    int carrying = 0;
    for (const Frame& f : board.Frames()) {
        carrying += f.type == MSG_SET_OUTPUTS && f.payload == once ? 1 : 0;
    }
    EXPECT_GE(carrying, 1) << "frames with output 16's single blink before set returned";
}

} // namespace
