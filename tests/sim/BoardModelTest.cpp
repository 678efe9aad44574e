// The simulated board's behaviour, in-process and on a manual clock so timing is exact.

#include "sim/BoardModel.h"
#include "board/Frame.h"
#include "board/Records.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

using namespace std::chrono_literals;
using sim::BoardModel;

// Each record in the status run is a tag byte, a length byte and the payload, so each offset is
// the previous one plus 2 plus that payload's size. With the lengths checked below (3, 16, 2, 20,
// 1, 4) the records start at 0, 5, 23, 27, 49 and 52, and the last ends at 58. A change in record
// order or size has to be carried through this chain.
constexpr std::size_t INPUTS_AT = 0;
constexpr std::size_t OUTPUTS_AT = INPUTS_AT + 2 + sim::INPUT_BYTES;
constexpr std::size_t BITS_AT = OUTPUTS_AT + 2 + DIGITAL_OUTPUTS;
constexpr std::size_t ANALOG_AT = BITS_AT + 2 + sim::OUTPUT_BIT_BYTES;
constexpr std::size_t DIP_AT = ANALOG_AT + 2 + sim::ANALOG_BYTES;
constexpr std::size_t PWM_AT = DIP_AT + 2 + sim::DIP_BYTES;

// Builds an output block with the outputs record first and the PWM record last. The four PWM bytes
// go in as zeros and are then overwritten counting back from the end, so PWM must stay the final
// record. With 16 outputs the block is 2 + 16 + 2 + 4 = 24 bytes.
std::vector<std::uint8_t> Block(const sim::OutputCommands& codes, std::uint16_t pwm1,
                                std::uint16_t pwm2) {
    std::vector<std::uint8_t> block{TAG_OUTPUTS, DIGITAL_OUTPUTS};
    block.insert(block.end(), codes.begin(), codes.end());
    block.insert(block.end(), {TAG_PWM, 4, 0, 0, 0, 0});
    PutU16LE(block.data() + block.size() - 4, pwm1);
    PutU16LE(block.data() + block.size() - 2, pwm2);
    return block;
}

sim::OutputCommands AllOff() {
    sim::OutputCommands codes{};
    codes.fill(DO_OFF);
    return codes;
}

// Changes one output by resending the codes the model reports for the others. The block also
// carries a PWM record of 0 and 0, so each call clears the PWM values; set them afterwards if a
// test needs them. A failed ASSERT_TRUE here leaves only this helper, and the calling test carries
// on.
void Command(BoardModel& model, std::size_t output, std::uint8_t code) {
    sim::OutputCommands codes = model.ReportedCommands();
    codes[output] = code;
    const auto block = Block(codes, 0, 0);
    ASSERT_TRUE(model.ApplyOutputBlock(block.data(), block.size()));
}

TEST(BoardModel, StatusRunHoldsTheSixRecordsWithTheSetValues) {
    BoardModel model;
    // With the clock standing still, the blinking output stays in its on half; with the inputs
    // frozen, the values set below are still there when the run is read.
    model.UseManualClock(true);
    model.FreezeInputs(true);
    model.SetInputBits(0x800001);
    model.SetAnalog(4, 5000);
    model.SetAnalog(9, 0x1234);
    model.SetDip(0xA5);
    sim::OutputCommands codes = AllOff();
    codes[0] = DO_ON;
    codes[15] = 51;
    model.SetReportedCommands(codes);
    model.SetPwm({1023, 7});

    const std::vector<std::uint8_t> run = model.StatusRun();
    // A fatal check, because the lines below index into the run by fixed offsets.
    ASSERT_EQ(run.size(), sim::STATUS_RUN_SIZE);
    EXPECT_EQ(run.size(), 58u);
    struct Record {
        std::size_t at;
        std::uint8_t tag;
        std::uint8_t length;
    };
    for (const Record r : {Record{INPUTS_AT, TAG_INPUTS, 3}, Record{OUTPUTS_AT, TAG_OUTPUTS, 16},
                           Record{BITS_AT, TAG_OUTPUT_BITS, 2}, Record{ANALOG_AT, TAG_ANALOG, 20},
                           Record{DIP_AT, TAG_DIP, 1}, Record{PWM_AT, TAG_PWM, 4}}) {
        EXPECT_EQ(run[r.at], r.tag) << "record at " << r.at;
        EXPECT_EQ(run[r.at + 1], r.length) << "record at " << r.at;
    }
    // Input bits travel lowest byte first: 0x800001 becomes 01 00 80.
    EXPECT_EQ(std::vector<std::uint8_t>(run.begin() + 2, run.begin() + 5),
              (std::vector<std::uint8_t>{0x01, 0x00, 0x80}));
    EXPECT_EQ(run[OUTPUTS_AT + 2], DO_ON);
    EXPECT_EQ(run[OUTPUTS_AT + 2 + 15], 51);
    EXPECT_EQ(run[OUTPUTS_AT + 2 + 1], DO_OFF);
    EXPECT_EQ(run[BITS_AT + 2] & 0x01, 0x01); // output 1 on; output 16 blinks from "on"
    // Output 16 has index 15, which is bit 7 of the second byte.
    EXPECT_EQ(run[BITS_AT + 3] & 0x80, 0x80);
    // Analog values take two bytes each, so channel 4 sits 8 bytes into the payload, at 27 + 2 + 8
    // = 37.
    EXPECT_EQ(GetU16LE(&run[ANALOG_AT + 2 + 2 * 4]), 5000);
    EXPECT_EQ(GetU16LE(&run[ANALOG_AT + 2 + 2 * 9]), 0x1234);
    EXPECT_EQ(run[DIP_AT + 2], 0xA5);
    EXPECT_EQ(GetU16LE(&run[PWM_AT + 2]), 1023);
    EXPECT_EQ(GetU16LE(&run[PWM_AT + 4]), 7);
}

