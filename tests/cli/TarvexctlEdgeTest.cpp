// tarvexctl where a script meets the board's edges: a board slower than the panel's own reply
// wait, a single blink asked for while the board still reports the last one, a frame lost with
// its connection, a reader that goes away, bytes that are no UTF-8, numbers written in other ways
// than plain decimal.

#include "sim/BoardModel.h"
#include "sim/SimServer.h"
#include "tests/cli/ProgramRun.h"
#include "tests/support/Wait.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using clitest::Outcome;
using clitest::RunCtl;
using nlohmann::json;

constexpr std::uint32_t MSG_SET_OUTPUTS = 3;
constexpr std::uint32_t MSG_CALIBRATE = 8;
constexpr std::size_t HEADER = 12;

// One field of the JSON object printed; null when there is none.
json Field(const Outcome& o, const char* name) {
    const json printed = json::parse(o.out, nullptr, false);
    return printed.is_object() && printed.contains(name) ? printed[name] : json();
}

class TarvexctlEdge : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_sim.Listening()); }
    std::vector<std::string> On(std::vector<std::string> args) const {
        args.insert(args.begin(), {"--tcp", "127.0.0.1:" + std::to_string(m_sim.Port())});
        return args;
    }
    std::vector<std::vector<std::uint8_t>> OutputPayloads() const {
        std::vector<std::vector<std::uint8_t>> payloads;
        for (const sim::ReceivedFrame& f : m_sim.FramesOfType(MSG_SET_OUTPUTS)) {
            payloads.emplace_back(f.bytes.begin() + HEADER, f.bytes.end());
        }
        return payloads;
    }

    sim::SimServer m_sim;
};

// A board that answers every configuration and identification request 150 ms late, in
// order: well inside --timeout, so every command gets its answer.
TEST_F(TarvexctlEdge, ABoardSlowerThanTheReplyWaitStillAnswersWithinTheTimeout) {
    sim::ReplyFault slow;
    slow.lateBy = std::chrono::milliseconds(150);
    m_sim.SetStandingFault(sim::ReplyKind::Config, slow);
    m_sim.SetStandingFault(sim::ReplyKind::Identify, slow);

    const Outcome id = RunCtl(On({"--timeout", "3", "--json", "identify"}));
    EXPECT_EQ(id.status, 0) << id.err;
    EXPECT_EQ(Field(id, "firmware"), "TVX-SIM 1.1") << id.out;

    const Outcome get = RunCtl(On({"--timeout", "3", "--json", "config", "get"}));
    EXPECT_EQ(get.status, 0) << get.err;
    EXPECT_EQ(Field(get, "port"), 5000) << get.out;

    const Outcome set = RunCtl(On({"--timeout", "3", "config", "set", "pwm_init=3,4"}));
    EXPECT_EQ(set.status, 0) << set.err;
    EXPECT_EQ(m_sim.Model().Config()[22], 3);
    EXPECT_EQ(m_sim.Model().Config()[24], 4);

    // reset waits for an identification after its frame.
    const Outcome reset = RunCtl(On({"--timeout", "3", "reset"}));
    EXPECT_EQ(reset.status, 0) << reset.err;
}

// The board still reports the single blink of an earlier run (code 105 on output 16): asked
// for it again, set must send it again before it returns.
TEST_F(TarvexctlEdge, ASingleBlinkTheBoardStillReportsGoesOutAgain) {
    m_sim.Model().SetReportedCommands({1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 105});
    m_sim.Model().SetPwm({0, 0});
    const Outcome o = RunCtl(On({"set", "do16=once:2s"}));
    ASSERT_EQ(o.status, 0) << o.err;
    const std::vector<std::uint8_t> once = {0xA1, 0x10, 1, 1, 1, 1,   1,    1,    1, 1, 1, 1,
                                            1,    1,    1, 1, 1, 105, 0xA5, 0x04, 0, 0, 0, 0};
    int carrying = 0;
    for (const auto& payload : OutputPayloads()) {
        carrying += payload == once ? 1 : 0;
    }
    EXPECT_GE(carrying, 1) << "frames with output 16's single blink";
}

