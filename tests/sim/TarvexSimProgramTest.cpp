// The tarvex-sim program as a user runs it: options, log lines, the image file, clean stop.

#include "board/Frame.h"
#include "sim/BoardModel.h"
#include "tests/sim/LoopbackClient.h"
#include "tests/support/SpawnChild.h"
#include "tests/support/Tshark.h"
#include "tests/support/Wait.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;
using simtest::Bytes;

// Applied afresh by each wait in LineWith and End, so a test with several waits may run longer
// than this in total.
constexpr std::chrono::milliseconds DEADLINE{5000};
constexpr std::size_t BOOT_TEXT_SIZE = 64;

// A running tarvex-sim with its standard output on a pipe.
class Program {
public:
    // If the pipe cannot be made, both members stay at -1; poll() ignores a negative descriptor,
    // so LineWith then runs out its deadline and returns nothing.
    explicit Program(const std::vector<std::string>& args) {
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0) {
            return;
        }
        // The parent closes its own copy of the write end right after this, so that read() can
        // report end of file once the child is gone. With that copy open, LineWith would sit out
        // the whole deadline instead.
        m_pid = testsupport::SpawnChild(TARVEX_SIM_PATH, args, out[1], out[1]);
        ::close(out[1]);
        m_out = out[0];
    }
    // A failed ASSERT leaves a test before End is called, so a child still running is killed and
    // reaped here. After End has reaped it, the pid may belong to another process and must not be
    // signalled.
    ~Program() {
        if (m_pid > 0 && !m_exited) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        if (m_out >= 0) {
            ::close(m_out);
        }
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    // The next line of output that contains `part`, within the deadline.
    std::optional<std::string> LineWith(const std::string& part) {
        // Fixed once, so a steady flow of lines that do not match cannot extend the wait.
        const auto end = std::chrono::steady_clock::now() + DEADLINE;
        while (true) {
            const auto nl = m_buffer.find('\n');
            if (nl != std::string::npos) {
                std::string line = m_buffer.substr(0, nl);
                // Lines are consumed whether they match or not, so calls must ask for texts in the
                // order the program prints them; a line skipped by one call cannot be found by a
                // later one.
                m_buffer.erase(0, nl + 1);
                if (line.find(part) != std::string::npos) {
                    return line;
                }
                continue;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                end - std::chrono::steady_clock::now());
            pollfd p{m_out, POLLIN, 0};
            // The remaining time is tested first because a negative timeout would make poll() wait
            // without limit.
            if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) {
                return std::nullopt;
            }
            char chunk[512];
            const ssize_t n = ::read(m_out, chunk, sizeof chunk);
            // At end of file, text left without a closing newline is not returned as a line.
            if (n <= 0) {
                return std::nullopt;
            }
            // A chunk may stop in the middle of a line or hold several; the remainder waits here
            // for the next pass or the next call.
            m_buffer.append(chunk, static_cast<std::size_t>(n));
        }
    }
    // The exit status after `signal` (0: none sent), or nothing if it did not end in time.
    std::optional<int> End(int signal) {
        if (signal != 0) {
            ::kill(m_pid, signal);
        }
        const auto end = std::chrono::steady_clock::now() + DEADLINE;
        while (std::chrono::steady_clock::now() < end) {
            int status = 0;
            const pid_t done = ::waitpid(m_pid, &status, WNOHANG);
            if (done == m_pid) {
                m_exited = true;
                // A death by signal is returned as a negative number, so it cannot be mistaken for
                // an exit status: SIGKILL gives -9, a plain exit gives 0 to 255.
                return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
            }
            // Drain the output so the program never blocks writing it.
            pollfd p{m_out, POLLIN, 0};
            // The 10 ms wait also paces the loop while the program is silent. What is read here is
            // thrown away, so LineWith must be called before End.
            if (::poll(&p, 1, 10) > 0) {
                char chunk[512];
                if (::read(m_out, chunk, sizeof chunk) > 0) {
                    continue;
                }
            }
        }
        // The child is still unreaped here, which leaves the destructor to kill it.
        return std::nullopt;
    }

private:
    pid_t m_pid = -1;
    int m_out = -1;
    bool m_exited = false;
    std::string m_buffer;
};

std::uint16_t PortOf(const std::string& listeningLine) {
    const auto colon = listeningLine.rfind(':');
    return static_cast<std::uint16_t>(std::stoi(listeningLine.substr(colon + 1)));
}

