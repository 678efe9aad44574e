// The bytes of a loader request: the exact erase request, and how a line fills the 64-byte
// text field, built directly and as the simulated board receives them.

#include "loader/IOBoardTCPBootloader.h"
#include "sim/SimServer.h"
#include "tests/loader/HexFixture.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace {

using loadertest::TempFile;
using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t TEXT_OFFSET = 16; // header 12, line index 4
constexpr std::size_t REQUEST_SIZE = 80;
constexpr std::size_t STEP_LIMIT = 1000;

Bytes EraseRequestBytes() {
    Bytes bytes = {0x56, 0x34, 0x22, 0x11, 0x33, 0x22, 0x55, 0x11,
                   0x44, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF};
    bytes.resize(REQUEST_SIZE, 0x00);
    return bytes;
}

Bytes Encode(std::int32_t index, const std::string& text) {
    Bytes bytes(REQUEST_SIZE, 0xEE); // anything the encoder leaves alone shows
    EncodeBootRequest(bytes.data(), index, text);
    return bytes;
}

// A request for `index` carrying `text`, byte by byte.
Bytes Expected(std::int32_t index, const std::string& text) {
    Bytes bytes = {0x56, 0x34, 0x22, 0x11, 0x33, 0x22, 0x55, 0x11, 0x44, 0x00, 0x00, 0x00};
    for (int shift = 0; shift < 32; shift += 8) {
        bytes.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(index) >> shift));
    }
    bytes.insert(bytes.end(), text.begin(), text.end());
    bytes.resize(REQUEST_SIZE, 0x00);
    return bytes;
}

TEST(BootRequestTest, EraseRequestIsExact) {
    EXPECT_EQ(BOOT_REQUEST_SIZE, 80u);
    EXPECT_EQ(Encode(BOOT_LINE_ERASE, ""), EraseRequestBytes());
}

struct TextCase {
    const char* name;
    std::size_t length;
};

void PrintTo(const TextCase& c, std::ostream* os) {
    *os << c.name;
}

class TextFieldTest : public testing::TestWithParam<TextCase> {};

TEST_P(TextFieldTest, EntryFillsTheFieldByItsLength) {
    const std::string text(GetParam().length, 'C');
    const Bytes bytes = Encode(7, text);
    EXPECT_EQ(bytes, Expected(7, text));
    const auto zeros = static_cast<std::size_t>(
        std::count(bytes.begin() + TEXT_OFFSET, bytes.end(), std::uint8_t{0}));
    EXPECT_EQ(zeros, 64 - text.size());
}

INSTANTIATE_TEST_SUITE_P(Lengths, TextFieldTest,
                         testing::Values(TextCase{"Empty", 0}, TextCase{"Short", 10},
                                         TextCase{"OneShort", 63}, TextCase{"Full", 64}),
                         [](const testing::TestParamInfo<TextCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(BootRequestTest, LongerTextIsCutAtTheField) {
    std::array<std::uint8_t, REQUEST_SIZE + 8> buffer{};
    buffer.fill(0xEE);
    const std::string text(72, 'D');
    EncodeBootRequest(buffer.data(), 3, text);
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + REQUEST_SIZE),
              Expected(3, text.substr(0, 64)));
    EXPECT_TRUE(std::all_of(buffer.begin() + REQUEST_SIZE, buffer.end(),
                            [](std::uint8_t b) { return b == 0xEE; }));
}

// Over loopback: the board receives exactly these frames, each as one 80-byte request.
TEST(BootRequestTest, BoardReceivesTheExactRequests) {
    const std::string full(64, 'F');
    const std::string oneShort(63, 'E');
    const TempFile file(":" + full + "\r\n:" + oneShort + "\r\n:00000001FF\r\n");
    sim::SimServer server;
    CIOBoardTCPBootloader loader(server.Port(), false, sim::LOOPBACK_ADDRESS, file.Path());
    ASSERT_EQ(loader.m_lines, (std::vector<std::string>{full, oneShort, "00000001FF"}));
    ASSERT_TRUE(loadertest::StepUntil(
        loader, [&] { return loader.m_nState == BOOT_STATUS_DONE; }, STEP_LIMIT));

    const std::vector<sim::ReceivedFrame> frames = server.Frames();
    ASSERT_EQ(frames.size(), 4u);
    EXPECT_EQ(frames[0].bytes, EraseRequestBytes());
    EXPECT_EQ(frames[1].bytes, Expected(0, full));
    EXPECT_NE(frames[1].bytes.back(), 0x00); // no zero byte after a full field
    EXPECT_EQ(frames[2].bytes, Expected(1, oneShort));
    EXPECT_EQ(frames[2].bytes.back(), 0x00);
    EXPECT_EQ(frames[3].bytes, Expected(2, "00000001FF"));
    EXPECT_EQ(server.ProtocolErrors(), 0u);
    // The board does not take the two made-up lines, yet answers them.
    EXPECT_EQ(server.BootLoader().Errors().size(), 2u);
}

} // namespace
