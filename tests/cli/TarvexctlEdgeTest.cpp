// tarvexctl where a script meets the board's edges: numbers written in other ways than plain
// decimal.

#include "sim/BoardModel.h"
#include "sim/SimServer.h"
#include "tests/cli/ProgramRun.h"

#include <gtest/gtest.h>

namespace {

using clitest::Outcome;
using clitest::RunCtl;

constexpr std::uint32_t MSG_CALIBRATE = 8;
constexpr std::size_t HEADER = 12;

class TarvexctlEdge : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_sim.Listening()); }
    std::vector<std::string> On(std::vector<std::string> args) const {
        args.insert(args.begin(), {"--tcp", "127.0.0.1:" + std::to_string(m_sim.Port())});
        return args;
    }

    sim::SimServer m_sim;
};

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

} // namespace
