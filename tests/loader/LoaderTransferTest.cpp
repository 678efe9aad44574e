// Whole transfers against the simulator over loopback: a real-size firmware arrives byte for
// byte, the states walk in order, and nothing goes out once the board has named the last line.

#include "loader/IOBoardTCPBootloader.h"
#include "sim/SimBootLoader.h"
#include "sim/SimServer.h"
#include "tests/loader/HexFixture.h"
#include "tests/support/Wait.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <numeric>
#include <vector>

namespace {

using loadertest::TempFile;
using namespace std::chrono_literals;

// A transfer of about 4,000 lines at one line per millisecond or more, with room for slow
// sanitizer builds.
constexpr std::chrono::milliseconds TRANSFER_DEADLINE{120000};
// How long the board watches for a request that must not come.
constexpr std::chrono::milliseconds QUIET_WATCH{300};
// A small firmware for step-by-step runs.
constexpr std::uint32_t SMALL_BASE = 0x0000F800;
constexpr std::size_t SMALL_BYTES = 4096;
constexpr std::size_t STEP_LIMIT = 100000;
constexpr std::size_t STEPS_AFTER_DONE = 20;
constexpr std::size_t MIN_REAL_SIZE_LINES = 3800;

// The order of the states a transfer walks through.
int Rank(std::int32_t state) {
    switch (state) {
    case BOOT_STATUS_WAIT_FOR_CONNECTION:
        return 0;
    case BOOT_STATUS_ERASE:
        return 1;
    case BOOT_STATUS_RUNNING:
        return 2;
    case BOOT_STATUS_DONE:
        return 3;
    default:
        return -1;
    }
}

// The requests of a clean transfer: the erase, then every line once, in order.
std::vector<std::int32_t> CleanRequests(std::size_t lines) {
    std::vector<std::int32_t> indices(lines + 1);
    std::iota(indices.begin(), indices.end(), BOOT_LINE_ERASE);
    return indices;
}

std::vector<std::uint8_t> FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(LoaderTransferTest, RealSizeFirmwareArrivesByteIdentical) {
    const auto image = loadertest::MakeImage(loadertest::REAL_SIZE_BASE,
                                             loadertest::REAL_SIZE_BYTES, loadertest::IMAGE_SEED);
    const auto records = loadertest::ImageRecords(image);
    ASSERT_GE(records.size(), MIN_REAL_SIZE_LINES);
    const TempFile file(loadertest::HexText(records, loadertest::CR_LF));
    const TempFile imageOut("");

    sim::SimServer server;
    ASSERT_TRUE(server.Listening());
    sim::SimBootLoader& board = server.BootLoader();
    board.SetImageOutput(imageOut.Path());

    auto loader = std::make_unique<CIOBoardTCPBootloader>(server.Port(), true,
                                                          sim::LOOPBACK_ADDRESS, file.Path());
    ASSERT_TRUE(loader->m_thread.joinable());

    // Watch the state and the line while the transfer runs: they only ever move forward.
    int lastRank = Rank(BOOT_STATUS_WAIT_FOR_CONNECTION);
    std::int32_t lastLine = BOOT_LINE_ERASE;
    bool sawRunning = false;
    bool backwards = false;
    const bool done = testsupport::WaitUntil(
        [&] {
            const std::int32_t state = loader->m_nState;
            const std::int32_t line = loader->m_nLine;
            backwards = backwards || Rank(state) < lastRank || line < lastLine;
            sawRunning = sawRunning || state == BOOT_STATUS_RUNNING;
            lastRank = Rank(state);
            lastLine = line;
            return state == BOOT_STATUS_DONE;
        },
        TRANSFER_DEADLINE);
    ASSERT_TRUE(done) << "stopped at line " << loader->m_nLine << " state " << loader->m_nState;
    EXPECT_FALSE(backwards);
    EXPECT_TRUE(sawRunning);
    EXPECT_EQ(loader->m_nLine.load(), static_cast<std::int32_t>(records.size()) - 1);

    EXPECT_EQ(board.Image(), image.bytes);
    EXPECT_EQ(board.ImageBase(), image.base);
    EXPECT_EQ(board.StartAddress(), image.base);
    EXPECT_TRUE(board.Errors().empty());
    EXPECT_EQ(FileBytes(imageOut.Path()), image.bytes);
    EXPECT_EQ(board.RequestIndices(), CleanRequests(records.size()));

    // Done: the connection stays open and nothing more is sent.
    const std::size_t frames = server.FrameCount();
    EXPECT_FALSE(testsupport::WaitUntil([&] { return server.FrameCount() > frames; }, QUIET_WATCH));
    EXPECT_TRUE(loader->m_bConnected.load());
    EXPECT_EQ(server.ConnectionCount(), 1u);
    EXPECT_EQ(server.AcceptedCount(), 1u);
    EXPECT_EQ(loader->m_nState.load(), BOOT_STATUS_DONE);

    loader.reset();
    EXPECT_TRUE(server.WaitForConnections(0, 1000ms));
}

TEST(LoaderTransferTest, StatesWalkInOrderOneLinePerReply) {
    const auto image = loadertest::MakeImage(SMALL_BASE, SMALL_BYTES, loadertest::IMAGE_SEED);
    const auto records = loadertest::ImageRecords(image);
    const auto count = static_cast<std::int32_t>(records.size());
    const TempFile file(loadertest::HexText(records, loadertest::CR_LF));
    sim::SimServer server;
    sim::SimBootLoader& board = server.BootLoader();
    CIOBoardTCPBootloader loader(server.Port(), false, sim::LOOPBACK_ADDRESS, file.Path());
    ASSERT_FALSE(loader.m_thread.joinable());
    EXPECT_EQ(loader.m_nState.load(), BOOT_STATUS_WAIT_FOR_CONNECTION);
    EXPECT_EQ(loader.m_nLine.load(), BOOT_LINE_ERASE);

    // The first step only connects.
    EXPECT_TRUE(loader.Exchange());
    EXPECT_EQ(loader.m_nState.load(), BOOT_STATUS_ERASE);
    EXPECT_EQ(loader.m_nLine.load(), BOOT_LINE_ERASE);
    EXPECT_EQ(board.RequestCount(), 0u);

    // The erase request, answered -1: line 0 is next.
    EXPECT_TRUE(loader.Exchange());
    EXPECT_EQ(loader.m_nState.load(), BOOT_STATUS_ERASE);
    EXPECT_EQ(loader.m_nLine.load(), 0);
    EXPECT_EQ(board.RequestIndices(), std::vector<std::int32_t>{BOOT_LINE_ERASE});

    for (std::int32_t line = 0; line + 1 < count; ++line) {
        ASSERT_TRUE(loader.Exchange());
        ASSERT_EQ(loader.m_nState.load(), BOOT_STATUS_RUNNING) << "line " << line;
        ASSERT_EQ(loader.m_nLine.load(), line + 1);
    }
    EXPECT_TRUE(loader.Exchange());
    EXPECT_EQ(loader.m_nState.load(), BOOT_STATUS_DONE);
    EXPECT_EQ(loader.m_nLine.load(), count - 1);
    EXPECT_EQ(board.RequestIndices(), CleanRequests(records.size()));
    EXPECT_EQ(board.Image(), image.bytes);

    for (std::size_t i = 0; i < STEPS_AFTER_DONE; ++i) {
        EXPECT_TRUE(loader.Exchange());
    }
    EXPECT_EQ(board.RequestCount(), records.size() + 1);
    EXPECT_EQ(loader.m_nState.load(), BOOT_STATUS_DONE);
    EXPECT_TRUE(loader.m_bConnected.load());
    EXPECT_EQ(server.AcceptedCount(), 1u);
}

TEST(LoaderTransferTest, OneEntryListIsDoneAfterItsLine) {
    const TempFile file(":00000001FF\r\n");
    sim::SimServer server;
    CIOBoardTCPBootloader loader(server.Port(), false, sim::LOOPBACK_ADDRESS, file.Path());
    ASSERT_TRUE(loadertest::StepUntil(
        loader, [&] { return loader.m_nState == BOOT_STATUS_DONE; }, STEP_LIMIT));
    EXPECT_EQ(server.BootLoader().RequestIndices(), CleanRequests(1));
    EXPECT_EQ(loader.m_nLine.load(), 0);
    EXPECT_TRUE(server.BootLoader().Complete());
}

TEST(LoaderTransferTest, NoBoardListeningKeepsWaitingForConnection) {
    const TempFile file(":00000001FF\n");
    sim::SimServer server;
    const std::uint16_t port = server.Port();
    server.StopListening();
    CIOBoardTCPBootloader loader(port, false, sim::LOOPBACK_ADDRESS, file.Path());
    EXPECT_FALSE(loader.Exchange());
    EXPECT_FALSE(loader.Exchange());
    EXPECT_EQ(loader.m_nState.load(), BOOT_STATUS_WAIT_FOR_CONNECTION);
    EXPECT_FALSE(loader.m_bConnected.load());
    // The board comes up: the next step connects.
    ASSERT_TRUE(server.Restart());
    EXPECT_TRUE(loader.Exchange());
    EXPECT_EQ(loader.m_nState.load(), BOOT_STATUS_ERASE);
}

// ---- Whether the board may have been erased, judged once the worker has stopped ----------

struct EraseSentCase {
    const char* name;
    bool listening;
    std::size_t steps;
    bool eraseSent;     // what the loader says after Stop
    std::size_t erases; // what the board saw
};

class EraseSent : public testing::TestWithParam<EraseSentCase> {};

TEST_P(EraseSent, SaysWhetherAnEraseRequestWentOut) {
    const EraseSentCase& c = GetParam();
    const TempFile file(":00000001FF\r\n");
    sim::SimServer server;
    const std::uint16_t port = server.Port();
    if (!c.listening) {
        server.StopListening();
    }
    CIOBoardTCPBootloader loader(port, false, sim::LOOPBACK_ADDRESS, file.Path());
    for (std::size_t i = 0; i < c.steps; ++i) {
        loader.Exchange();
    }
    loader.Stop();
    EXPECT_EQ(loader.m_bEraseSent.load(), c.eraseSent);
    EXPECT_EQ(server.BootLoader().EraseCount(), c.erases);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, EraseSent,
    testing::Values(EraseSentCase{"Unreachable", false, 2, false, 0},
                    // Connected, so the state says BOOT_STATUS_ERASE, yet nothing went out.
                    EraseSentCase{"ConnectedOnly", true, 1, false, 0},
                    EraseSentCase{"EraseRequested", true, 2, true, 1},
                    EraseSentCase{"Done", true, 3, true, 1}),
    [](const testing::TestParamInfo<EraseSentCase>& info) { return std::string(info.param.name); });

TEST(LoaderTransferTest, ALoaderOnABadFileSendsNoErase) {
    CIOBoardTCPBootloader loader(0, true, sim::LOOPBACK_ADDRESS, "/nonexistent/tarvex/fw.hex");
    loader.Stop();
    EXPECT_EQ(loader.m_nState.load(), BOOT_STATUS_BAD_FILE);
    EXPECT_FALSE(loader.m_bEraseSent.load());
}

} // namespace