// The board drops the connection as the calibration reaches it, without acting on it (the
// simulator closes after its second frame unhandled: the calibration, or the status request
// in front of which it then goes to a closed connection). The identification that follows is
// answered on the next connection; it says nothing of the lost frame.
TEST_F(TarvexctlEdge, ACalibrationLostWithItsConnectionIsNoSuccess) {
    m_sim.Model().ClearCalibrationLog();
    m_sim.CloseAfterFrames(2);
    const Outcome o = RunCtl(On({"--timeout", "2", "calibrate", "4", "max"}));
    EXPECT_TRUE(o.ended);
    if (m_sim.Model().CalibrationLog().empty()) {
        EXPECT_EQ(o.status, 1) << "exit 0 for a calibration the board never took: " << o.err;
    } else {
        EXPECT_EQ(o.status, 0) << o.err;
    }
}

// A script reads a few records and closes the pipe (`tarvexctl watch | head -2`): watch ends
// with status 0, as it does at Ctrl-C, not killed by SIGPIPE (status 141 under pipefail).
TEST_F(TarvexctlEdge, WatchEndsWellWhenItsReaderGoesAway) {
    int out[2];
    ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    const int devNull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    const pid_t pid =
        testsupport::SpawnChild(TARVEXCTL_PATH, On({"watch", "--interval", "10"}), out[1], devNull);
    ::close(out[1]);
    ::close(devNull);
    std::string read;
    char chunk[256];
    while (std::count(read.begin(), read.end(), '\n') < 2) {
        pollfd p{out[0], POLLIN, 0};
        ASSERT_GT(::poll(&p, 1, 10000), 0) << "no records";
        const ssize_t n = ::read(out[0], chunk, sizeof chunk);
        ASSERT_GT(n, 0);
        read.append(chunk, static_cast<std::size_t>(n));
    }
    ::close(out[0]);
    int status = 0;
    const bool ended = testsupport::WaitUntil(
        [&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, std::chrono::milliseconds(10000));
    if (!ended) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    }
    ASSERT_TRUE(ended);
    EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0);
}

// Bytes that are no UTF-8 (0xFF from a board, 0xE9 of a Latin-1 name) in what --json prints,
// or in the message of a refused value: printed as U+FFFD, never an abort.
TEST_F(TarvexctlEdge, JsonOutputTakesBytesThatAreNoUtf8) {
    m_sim.Model().SetFirmwareText("FW\xFF");
    const Outcome id = RunCtl(On({"--json", "identify"}));
    EXPECT_EQ(id.status, 0) << id.err;
    EXPECT_EQ(Field(id, "firmware"), "FW\xEF\xBF\xBD") << id.out;

    const Outcome mac = RunCtl(On({"config", "set", "mac=\xE9"}));
    EXPECT_EQ(mac.status, 2) << mac.err;
    EXPECT_NE(mac.err.find("does not fit"), std::string::npos) << mac.err;

    const auto name = std::filesystem::temp_directory_path() /
                      ("tarvexctl-\xE9-" + std::to_string(::getpid()) + ".hex");
    std::ofstream(name) << ":0400000001020304F2\r\n:00000001FF\r\n";
    const Outcome check = RunCtl({"--json", "check", name.string()});
    std::filesystem::remove(name);
    EXPECT_EQ(check.status, 0) << check.err;
    EXPECT_EQ(Field(check, "ok"), true) << check.out;
}

// --file naming what cannot be read as a file (a directory): a usage error before connecting.
TEST_F(TarvexctlEdge, ConfigSetFromADirectoryIsAUsageError) {
    const Outcome o =
        RunCtl(On({"config", "set", "--file", std::filesystem::temp_directory_path().string()}));
    EXPECT_EQ(o.status, 2) << o.err;
    EXPECT_NE(o.err.find("cannot read"), std::string::npos) << o.err;
    EXPECT_EQ(m_sim.AcceptedCount(), 0u);
}