// The payload is 68 bytes: the index in four little-endian bytes, then the text padded with zeros.
// Index -1 travels as FF FF FF FF. The text must not exceed BOOT_TEXT_SIZE, since the copy does
// not check it.
Bytes BootRequest(std::int32_t index, const std::string& text) {
    Bytes payload(4 + BOOT_TEXT_SIZE, 0);
    PutU32LE(payload.data(), static_cast<std::uint32_t>(index));
    std::copy(text.begin(), text.end(), payload.begin() + 4);
    return simtest::Request(MSG_BOOT, payload);
}

TEST(TarvexSimProgram, ServesLogsWritesTheImageAndStopsOnSignal) {
    const auto image = std::filesystem::temp_directory_path() /
                       ("tarvex-sim-image-" + std::to_string(::getpid()) + ".bin");
    // A file left under the same name would satisfy the wait for the image before this program
    // wrote anything.
    std::filesystem::remove(image);
    // Port 0 lets the system pick a free port, so the real one has to be read from the log line.
    Program program({"--listen", "127.0.0.1:0", "--image-out", image.string()});
    const auto listening = program.LineWith("listening on 127.0.0.1:");
    ASSERT_TRUE(listening);
    const std::uint16_t port = PortOf(*listening);
    ASSERT_NE(port, 0);

    simtest::LoopbackClient client;
    ASSERT_TRUE(client.Connect(port));
    EXPECT_TRUE(program.LineWith("connection 1"));
    ASSERT_TRUE(client.Send(simtest::Request(MSG_STATUS_REQUEST)));
    const auto status = client.ReceiveFrame();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->payload.size(), sim::STATUS_RUN_SIZE);
    ASSERT_TRUE(client.Send(simtest::Request(MSG_CALIBRATE, {3, 0xFE})));
    EXPECT_TRUE(program.LineWith("calibrate channel 3 command 254"));

    // A two-line firmware: 01 02 03 04 at address 0, then the end-of-file record.
    struct Line {
        std::int32_t index;
        const char* text;
    };
    // Each record is count, address, type, data and checksum, without the leading colon of a HEX
    // file. The first sums to 04+01+02+03+04 = 0E, and F2 brings that to 00 modulo 256. Every
    // reply is awaited before the next line goes out.
    for (const Line line : {Line{-1, ""}, Line{0, "0400000001020304F2"}, Line{1, "00000001FF"}}) {
        ASSERT_TRUE(client.Send(BootRequest(line.index, line.text)));
        const auto reply = client.ReceiveFrame();
        ASSERT_TRUE(reply);
        ASSERT_EQ(reply->payload.size(), 4u);
        // The reply carries the index back; the cast restores the sign, so that -1 compares equal.
        EXPECT_EQ(static_cast<std::int32_t>(GetU32LE(reply->payload.data())), line.index);
    }
    EXPECT_TRUE(testsupport::WaitUntil([&] { return std::filesystem::exists(image); }));
    std::ifstream file(image, std::ios::binary);
    const Bytes flashed{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    EXPECT_EQ(flashed, (Bytes{1, 2, 3, 4}));
    std::filesystem::remove(image);

    // Zero proves that the program handled the signal: dying of an unhandled SIGINT would give -2.
    EXPECT_EQ(program.End(SIGINT), 0);
}

TEST(TarvexSimProgram, EndsCleanlyOnSigterm) {
    Program program({"--listen", "127.0.0.1:0"});
    const auto listening = program.LineWith("listening on");
    ASSERT_TRUE(listening);
    simtest::LoopbackClient client;
    ASSERT_TRUE(client.Connect(PortOf(*listening)));
    // Waiting for this line makes sure the program has taken the connection before the signal
    // arrives.
    EXPECT_TRUE(program.LineWith("opened"));
    EXPECT_EQ(program.End(SIGTERM), 0) << "an open connection does not hold it";
}