struct BlinkCase {
    std::uint8_t code;
    std::chrono::milliseconds period;
};

// GoogleTest finds this by argument lookup and uses it to print the parameter. The cast to int
// matters, since a std::uint8_t would be streamed as a character.
void PrintTo(const BlinkCase& c, std::ostream* os) {
    *os << "code " << int(c.code) << ", " << c.period.count() << " ms";
}

class BlinkTiming : public testing::TestWithParam<BlinkCase> {};

TEST_P(BlinkTiming, BlinkingIsOnForTheFirstHalfOfEveryPeriod) {
    const BlinkCase c = GetParam();
    BoardModel model;
    model.UseManualClock(true);
    Command(model, 2, c.code);
    const auto half = c.period / 2;
    // Each pass advances by exactly one period, so the next starts on a period boundary. For 100
    // ms the checks fall at 0, 49 and 50 ms, then the last step of 50 ms reaches 100. Three passes
    // would expose drift.
    for (int cycle = 0; cycle < 3; ++cycle) {
        EXPECT_TRUE(model.OutputOn(2)) << "start of cycle " << cycle;
        model.AdvanceTime(half - 1ms);
        EXPECT_TRUE(model.OutputOn(2)) << "just before half of cycle " << cycle;
        model.AdvanceTime(1ms);
        EXPECT_FALSE(model.OutputOn(2)) << "half of cycle " << cycle;
        EXPECT_EQ(model.OutputBits() & (1u << 2), 0u);
        model.AdvanceTime(c.period - half);
    }
    // The report carries the commanded code, not the momentary on or off state.
    EXPECT_EQ(model.ReportedCommands()[2], c.code);
    EXPECT_FALSE(model.OutputOn(1));
}

TEST_P(BlinkTiming, SingleBlinkIsOnePulseThatARepeatDoesNotRestart) {
    const BlinkCase c = GetParam();
    // Keeps the position within the range, so the third blink code gives the third one-shot code,
    // tested with the same period.
    const std::uint8_t once = static_cast<std::uint8_t>(c.code - DO_BLINK_FIRST + DO_ONESHOT_FIRST);
    BoardModel model;
    model.UseManualClock(true);
    Command(model, 7, once);
    EXPECT_TRUE(model.OutputOn(7));
    // The repeat comes 1 ms before the pulse ends. If it restarted the pulse, the output would
    // still be on at the check 1 ms later.
    model.AdvanceTime(c.period / 2 - 1ms);
    Command(model, 7, once); // USB repeats the code in every report
    EXPECT_TRUE(model.OutputOn(7));
    model.AdvanceTime(1ms);
    EXPECT_FALSE(model.OutputOn(7));
    model.AdvanceTime(c.period * 10);
    Command(model, 7, once);
    EXPECT_FALSE(model.OutputOn(7)) << "a repeated code is no new pulse";
    EXPECT_EQ(model.ReportedCommands()[7], once);

    // TCP: the code, then 255 while it holds, then the code again is a new pulse.
    Command(model, 7, DO_KEEP);
    // DO_KEEP does not replace the reported code, yet it ends the run of repeats, so the same
    // one-shot code fires again next.
    EXPECT_EQ(model.ReportedCommands()[7], once);
    Command(model, 7, once);
    EXPECT_TRUE(model.OutputOn(7));
}

INSTANTIATE_TEST_SUITE_P(SixPeriods, BlinkTiming,
                         testing::Values(BlinkCase{50, 100ms}, BlinkCase{51, 250ms},
                                         BlinkCase{52, 500ms}, BlinkCase{53, 1000ms},
                                         BlinkCase{54, 1500ms}, BlinkCase{55, 2000ms}));

