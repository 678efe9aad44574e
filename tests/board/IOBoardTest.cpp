// The I/O image every link shares: its state when new, SetPwm, and the lock that keeps the
// window's stores and the worker's copies whole.

#include "tests/board/ImageSnapshot.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <limits>
#include <thread>
#include <vector>

namespace {

using boardtest::ImageOnly;
using boardtest::ImageSnapshot;
using boardtest::NewImage;
using boardtest::Snapshot;

TEST(IOBoardTest, NewLinkState) {
    for (bool monitorOnly : {false, true}) {
        ImageOnly board(monitorOnly);
        ImageSnapshot image = Snapshot(board);
        ImageSnapshot expected;
        expected.outputSet.fill(1);
        EXPECT_EQ(image, expected) << "monitorOnly " << monitorOnly;
        EXPECT_EQ(image.dip, 0);
        EXPECT_TRUE(image.firstRead);
        EXPECT_FALSE(board.m_bConnected);
        EXPECT_FALSE(board.m_bUpdated);
        EXPECT_EQ(board.m_bMonitorOnly, monitorOnly);
        EXPECT_EQ(board.m_nDigitalInputs, 24U);
        EXPECT_EQ(board.m_nAnalogInputs, 10U);
        EXPECT_EQ(board.m_nDigitalOutputs, 16U);
        EXPECT_EQ(board.m_nPwmOutputs, 2U);
    }
}

struct SetPwmCase {
    std::uint32_t index;
    std::uint16_t value;
    bool stored;
};

class SetPwmTest : public testing::TestWithParam<SetPwmCase> {};

TEST_P(SetPwmTest, StoresOnlyInsideThePwmOutputs) {
    const SetPwmCase& c = GetParam();
    ImageOnly board;
    ImageSnapshot expected = NewImage();
    if (c.stored) {
        expected.pwmSet[c.index] = c.value;
    }
    EXPECT_EQ(board.SetPwm(c.index, c.value), c.stored);
    EXPECT_EQ(Snapshot(board), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Indexes, SetPwmTest,
    testing::Values(SetPwmCase{0, 512, true}, SetPwmCase{1, 65535, true}, SetPwmCase{1, 0, true},
                    SetPwmCase{2, 7, false}, SetPwmCase{3, 7, false},
                    SetPwmCase{std::numeric_limits<std::uint32_t>::max(), 7, false}));

// The window stores a whole set of commands under one hold of m_lock while the worker builds
// blocks: every block carries one set, never a mix, and TSan sees every access.
TEST(IOBoardTest, BlocksNeverMixTwoStores) {
    ImageOnly board;
    // The whole image starts as one set: every code and both PWM values 1.
    ASSERT_TRUE(board.SetPwm(0, DO_OFF));
    ASSERT_TRUE(board.SetPwm(1, DO_OFF));
    std::atomic<bool> done{false};
    std::atomic<int> stores{0};
    std::thread window([&] {
        for (int round = 0; !done; ++round) {
            const std::uint8_t code = (round % 2 == 0) ? DO_ON : DO_OFF;
            {
                std::lock_guard<std::mutex> lock(board.m_lock);
                for (std::uint32_t i = 0; i < board.m_nDigitalOutputs; ++i) {
                    board.m_pOutputSet[i] = code;
                }
                board.m_pPwmSet[0] = code;
                board.m_pPwmSet[1] = code;
            }
            ++stores;
        }
    });

    // Both sides run many times while the other does.
    constexpr int ROUNDS = 2000;
    int blocks = 0;
    int mixed = 0;
    std::vector<std::uint8_t> block(OUTPUT_BLOCK_SIZE);
    while (blocks < ROUNDS || stores < ROUNDS) {
        board.EncodeOutputs(block.data(), false);
        ++blocks;
        const std::uint8_t first = block[OUTPUT_BLOCK_CODES_OFFSET];
        for (std::size_t i = 0; i < DIGITAL_OUTPUTS; ++i) {
            mixed += block[OUTPUT_BLOCK_CODES_OFFSET + i] != first;
        }
        mixed += block[OUTPUT_BLOCK_PWM_OFFSET] != first;
        mixed += block[OUTPUT_BLOCK_PWM_OFFSET + WORD_SIZE] != first;
    }
    done = true;
    window.join();
    EXPECT_EQ(mixed, 0);
}

} // namespace