TEST(TarvexSimProgram, CommandLine) {
    struct Case {
        std::vector<std::string> args;
        const char* says;
        int status;
    };
    // 70000 is above the largest port, 65535, and is refused as an option; the last address passes
    // that test and fails only when the program tries to listen.
    const Case cases[] = {
        {{"--help"}, "Usage: tarvex-sim", 0},
        {{"--version"}, "tarvex-sim 1.", 0},
        {{"--bogus"}, "unknown or incomplete option", 1},
        {{"--listen"}, "unknown or incomplete option", 1},
        {{"--listen", "127.0.0.1"}, "--listen wants ADDRESS:PORT", 1},
        {{"--listen", "127.0.0.1:70000"}, "--listen wants ADDRESS:PORT", 1},
        {{"--listen", "not-an-address:5000"}, "cannot listen", 1},
    };
    for (const Case& c : cases) {
        Program program(c.args);
        EXPECT_TRUE(program.LineWith(c.says)) << c.args[0];
        // No signal is sent, so the program has to end by itself; one that kept running would
        // return nothing, which equals no status.
        EXPECT_EQ(program.End(0), c.status) << c.args[0];
    }
}

} // namespace

TEST(TarvexSimProgram, CaptureHoldsTheConversationForWireshark) {
    const std::string capture = (std::filesystem::temp_directory_path() /
                                 ("tarvex-sim-capture-" + std::to_string(::getpid()) + ".pcapng"))
                                    .string();
    Program program({"--listen", "127.0.0.1:0", "--capture", capture});
    const auto listening = program.LineWith("listening on 127.0.0.1:");
    ASSERT_TRUE(listening);
    EXPECT_NE(listening->find("capture to " + capture), std::string::npos);
    // Cut at the comma because PortOf searches for the last colon, and the capture path later in
    // the line could contain one.
    const std::uint16_t port = PortOf(listening->substr(0, listening->find(',')));

    // Three little-endian words: magic 0x11223456, type 1, payload size 0.
    const Bytes statusRequest = {0x56, 0x34, 0x22, 0x11, 0x01, 0x00,
                                 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    const Bytes identify = {0x56, 0x34, 0x22, 0x11, 0x0E, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    Bytes sent;
    Bytes received;
    {
        simtest::LoopbackClient client;
        ASSERT_TRUE(client.Connect(port));
        for (const Bytes& request : {statusRequest, identify}) {
            ASSERT_TRUE(client.Send(request));
            sent.insert(sent.end(), request.begin(), request.end());
            const auto reply = client.ReceiveFrame();
            ASSERT_TRUE(reply);
            // The client returns the header already parsed, so its 12 bytes are rebuilt to compare
            // with the raw stream.
            Bytes header(12);
            PutU32LE(header.data(), reply->header.magic);
            PutU32LE(header.data() + 4, reply->header.type);
            PutU32LE(header.data() + 8, reply->header.size);
            received.insert(received.end(), header.begin(), header.end());
            received.insert(received.end(), reply->payload.begin(), reply->payload.end());
        }
    }
    // The client went out of scope above; its close is awaited before the signal, and the capture
    // is read only after the program has ended.
    EXPECT_TRUE(program.LineWith("connection 1 closed"));
    EXPECT_EQ(program.End(SIGTERM), 0);

    const auto result = testsupport::Tshark(TSHARK_PATH, TARVEX_DISSECTOR_PATH, capture, {port},
                                            {"tcp.dstport", "tarvex.type", "tarvex.size"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.errors, "");
    std::vector<std::string> toBoard;
    std::vector<std::string> fromBoard;
    for (const auto& row : result.rows) {
        // A packet can hold no frame or several, so the types are collected one by one; the
        // destination port tells the direction.
        for (const std::string& type : row["tarvex.type"]) {
            (std::stoi(row["tcp.dstport"].at(0)) == port ? toBoard : fromBoard).push_back(type);
        }
    }
    EXPECT_EQ(toBoard, (std::vector<std::string>{"0x00000001", "0x0000000e"}));
    EXPECT_EQ(fromBoard, (std::vector<std::string>{"0x00000002", "0x0000000e"}));

    // "Follow TCP stream" gives back every byte of both directions.
    const auto hex = [](const Bytes& bytes) {
        // Two lower-case digits per byte, high half first: 0x0E becomes "0e".
        std::string text;
        for (const std::uint8_t b : bytes) {
            static constexpr char DIGITS[] = "0123456789abcdef";
            text += DIGITS[b >> 4];
            text += DIGITS[b & 0xF];
        }
        return text;
    };
    const auto sides = testsupport::FollowedStream(TSHARK_PATH, capture, 0);
    EXPECT_EQ(sides[0], hex(sent));
    EXPECT_EQ(sides[1], hex(received));
    std::filesystem::remove(capture);
}