// Counts, intervals and channels are decimal digits alone: no sign, no 0x, and a leading zero
// is no octal mark (as in the boards' addresses).
TEST_F(TarvexctlEdge, NumbersAreDecimalDigitsAlone) {
    // Refused before connecting; were one taken, it would meet no board and fail with 1.
    sim::SimServer closed;
    closed.StopListening();
    const std::vector<std::vector<std::string>> refused = {
        {"watch", "--count", "-1"},
        {"watch", "--count", "+3"},
        {"watch", "--count", "99999999999999999999"},
        {"watch", "--interval", "0x10"},
        {"watch", "--interval", "-4294967295"},
        {"calibrate", "0x3", "min"},
    };
    for (const auto& args : refused) {
        std::vector<std::string> line = {"--tcp", "127.0.0.1:" + std::to_string(closed.Port()),
                                         "--timeout", "0.3"};
        line.insert(line.end(), args.begin(), args.end());
        const Outcome o = RunCtl(line);
        EXPECT_EQ(o.status, 2) << args[1] << " " << args[2] << ": " << o.err;
    }

    const Outcome o = RunCtl(On({"calibrate", "010", "max"}));
    ASSERT_EQ(o.status, 0) << o.err;
    const auto frames = m_sim.FramesOfType(MSG_CALIBRATE);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(std::vector<std::uint8_t>(frames[0].bytes.begin() + HEADER, frames[0].bytes.end()),
              (std::vector<std::uint8_t>{9, 0xFE}));
}

// A host is four decimal numbers or a name. The resolver's own numeric forms (hex and octal
// fields, fewer than four fields with one in hex) are neither: refused before connecting, as
// "127.1" is, not taken as 127.0.0.1.
TEST_F(TarvexctlEdge, TheResolversNumericFormsAreNoHost) {
    const std::string port = ":" + std::to_string(m_sim.Port());
    for (const char* host : {"0x7f.0.0.1", "127.0.0.0x1", "0x7f000001", "127.0x1", "0X7F.1"}) {
        const Outcome o = RunCtl({"--tcp", host + port, "--timeout", "2", "status"});
        EXPECT_EQ(o.status, 2) << host << ": " << o.err;
        EXPECT_NE(o.err.find("decimal"), std::string::npos) << host << ": " << o.err;
    }
    EXPECT_EQ(m_sim.AcceptedCount(), 0u) << "a refused host made a connection";
}

// A board that goes silent while watch sleeps towards its next record: --timeout bounds the
// wait for its statuses, not the interval (an hour here). Watch ends with 1 and the one record
// it printed, long before the next record is due.
TEST_F(TarvexctlEdge, WatchNoticesASilentBoardWithinTheTimeoutNotAtItsNextRecord) {
    clitest::Program watch(
        On({"--timeout", "0.5", "watch", "--interval", "3600000", "--count", "2"}));
    // A second status request goes out only once the first has been answered.
    ASSERT_TRUE(testsupport::WaitUntil([&] { return m_sim.FramesOfType(1).size() >= 2; }));
    sim::ReplyFault silent;
    silent.withhold = true;
    m_sim.SetStandingFault(sim::ReplyKind::Status, silent);
    const Outcome o = watch.Wait(std::chrono::milliseconds(20000));
    ASSERT_TRUE(o.ended) << "watch still sleeps towards its next record an hour on";
    EXPECT_EQ(o.status, 1) << o.err;
    EXPECT_EQ(std::count(o.out.begin(), o.out.end(), '\n'), 1) << o.out;
    EXPECT_NE(o.err.find("no status within 0.5 s"), std::string::npos) << o.err;
}

} // namespace