TEST(BoardModel, KeepHoldsTheLastCommandAndItsPhase) {
    BoardModel model;
    model.UseManualClock(true);
    Command(model, 0, 52);
    model.AdvanceTime(300ms); // off half of the 500 ms period
    Command(model, 0, DO_KEEP);
    EXPECT_EQ(model.ReportedCommands()[0], 52);
    EXPECT_FALSE(model.OutputOn(0)) << "the phase did not restart";
    // Unlike a one-shot code, a blink code sent again after DO_KEEP does not start afresh.
    Command(model, 0, 52);
    EXPECT_FALSE(model.OutputOn(0)) << "the same blink code keeps its phase";
    // 300 + 200 = 500 ms, the start of the second period. A phase restarted at 300 ms would also
    // be on here, which is why the two off checks above matter.
    model.AdvanceTime(200ms);
    EXPECT_TRUE(model.OutputOn(0));
}

TEST(BoardModel, OnOffAndUnknownCodes) {
    struct Case {
        std::uint8_t code;
        bool on;
    };
    // Codes without a meaning switch the output off but are still reported back as sent. No manual
    // clock is needed because none of these codes depends on time.
    for (const Case c : {Case{DO_ON, true}, Case{DO_OFF, false}, Case{0, false}, Case{3, false},
                         Case{106, false}, Case{200, false}}) {
        BoardModel model;
        Command(model, 9, c.code);
        EXPECT_EQ(model.OutputOn(9), c.on) << int(c.code);
        EXPECT_EQ(model.ReportedCommands()[9], c.code) << int(c.code);
        EXPECT_EQ((model.OutputBits() >> 9) & 1u, c.on ? 1u : 0u) << int(c.code);
    }
}

TEST(BoardModel, OutputBlockTakesOnlyWellFormedRecordsInsideItsSize) {
    BoardModel model;
    sim::OutputCommands codes = AllOff();
    codes[4] = DO_ON;
    auto block = Block(codes, 300, 400);
    ASSERT_TRUE(model.ApplyOutputBlock(block.data(), block.size()));
    EXPECT_EQ(model.ReportedCommands(), codes);
    EXPECT_EQ(model.Pwm(), (sim::PwmValues{300, 400}));
    EXPECT_EQ(model.OutputBlocksApplied(), 1u);

    // A PWM record cut short by the size is not taken; the outputs before it are.
    codes[4] = 51;
    block = Block(codes, 1, 2);
    // One byte less leaves the PWM record announcing 4 bytes with only 3 present. The call still
    // returns true because the outputs record was taken.
    ASSERT_TRUE(model.ApplyOutputBlock(block.data(), block.size() - 1));
    EXPECT_EQ(model.ReportedCommands()[4], 51);
    EXPECT_EQ(model.Pwm(), (sim::PwmValues{300, 400}));

    // Wrong lengths and unknown tags are skipped whole.
    const std::vector<std::uint8_t> odd{TAG_OUTPUTS, 8, 2, 2, 2,       2, 2, 2, 2, 2,
                                        0xB0,        2, 9, 9, TAG_PWM, 4, 5, 0, 6, 0};
    // The length byte is still used to step over a rejected record: 8 output codes instead of 16,
    // then an unknown tag with 2 bytes, and the valid PWM record behind them is reached.
    ASSERT_TRUE(model.ApplyOutputBlock(odd.data(), odd.size()));
    EXPECT_EQ(model.ReportedCommands()[0], DO_OFF);
    EXPECT_EQ(model.Pwm(), (sim::PwmValues{5, 6}));

    const std::vector<std::uint8_t> nothing{TAG_OUTPUTS, 200, 1, 1};
    // The record claims 200 bytes and 2 follow, so nothing is taken and the result is false, as
    // for an empty block.
    EXPECT_FALSE(model.ApplyOutputBlock(nothing.data(), nothing.size()));
    EXPECT_FALSE(model.ApplyOutputBlock(nothing.data(), 0));
}

TEST(BoardModel, InputsMoveUnlessFrozen) {
    BoardModel model;
    model.UseManualClock(true);
    const auto inputs = model.InputBits();
    const auto analog = model.Analog();
    model.AdvanceTime(sim::MOVE_STEP * 3);
    EXPECT_NE(model.InputBits(), inputs);
    EXPECT_NE(model.Analog(), analog);

    model.FreezeInputs(true);
    model.SetInputBits(0xABCDEF);
    model.SetAnalog(0, 5000);
    // Fifty steps go by, far more than the three that changed the values above, so a freeze that
    // merely delayed movement would show.
    model.AdvanceTime(sim::MOVE_STEP * 50);
    EXPECT_EQ(model.InputBits(), 0xABCDEFu);
    EXPECT_EQ(model.Analog()[0], 5000);

    model.FreezeInputs(false);
    model.AdvanceTime(sim::MOVE_STEP);
    EXPECT_NE(model.InputBits(), 0xABCDEFu) << "moves on from the value set";
}

