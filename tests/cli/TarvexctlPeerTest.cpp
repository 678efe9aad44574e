// tarvexctl against scripted boards on loopback: one that sends more statuses than it is asked
// for, one that breaks its first connection right after its first status.

#include "tests/board/LoopbackPeer.h"
#include "tests/cli/ProgramRun.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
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
constexpr std::uint8_t MSG_IDENTIFY = 14;
constexpr std::uint32_t MSG_RESET = 0x115511FF;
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
    std::size_t connection = 0;
    std::uint32_t type = 0;
    Bytes payload;
};

Bytes StatusFrame(std::uint8_t last) {
    const Bytes status = StatusPayload(last);
    Bytes frame = Header(2, static_cast<std::uint8_t>(status.size()));
    frame.insert(frame.end(), status.begin(), status.end());
    return frame;
}

// What the board does with one frame read: fd, the frame, how many frames came before it on
// all connections.
using Script = std::function<void(int, const Frame&, std::size_t)>;

// One board on 127.0.0.1: takes connections one after another, records every frame it reads
// and hands each to its script.
class ScriptedBoard {
public:
    explicit ScriptedBoard(Script script) : m_script(std::move(script)), m_listen(m_listener.Fd()) {
        m_thread = std::thread([this] { Serve(); });
    }
    ~ScriptedBoard() {
        m_stop = true;
        m_thread.join();
    }
    std::uint16_t Port() const { return m_listener.Port(); }
    // The frames read, once the program has gone (its connections ended, no new one within
    // a while) or the deadline passed.
    std::vector<Frame> Frames() {
        m_stop = true;
        m_thread.join();
        m_thread = std::thread([] {});
        return m_frames;
    }
    static void Send(int fd, const Bytes& bytes) {
        ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    }

private:
    // Ends early only while no connection is open: what a connection carries is read to its
    // end.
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
    void Serve() {
        const auto end = std::chrono::steady_clock::now() + PEER_DEADLINE;
        for (std::size_t connection = 0; Readable(m_listen, end); ++connection) {
            const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            Bytes header;
            Bytes payload;
            while (Read(fd, HEADER, header, end)) {
                const std::size_t size = header[8] | header[9] << 8;
                if (size > 0 && !Read(fd, size, payload, end)) {
                    break;
                }
                const std::uint32_t type = static_cast<std::uint32_t>(
                    header[4] | header[5] << 8 | header[6] << 16 | header[7] << 24);
                m_frames.push_back(Frame{connection, type, size > 0 ? payload : Bytes{}});
                m_script(fd, m_frames.back(), m_frames.size() - 1);
            }
            ::close(fd);
        }
    }

    Script m_script;
    boardtest::LoopbackListener m_listener;
    int m_listen;
    std::atomic<bool> m_stop{false};
    std::vector<Frame> m_frames;
    std::thread m_thread;
};

// Answers every frame with a status reporting code 105 on output 16. Its answer to the first
// status request comes with three unasked statuses behind it, each sent in two parts PART_GAP
// apart, so that the program sees them one by one.
void SplitStatuses(int fd, const Frame&, std::size_t before) {
    const Bytes status = StatusFrame(105);
    if (before > 0) {
        ScriptedBoard::Send(fd, status);
        return;
    }
    // Each extra one's first part goes out with what is before it, its second after the gap.
    const std::size_t cut = HEADER + (status.size() - HEADER) / 2;
    Bytes part = status;
    for (int extra = 0; extra < 3; ++extra) {
        part.insert(part.end(), status.begin(), status.begin() + cut);
        ScriptedBoard::Send(fd, part);
        std::this_thread::sleep_for(PART_GAP); // the board's pace, not a wait
        part.assign(status.begin() + cut, status.end());
    }
    ScriptedBoard::Send(fd, part);
}

// The board reports the single blink already (code 105 on output 16, an earlier run's), and
// sends statuses nobody asked for: set must still send the frame carrying the blink before it
// returns, whatever number of statuses it has seen.
TEST(TarvexctlPeer, ASingleBlinkGoesOutThoughTheBoardSendsUnaskedStatuses) {
    ScriptedBoard board(SplitStatuses);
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

// The first connection breaks right behind its first status (a header announcing 1 MiB, which
// no board sends); later ones answer status requests and identifications.
void BreaksBehindTheFirstStatus(int fd, const Frame& f, std::size_t before) {
    Bytes answer;
    if (f.type == MSG_IDENTIFY) {
        answer = Header(MSG_IDENTIFY, 52);
        const std::string texts = "TVX-PEER 1.0TVX-PEER-BOARD";
        answer.insert(answer.end(), texts.begin(), texts.end());
        answer.resize(HEADER + 52, 0);
    } else if (f.type == MSG_STATUS_REQUEST) {
        answer = StatusFrame(1);
    }
    if (before == 0) {
        answer.insert(answer.end(), {0x56, 0x34, 0x22, 0x11, 2, 0, 0, 0, 0, 0, 0x10, 0});
    }
    ScriptedBoard::Send(fd, answer);
}

// The connection breaks between the first status and the reset: the reset frame cannot go
// out on it. reset succeeds only when some connection carried its frame.
TEST(TarvexctlPeer, AResetThatNeverWentOutIsNoSuccess) {
    ScriptedBoard board(BreaksBehindTheFirstStatus);
    ASSERT_NE(board.Port(), 0);
    const Outcome o =
        RunCtl({"--tcp", "127.0.0.1:" + std::to_string(board.Port()), "--timeout", "3", "reset"});
    EXPECT_TRUE(o.ended);
    int resets = 0;
    for (const Frame& f : board.Frames()) {
        resets += f.type == MSG_RESET ? 1 : 0;
    }
    if (resets == 0) {
        EXPECT_EQ(o.status, 1) << "exit 0 for a reset no connection carried: " << o.err;
    } else {
        EXPECT_EQ(o.status, 0) << o.err;
    }
}

} // namespace
