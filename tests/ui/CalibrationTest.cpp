// The six calibration buttons through the real window: the exact request each one sends to the
// simulated board for the selected analog input, and when nothing goes out.

#include "sim/BoardModel.h"
#include "tests/ui/CommandsFixture.h"

#include <ostream>
#include <vector>

namespace {

using namespace commandstest;

// No radio of the "Calibration" group is checked.
constexpr int NO_RADIO = 0;
constexpr std::size_t CALIBRATE_FRAME_SIZE = FRAME_HEADER_SIZE + CALIBRATE_PAYLOAD_SIZE;

// The whole request as the board receives it; "MAX" with radio "10" reads
// 56 34 22 11 08 00 00 00 02 00 00 00 09 FE.
std::vector<std::uint8_t> CalibrateFrame(std::uint8_t channel, std::uint8_t command) {
    return {0x56, 0x34, 0x22, 0x11, 0x08, 0x00,    0x00,
            0x00, 0x02, 0x00, 0x00, 0x00, channel, command};
}

class Calibration : public CommandsFixture {
public:
    // Selects a channel radio by a click, or clears the group as the program can.
    void SelectChannel(int radio) {
        if (radio != NO_RADIO) {
            Click(radio);
            return;
        }
        for (int id = IDC_CAL_CHANNEL1; id <= IDC_CAL_CHANNEL10; ++id) {
            dlg().GetDlgItemAs<CButton>(id)->SetCheck(BST_UNCHECKED);
        }
    }

    // Waits until the board has logged `count` calibration commands.
    std::vector<sim::CalibrationEntry> LogOf(std::size_t count) {
        EXPECT_TRUE(TickUntil([&] { return model().CalibrationLog().size() >= count; }));
        return model().CalibrationLog();
    }
};

// ---- What is sent --------------------------------------------------------------------------

struct SendCase {
    const char* name;
    int radio;
    int button;
    std::uint8_t channel;
    std::uint8_t command;
};

void PrintTo(const SendCase& c, std::ostream* os) {
    *os << c.name;
}

class CalibrationSends : public Calibration, public testing::WithParamInterface<SendCase> {};

TEST_P(CalibrationSends, OneRequestWithTheChannelAndCommandOfTheButton) {
    ASSERT_NE(ConnectTcp(), nullptr);
    SelectChannel(GetParam().radio);
    Click(GetParam().button);

    const std::vector<sim::CalibrationEntry> expected = {{GetParam().channel, GetParam().command}};
    EXPECT_EQ(LogOf(1), expected);
    const auto frames = server.FramesOfType(wiretest::CALIBRATE_TYPE);
    ASSERT_EQ(frames.size(), 1u);
    ASSERT_EQ(frames[0].bytes.size(), CALIBRATE_FRAME_SIZE);
    EXPECT_EQ(frames[0].bytes, CalibrateFrame(GetParam().channel, GetParam().command));
    EXPECT_TRUE(m_host.messageBoxes.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CalibrationSends,
    testing::Values(SendCase{"MinAi3", IDC_CAL_CHANNEL3, IDC_CAL_MIN, 2, CAL_MIN},
                    SendCase{"MaxAi10", IDC_CAL_CHANNEL10, IDC_CAL_MAX, 9, CAL_MAX},
                    SendCase{"CenAi1", IDC_CAL_CHANNEL1, IDC_CAL_CEN, 0, CAL_CEN},
                    SendCase{"CenAAi6", IDC_CAL_CHANNEL6, IDC_CAL_CEN_A, 5, CAL_CEN_A},
                    SendCase{"SaveWithAi7Selected", IDC_CAL_CHANNEL7, IDC_CAL_SAVE, 0, CAL_SAVE},
                    SendCase{"ResetWithAi10Selected", IDC_CAL_CHANNEL10, IDC_CAL_RESET, 0,
                             CAL_RESET},
                    SendCase{"SaveWithNoRadio", NO_RADIO, IDC_CAL_SAVE, 0, CAL_SAVE},
                    SendCase{"ResetWithNoRadio", NO_RADIO, IDC_CAL_RESET, 0, CAL_RESET}),
    [](const testing::TestParamInfo<SendCase>& info) { return std::string(info.param.name); });

// ---- When nothing is sent ------------------------------------------------------------------

class ChannelButtonWithoutRadio : public Calibration, public testing::WithParamInterface<int> {};

TEST_P(ChannelButtonWithoutRadio, SendsNothing) {
    ASSERT_NE(ConnectTcp(), nullptr);
    SelectChannel(NO_RADIO);
    Click(GetParam());
    // "SAVE" goes out on the same connection afterwards: it is the only command the board saw.
    Click(IDC_CAL_SAVE);
    const std::vector<sim::CalibrationEntry> onlySave = {{0, CAL_SAVE}};
    EXPECT_EQ(LogOf(1), onlySave);
    EXPECT_EQ(server.FramesOfType(wiretest::CALIBRATE_TYPE).size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Buttons, ChannelButtonWithoutRadio,
                         testing::Values(IDC_CAL_MIN, IDC_CAL_CEN, IDC_CAL_CEN_A, IDC_CAL_MAX),
                         [](const testing::TestParamInfo<int>& info) {
                             return "Button" + std::to_string(info.param);
                         });

// ---- Under a validation box ----------------------------------------------------------------

// The channel is the radio the operator selected, even when an entry the exchange reaches
// before the channel group is invalid: the box about that entry must not send the command for
// the input selected before.
struct EarlyStopCase {
    const char* name;
    int entry;
    const char* text;
};

void PrintTo(const EarlyStopCase& c, std::ostream* os) {
    *os << c.name;
}

class ChannelUnderAnEarlyStop : public Calibration,
                                public testing::WithParamInterface<EarlyStopCase> {};

TEST_P(ChannelUnderAnEarlyStop, TheSelectedInputIsCalibrated) {
    ASSERT_NE(ConnectTcp(), nullptr);
    ASSERT_EQ(dlg().IsDlgButtonChecked(IDC_CAL_CHANNEL1), BST_CHECKED);
    Type(GetParam().entry, GetParam().text);
    SelectChannel(IDC_CAL_CHANNEL5);
    Click(IDC_CAL_MIN);
    ASSERT_EQ(m_host.messageBoxes.size(), 1u) << "the invalid entry shows its box";

    const std::vector<sim::CalibrationEntry> expected = {{4, 0xFB}};
    EXPECT_EQ(LogOf(1), expected);
    const auto frames = server.FramesOfType(wiretest::CALIBRATE_TYPE);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].bytes, CalibrateFrame(4, 0xFB));
}

INSTANTIATE_TEST_SUITE_P(Entries, ChannelUnderAnEarlyStop,
                         testing::Values(EarlyStopCase{"Port", IDC_PORT, "50x"},
                                         EarlyStopCase{"Mac", IDC_MAC3, "x"},
                                         EarlyStopCase{"BoardPort", IDC_BOARD_PORT, "-1"}),
                         [](const testing::TestParamInfo<EarlyStopCase>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