TEST(BoardModel, ConfigurationIsStoredAndReturned) {
    BoardModel model;
    EXPECT_EQ(model.Config(), sim::FactoryConfig());
    const sim::ConfigRecord factory = sim::FactoryConfig();
    EXPECT_EQ(GetU16LE(&factory[18]), 5000);

    sim::ConfigRecord record{};
    for (std::size_t i = 0; i < record.size(); ++i) {
        // Byte i holds i + 1, so each position has its own non-zero value and byte 2 must still
        // read 3 after the two-byte write.
        record[i] = static_cast<std::uint8_t>(i + 1);
    }
    model.StoreConfig(record.data(), record.size());
    EXPECT_EQ(model.Config(), record);

    // A short payload changes only its own bytes; a long one only the first 28.
    const std::vector<std::uint8_t> shortOne{0xEE, 0xEE};
    model.StoreConfig(shortOne.data(), shortOne.size());
    EXPECT_EQ(model.Config()[0], 0xEE);
    EXPECT_EQ(model.Config()[2], 3);
    std::vector<std::uint8_t> longOne(40, 0x77);
    model.StoreConfig(longOne.data(), longOne.size());
    EXPECT_EQ(model.Config()[27], 0x77);
    // Short and over-long payloads count as writes too.
    EXPECT_EQ(model.ConfigWrites(), 3u);
}

TEST(BoardModel, IdentificationTextsAreCutAndZeroPadded) {
    BoardModel model;
    model.SetFirmwareText("V1.2");
    model.SetHardwareText(std::string(50, 'h'));
    const sim::Identification id = model.IdentificationBytes();
    EXPECT_EQ(std::string(id.begin(), id.begin() + 4), "V1.2");
    for (std::size_t i = 4; i < sim::FIRMWARE_TEXT_SIZE; ++i) {
        EXPECT_EQ(id[i], 0) << i;
    }
    // The hardware text starts at byte 12, and its 50 characters are cut to the 40 that fit.
    EXPECT_EQ(std::string(id.begin() + 12, id.end()), std::string(40, 'h'));
    // The explicit length keeps the embedded zero; built from the literal alone, the string would
    // end after "a".
    model.SetFirmwareText(std::string("a\0b", 3));
    EXPECT_EQ(model.IdentificationBytes()[2], 'b');
}

TEST(BoardModel, ResetRebootsTheIoFromTheStoredStartUpValues) {
    BoardModel model;
    sim::ConfigRecord record = sim::FactoryConfig();
    record[20] = 0x81; // outputs 1 and 8 on at power-up
    record[21] = 0x01; // output 9
    PutU16LE(&record[22], 512);
    PutU16LE(&record[24], 1023);
    model.SetConfig(record);
    model.SetDip(0x42);
    model.Calibrate(3, 0xFB);
    Command(model, 3, 53);
    // Has to follow Command, which sets both PWM values to 0.
    model.SetPwm({1, 2});

    model.Reset();
    sim::OutputCommands expected = AllOff();
    expected[0] = DO_ON;
    expected[7] = DO_ON;
    expected[8] = DO_ON;
    EXPECT_EQ(model.ReportedCommands(), expected);
    // Byte 20 gives bits 0 to 7 and byte 21 the bits from 8 up: 0x81 + 0x0100 = 0x0181. The blink
    // on index 3 is gone.
    EXPECT_EQ(model.OutputBits(), 0x0181);
    EXPECT_EQ(model.Pwm(), (sim::PwmValues{512, 1023}));
    // The configuration, DIP value and calibration log outlive the reset, while outputs and PWM
    // are reloaded.
    EXPECT_EQ(model.Config(), record);
    EXPECT_EQ(model.Dip(), 0x42);
    EXPECT_EQ(model.CalibrationLog(), (std::vector<sim::CalibrationEntry>{{3, 0xFB}}));
    EXPECT_EQ(model.ResetCount(), 1u);
}

TEST(BoardModel, ManualClockNeverRunsBackwards) {
    BoardModel model;
    model.UseManualClock(true);
    // An hour puts manual time well ahead of the real time elapsed in the test, so simply
    // switching back to the real clock would make Now() jump backwards.
    model.AdvanceTime(std::chrono::hours(1));
    const auto manual = model.Now();
    model.UseManualClock(false);
    EXPECT_GE(model.Now(), manual);
}

} // namespace
