// The live view of the real window against the simulator: inputs, DIP text, status text, analog
// edits and bars, both output rules, the full push at a link's first data, and boards that
// report nonsense or misbehave.

#include "tests/support/WireTypes.h"
#include "tests/ui/AnalogIds.h"
#include "tests/ui/BoardWindowFixture.h"

#include <QWidget>

#include <algorithm>
#include <mutex>
#include <random>
#include <string>
#include <vector>

namespace {

using boardwindow::BoardDlg;
using boardwindow::BoardWindowTest;
using boardwindow::HANG_BOUND;
using boardwindow::STATUS_CLOSED;
using boardwindow::STATUS_READY;
using testsupport::WaitUntil;

// Runs the real dialog against a simulated board and compares its controls with what the board
// model holds. A test sets up the model, connects, and ticks the dialog until the wanted state
// shows or the wait gives up, because the live view reaches the controls through ticks. Icons
// follow the output codes at each tick, while the buttons' check states are pushed once, at a
// link's first data, so tests that look at checks set the reported codes before they connect. The
// remaining tests withhold, drop or garble the board's side and check what stays on the screen.
constexpr std::uint32_t INPUTS_PER_GROUP = 8;
constexpr std::uint32_t GROUPS = DIGITAL_INPUTS / INPUTS_PER_GROUP;
// Half of a blink-500-ms period: the output is on for the first half, off for the second.
constexpr auto BLINK_500_HALF = std::chrono::milliseconds(250);
// The third blink code. The test that clicks the 500 ms mode expects the board to report exactly
// this one.
constexpr std::uint8_t BLINK_500 = DO_BLINK_FIRST + 2;

class LiveViewTest : public BoardWindowTest {
protected:
    // Connects over TCP and waits until a tick has shown the first data.
    void ConnectAndShow(bool monitoring = false) {
        Connect(IDC_LINK_TCP, monitoring);
        // A failed ASSERT leaves only this helper; the calling test carries on after it.
        ASSERT_TRUE(TickUntilData());
    }
    // Every output's icon and check state.
    void ExpectOutputs(const std::vector<IconHandle>& icons, const std::vector<int>& checks) {
        // Both vectors are indexed without a check, so callers size them to DIGITAL_OUTPUTS.
        for (std::uint32_t i = 0; i < DIGITAL_OUTPUTS; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(DoIcon(i), icons[i]);
            EXPECT_EQ(DoCheck(i), checks[i]);
        }
    }
};

// ---- Inputs --------------------------------------------------------------------------------

TEST_F(LiveViewTest, InputOfGroupGAndRowNShowsInItsColumnAndRow) {
    ConnectAndShow();
    for (std::uint32_t g = 0; g < GROUPS; ++g) {
        for (std::uint32_t n = 0; n < INPUTS_PER_GROUP; ++n) {
            // Inputs are numbered group by group: g = 1, n = 2 gives input 10, which is bit 0x400.
            const std::uint32_t input = INPUTS_PER_GROUP * g + n;
            SCOPED_TRACE(input);
            // Only this input on: the window shows exactly that.
            model().SetInputBits(1u << input);
            // All pictures must match within one tick. That includes the input of the previous
            // pass, which has to go back to off.
            EXPECT_TRUE(TickUntil([&] {
                for (std::uint32_t k = 0; k < DIGITAL_INPUTS; ++k) {
                    if (InputPicture(k) != (k == input ? dlg().m_hBmpDiOn : dlg().m_hBmpDiOff)) {
                        return false;
                    }
                }
                return true;
            }));
            // The picture with that id stands in column G(g+1), row IN(n+1).
            const int id = IDC_INPUT_FIRST + static_cast<int>(input);
            EXPECT_EQ(dlg().m_stInput[input].GetDlgCtrlID(), id);
            const QWidget* picture = W(id);
            // The first input of the group gives the column's x and the same row of group 0 gives
            // the y. Input 10 is compared with pictures 8 and 2.
            const QWidget* firstOfColumn = W(IDC_INPUT_FIRST + static_cast<int>(8 * g));
            const QWidget* firstOfRow = W(IDC_INPUT_FIRST + static_cast<int>(n));
            EXPECT_EQ(picture->x(), firstOfColumn->x());
            EXPECT_EQ(picture->y(), firstOfRow->y());
            // The equalities above would also hold if all pictures lay on one spot. These strict
            // comparisons make columns run to the right and rows run down.
            if (g > 0) {
                EXPECT_GT(picture->x(), W(id - static_cast<int>(INPUTS_PER_GROUP))->x());
            }
            if (n > 0) {
                EXPECT_GT(picture->y(), W(id - 1)->y());
            }
        }
    }
}

// ---- DIP and status texts ------------------------------------------------------------------

struct DipCase {
    std::uint8_t value;
    // Starts with a space, so after "DIP: " the window's text has two, as in "DIP:  1010 0101".
    const char* binary;
};

class DipText : public LiveViewTest, public testing::WithParamInterface<DipCase> {};

TEST_P(DipText, ShowsTheSwitchAsTwoNibbles) {
    // Checks the formatting by itself first, so a failure here is told apart from one in the live
    // path.
    EXPECT_EQ(BoardDlg::FormatBinary(GetParam().value), GetParam().binary);
    // The other value first, so the text has to change.
    model().SetDip(static_cast<std::uint8_t>(~GetParam().value));
    // The first data carries the complement, 0x5A for 0xA5, so all eight digits have to flip
    // before the text matches.
    ConnectAndShow();
    model().SetDip(GetParam().value);
    EXPECT_TRUE(
        TickUntil([&] { return Text(IDC_DIP) == std::string("DIP: ") + GetParam().binary; }));
}

// 0xA5 reads the same with its bits reversed, so it cannot show a wrong bit order. 0x0F, 0x80 and
// 0x01 can: the highest bit comes first.
INSTANTIATE_TEST_SUITE_P(Values, DipText,
                         testing::Values(DipCase{0x00, " 0000 0000"}, DipCase{0xFF, " 1111 1111"},
                                         DipCase{0x0F, " 0000 1111"}, DipCase{0xA5, " 1010 0101"},
                                         DipCase{0x80, " 1000 0000"}, DipCase{0x01, " 0000 0001"}));

TEST_F(LiveViewTest, DeviceReadyWhileConnectedClosedOnceTheBoardIsGoneAndTheImageStays) {
    model().SetDip(0xA5);
    // Bits 0 and 23, the two inputs checked as on at the end.
    model().SetInputBits(0x800001);
    ConnectAndShow();
    ASSERT_TRUE(TickUntil([&] { return Text(IDC_STATUS) == STATUS_READY; }));
    ASSERT_EQ(Text(IDC_DIP), "DIP:  1010 0101");

    // Listening stops before the connections drop. The other way round, the link could reconnect
    // in between and the status would not stay closed.
    server.StopListening();
    server.DropConnections();
    // Changed once the board is out of reach: if the window still got data, its DIP text would
    // turn to zeros.
    model().SetDip(0x00);
    ASSERT_TRUE(TickUntil([&] { return Text(IDC_STATUS) == STATUS_CLOSED; }));
    // The last image is still what the window shows.
    for (int tick = 0; tick < 3; ++tick) {
        dlg().Tick();
    }
    EXPECT_EQ(Text(IDC_STATUS), STATUS_CLOSED);
    EXPECT_EQ(Text(IDC_DIP), "DIP:  1010 0101");
    EXPECT_EQ(InputPicture(0), dlg().m_hBmpDiOn);
    EXPECT_EQ(InputPicture(23), dlg().m_hBmpDiOn);
    EXPECT_EQ(InputPicture(1), dlg().m_hBmpDiOff);
}

TEST_F(LiveViewTest, ABoardThatStillListensIsReconnectedAtOnce) {
    ConnectAndShow();
    server.DropConnections();
    // The count includes the first connection, so 2 means the first reconnect.
    ASSERT_TRUE(server.WaitForAccepted(2, HANG_BOUND));
    // Set only after the second accept, so this text has to come over the new connection. The
    // ready status alone could be left from the old one.
    model().SetDip(0x3C);
    EXPECT_TRUE(TickUntil(
        [&] { return Text(IDC_STATUS) == STATUS_READY && Text(IDC_DIP) == "DIP:  0011 1100"; }));
}

TEST_F(LiveViewTest, NothingChangesBeforeTheFirstDataAndAReleasedLinkLeavesItsPicture) {
    // Withheld before the click, so the link connects and sends its request but has no data to
    // show.
    server.WithholdReplies(true);
    model().SetDip(0xFF);
    model().SetInputBits(0xFFFFFF);
    Click(IDC_LINK_TCP);
    // Taken after TCP is chosen and before "Connect", so the choice of link is not part of the
    // difference.
    const auto before = windowtest::Snapshot(dlg());
    ClickConnect();
    ASSERT_NE(board(), nullptr);
    // Waits for the request to arrive, so the ticks below run on a link that is up and waiting
    // rather than on one still connecting.
    ASSERT_TRUE(server.WaitForFrameCount(1, HANG_BOUND));
    ASSERT_TRUE(board()->m_bConnected);
    for (int tick = 0; tick < 5; ++tick) {
        dlg().Tick();
    }
    // Empty, neither ready nor closed: before the first data the status line is not written at
    // all.
    EXPECT_EQ(Text(IDC_STATUS), "");
    EXPECT_EQ(Text(IDC_DIP), "");
    EXPECT_EQ(InputPicture(0), dlg().m_hBmpDiOff);
    EXPECT_EQ(DoIcon(0), dlg().m_hIconDoUnknown);
    // Only "Connect" moved; no text or other check changed.
    auto after = windowtest::Snapshot(dlg());
    // Undoes the one expected difference in the copy, so that the comparison can cover the rest of
    // the window.
    for (auto& state : after) {
        if (state.id == IDC_CONNECT) {
            state.check = BST_UNCHECKED;
        }
    }
    EXPECT_EQ(after, before);

    // The request sent meanwhile stays unanswered; a new connection starts the exchange again.
    server.WithholdReplies(false);
    server.DropConnections();
    ASSERT_TRUE(TickUntil([&] { return Text(IDC_DIP) == "DIP:  1111 1111"; }));
    ClickConnect();
    ASSERT_EQ(board(), nullptr);
    // Changed after the link is gone, so a window that still read the board would show zeros.
    model().SetDip(0x00);
    for (int tick = 0; tick < 5; ++tick) {
        dlg().Tick();
    }
    EXPECT_EQ(Text(IDC_DIP), "DIP:  1111 1111") << "frozen at its last contents";
    EXPECT_EQ(Text(IDC_STATUS), STATUS_CLOSED) << "no board is ready without a link";
    EXPECT_EQ(InputPicture(5), dlg().m_hBmpDiOn);
}

// ---- Analog inputs -------------------------------------------------------------------------

TEST_F(LiveViewTest, AnalogValuesInTheirEditsAndBarsAboveTheRangeAFullBar) {
    // AI i gets value[i]: 5000 is half the bar, anything above 10000 a full bar.
    const sim::AnalogValues values = {5000, 10001, 0, 10000, 12345, 65535, 1, 4095, 9999, 20000};
    model().SetAnalogValues(values);
    ConnectAndShow();
    ASSERT_TRUE(TickUntilStatusAfterNow());
    for (std::uint32_t i = 0; i < ANALOG_INPUTS; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(Text(windowtest::AI_EDITS[i]), std::to_string(values[i]));
        // The raw value is kept. Only the bar is cut off at its range.
        EXPECT_EQ(dlg().m_nAi[i], values[i]);
        auto* bar = dlg().GetDlgItemAs<CProgressCtrl>(windowtest::AI_BARS[i]);
        ASSERT_NE(bar, nullptr);
        int lower = 0;
        int upper = 0;
        bar->GetRange(lower, upper);
        // With an upper end of 10000, the value 12345 gives position 10000, while 4095 stays 4095.
        EXPECT_EQ(bar->GetPos(), std::min<int>(values[i], upper));
    }
    auto* first = dlg().GetDlgItemAs<CProgressCtrl>(windowtest::AI_BARS[0]);
    int lower = 0;
    int upper = 0;
    first->GetRange(lower, upper);
    // The loop accepts whatever range the bar has. This line pins it: position 5000 doubled must
    // equal the upper end, so that end is 10000.
    EXPECT_EQ(2 * first->GetPos(), upper) << "5000 shows half a bar";
    EXPECT_EQ(dlg().GetDlgItemAs<CProgressCtrl>(windowtest::AI_BARS[1])->GetPos(), upper);
}

// ---- Outputs -------------------------------------------------------------------------------

TEST_F(LiveViewTest, OnOffModeShowsTheBoardsOutputsAtTheFirstData) {
    sim::OutputCommands reported{};
    // Needed because the braces leave zeros, and 0 is a foreign code that keeps the unknown icon.
    // An output shows off only when its code is DO_OFF.
    reported.fill(DO_OFF);
    reported[0] = DO_ON;
    reported[8] = DO_ON;
    model().SetReportedCommands(reported);
    ConnectAndShow();

    std::vector<IconHandle> icons(DIGITAL_OUTPUTS, dlg().m_hIconDoOff);
    std::vector<int> checks(DIGITAL_OUTPUTS, BST_UNCHECKED);
    icons[0] = icons[8] = dlg().m_hIconDoOn;
    checks[0] = checks[8] = BST_CHECKED;
    ExpectOutputs(icons, checks);
    // Button names count from 1 and the arrays from 0: index 0 is IDC_DO1, index 8 is IDC_DO9.
    EXPECT_EQ(dlg().IsDlgButtonChecked(IDC_DO1), BST_CHECKED);
    EXPECT_EQ(dlg().IsDlgButtonChecked(IDC_DO9), BST_CHECKED);
}

TEST_F(LiveViewTest, OnOffRuleLeavesAButtonAloneForEveryCodeButOnAndOff) {
    // Blink codes, one-shot codes and foreign codes, beside one output on and one off.
    const sim::OutputCommands reported = {DO_ON, DO_OFF, 50, 55,  100, 105, 0, 3,
                                          49,    56,     99, 106, 200, 254, 7, 52};
    model().SetReportedCommands(reported);
    ConnectAndShow();
    // Unknown and unchecked is how a button starts, so finding it here means no code has touched
    // it. Only outputs 0 and 1 differ.
    std::vector<IconHandle> icons(DIGITAL_OUTPUTS, dlg().m_hIconDoUnknown);
    std::vector<int> checks(DIGITAL_OUTPUTS, BST_UNCHECKED);
    icons[0] = dlg().m_hIconDoOn;
    icons[1] = dlg().m_hIconDoOff;
    checks[0] = BST_CHECKED;
    ExpectOutputs(icons, checks);

    // The keep code leaves an output as it stands.
    StoreWantedCode(0, DO_KEEP);
    StoreWantedCode(1, DO_KEEP);
    // Waits for a further status, so the unchanged buttons are not just a view that had no new
    // data.
    ASSERT_TRUE(TickUntilStatusAfterNow());
    ExpectOutputs(icons, checks);
    // The keep code does not clear the stored state either.
    EXPECT_EQ(dlg().m_bOut[0], 1);
}

TEST_F(LiveViewTest, IconsFollowTheCodesAtOnceThePressedLookOnlyAtTheNextPush) {
    ConnectAndShow();
    ASSERT_EQ(DoIcon(4), dlg().m_hIconDoOff);
    StoreWantedCode(4, DO_ON);
    // One tick without waiting for the board is enough, because the icon follows the wanted code
    // and not a reply.
    dlg().Tick();
    EXPECT_EQ(DoIcon(4), dlg().m_hIconDoOn);
    EXPECT_EQ(dlg().m_bOut[4], 1);
    // The link's single push was used up at its first data, so the button stays unpressed although
    // its icon is on.
    for (int tick = 0; tick < 5; ++tick) {
        dlg().Tick();
    }
    EXPECT_EQ(DoCheck(4), BST_UNCHECKED) << "ticks after the first data push nothing";
}

TEST_F(LiveViewTest, BlinkRuleIconFollowsTheBlinkingBitTheCheckStateStays) {
    // With the manual clock the blink phase moves only through AdvanceTime, so a slow run cannot
    // miss a half period.
    model().UseManualClock(true);
    ConnectAndShow();
    Click(IDC_MODE_BLINK_500MS);
    Click(IDC_DO3);
    ASSERT_EQ(DoCheck(2), BST_UNCHECKED) << "the button springs back";
    // The board must be blinking before the loop, or the first pass would wait on an output that
    // is still off.
    ASSERT_TRUE(WaitUntil([&] { return model().ReportedCommands()[2] == BLINK_500; }));

    // The passes look at 0, 250, 500 and 750 ms of advanced time: on, off, on, off.
    for (const bool on : {true, false, true, false}) {
        SCOPED_TRACE(on);
        ASSERT_TRUE(
            TickUntil([&] { return DoIcon(2) == (on ? dlg().m_hIconDoOn : dlg().m_hIconDoOff); }));
        EXPECT_EQ(DoCheck(2), BST_UNCHECKED);
        // Stays 0 even in the half where the icon shows on. The icon comes from the reported bit,
        // and the wanted code remains the blink code.
        EXPECT_EQ(dlg().m_bOut[2], 0);
        EXPECT_EQ(WantedCode(2), BLINK_500);
        model().AdvanceTime(BLINK_500_HALF);
    }
}

struct MonitoringCase {
    const char* name;
    bool monitoring;
};

class MonitoringRule : public LiveViewTest, public testing::WithParamInterface<MonitoringCase> {};

TEST_P(MonitoringRule, OnlyMonitoringInOnOffModeShowsTheReportedBits) {
    model().UseManualClock(true);
    sim::OutputCommands reported{};
    reported.fill(DO_OFF);
    // The board reports this code by itself. No button was clicked, so the window stays in on/off
    // mode.
    reported[5] = BLINK_500;
    model().SetReportedCommands(reported);
    ConnectAndShow(GetParam().monitoring);
    // Both cases run in the same mode, which leaves the monitoring flag as the only difference.
    ASSERT_EQ(dlg().m_nDoMode, DO_MODE_ON_OFF);

    for (const bool on : {true, false, true}) {
        SCOPED_TRACE(on);
        if (GetParam().monitoring) {
            EXPECT_TRUE(TickUntil(
                [&] { return DoIcon(5) == (on ? dlg().m_hIconDoOn : dlg().m_hIconDoOff); }));
        } else {
            // A fresh status is awaited in each half period, so the icon is kept although new data
            // came in.
            ASSERT_TRUE(TickUntilStatusAfterNow());
            EXPECT_EQ(DoIcon(5), dlg().m_hIconDoUnknown) << "a blink code keeps the icon";
        }
        EXPECT_EQ(DoCheck(5), BST_UNCHECKED);
        model().AdvanceTime(BLINK_500_HALF);
    }
}

INSTANTIATE_TEST_SUITE_P(Flag, MonitoringRule,
                         testing::Values(MonitoringCase{"Monitoring", true},
                                         MonitoringCase{"Controlling", false}),
                         [](const testing::TestParamInfo<MonitoringCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(LiveViewTest, EveryNewConnectionGetsOneFullPushAtItsFirstData) {
    ConnectAndShow();
    ASSERT_EQ(DoCheck(3), BST_UNCHECKED);
    ClickConnect();
    dlg().Tick(); // the timer's tick between the two clicks

    sim::OutputCommands reported{};
    reported.fill(DO_OFF);
    reported[3] = DO_ON;
    // Changed while no link exists, so the old link cannot have shown it.
    model().SetReportedCommands(reported);
    ClickConnect();
    ASSERT_TRUE(TickUntilData());
    EXPECT_EQ(DoIcon(3), dlg().m_hIconDoOn);
    // Later ticks do not push check states, so a checked button proves that the new link made a
    // push of its own.
    EXPECT_EQ(DoCheck(3), BST_CHECKED);
}

TEST_F(LiveViewTest, EveryTickSetsEveryPictureIconTextAndBar) {
    model().SetInputBits(0);
    model().SetDip(0);
    model().SetAnalog(0, 700);
    ConnectAndShow();
    // The window must have settled before its controls are spoiled, or data still on its way could
    // repair them and hide a missing write.
    ASSERT_TRUE(TickUntil([&] { return Text(windowtest::AI_EDITS[0]) == "700"; }));

    // Change what the window shows behind the live view's back; the board stays as it is.
    dlg().m_stInput[2].SetBitmap(dlg().m_hBmpDiOn);
    dlg().GetDlgItemAs<CButton>(IDC_DO2)->SetIcon(dlg().m_hIconDoUnknown);
    dlg().SetDlgItemText(IDC_DIP, "-");
    dlg().SetDlgItemText(IDC_STATUS, "-");
    dlg().SetDlgItemText(windowtest::AI_EDITS[0], "-");
    dlg().m_progAi[0].SetPos(1);

    // The board's data is unchanged, so a view that wrote only on changes would leave the spoiled
    // values standing. A single tick has to restore them all.
    dlg().Tick();
    EXPECT_EQ(InputPicture(2), dlg().m_hBmpDiOff);
    EXPECT_EQ(DoIcon(1), dlg().m_hIconDoOff);
    EXPECT_EQ(Text(IDC_DIP), "DIP:  0000 0000");
    EXPECT_EQ(Text(IDC_STATUS), STATUS_READY);
    EXPECT_EQ(Text(windowtest::AI_EDITS[0]), "700");
    EXPECT_EQ(dlg().m_progAi[0].GetPos(), 700);
}

// ---- Boards that misbehave -----------------------------------------------------------------

TEST_F(LiveViewTest, ABoardReportingNonsenseShowsWhatItCanAndNothingElse) {
    // Foreign codes, analog values past the bar, a DIP record with a wrong length, records
    // whose length is wrong, an unknown tag.
    std::vector<std::uint8_t> status;
    // Appends raw bytes. A record is a tag, a length and its data, and nothing checks that they
    // agree, which is what lets the test build wrong ones.
    const auto add = [&](std::initializer_list<std::uint8_t> bytes) {
        status.insert(status.end(), bytes);
    };
    // The lowest inputs come first: 0x81 sets inputs 0 and 7, and 0x80 in the third byte sets
    // input 23.
    add({0xA0, 3, 0x81, 0x00, 0x80}); // inputs
    // Eight of the sixteen output codes, none of them on or off. The next line adds the other
    // eight.
    add({0xA1, 16, 0, 3, 49, 56, 99, 106, 200, 255});
    add({2, 1, 50, 105, 7, 8, 9, 10}); // outputs 9 and 10 on and off
    // All bits are set, yet the icons expected below follow the codes alone.
    add({0xA2, 2, 0xFF, 0xFF});        // output bits
    // Length 21 counts as 20: 65535, 10001, 10000, then zeros; the 21st byte is read as a tag.
    add({0xA3, 21, 0xFF, 0xFF, 0x11, 0x27, 0x10, 0x27});
    // Six value bytes above and these 14 make the 20 that count. Values have their low byte first:
    // 0x11, 0x27 is 0x2711, or 10001.
    status.insert(status.end(), 14, 0);
    add({0xB0, 0x02});                         // unknown tags, one byte each
    add({0xA5, 9, 1, 2, 3, 4, 5, 6, 7, 8, 9}); // PWM of a wrong length: skipped whole
    add({0xA4, 2, 0x5A, 0x00});                // DIP: three bytes whatever its length
    // The simulator's own replies are held back, so the frame built above is the only status the
    // window can show.
    server.WithholdReplies(true);
    Connect(IDC_LINK_TCP);
    ASSERT_TRUE(server.WaitForConnections(1, HANG_BOUND));
    // The raw frame goes out only after the link has sent its request.
    ASSERT_TRUE(server.WaitForFrameCount(1, HANG_BOUND));
    ASSERT_TRUE(server.SendRawToAll(sim::MakeFrame(wiretest::STATUS_TYPE, status)));
    ASSERT_TRUE(TickUntilData());

    std::vector<IconHandle> icons(DIGITAL_OUTPUTS, dlg().m_hIconDoUnknown);
    std::vector<int> checks(DIGITAL_OUTPUTS, BST_UNCHECKED);
    // The ninth and tenth codes, 2 and 1, are the only ones in the record that mean on and off.
    icons[8] = dlg().m_hIconDoOn;
    icons[9] = dlg().m_hIconDoOff;
    checks[8] = BST_CHECKED;
    ExpectOutputs(icons, checks);
    EXPECT_EQ(InputPicture(0), dlg().m_hBmpDiOn);
    EXPECT_EQ(InputPicture(7), dlg().m_hBmpDiOn);
    EXPECT_EQ(InputPicture(23), dlg().m_hBmpDiOn);
    EXPECT_EQ(InputPicture(8), dlg().m_hBmpDiOff);
    EXPECT_EQ(Text(windowtest::AI_EDITS[0]), "65535");
    EXPECT_EQ(Text(windowtest::AI_EDITS[1]), "10001");
    EXPECT_EQ(Text(windowtest::AI_EDITS[2]), "10000");
    constexpr int FULL_BAR = 10000;
    // 65535 and 10001 both end at the full bar, while their edits show the numbers as received.
    EXPECT_EQ(dlg().GetDlgItemAs<CProgressCtrl>(windowtest::AI_BARS[0])->GetPos(), FULL_BAR);
    EXPECT_EQ(dlg().GetDlgItemAs<CProgressCtrl>(windowtest::AI_BARS[1])->GetPos(), FULL_BAR);
    EXPECT_EQ(Text(IDC_DIP), "DIP:  0101 1010");
    EXPECT_EQ(Text(IDC_STATUS), STATUS_READY);
}

TEST_F(LiveViewTest, ABoardWithFaultyRepliesNeverUpsetsTheWindow) {
    constexpr std::uint64_t FAULTY_REPLIES = 200;
    // Calls of the chooser share one generator, which has no locking of its own, so calls from
    // different threads have to take turns.
    std::mutex rngLock;
    // A fixed seed gives the same sequence of random numbers in each run.
    std::mt19937_64 rng(7);
    server.SetFaultChooser([&](sim::ReplyKind kind, std::uint64_t) {
        const std::lock_guard<std::mutex> lock(rngLock);
        return std::optional<sim::ReplyFault>(sim::RandomFault(rng, kind));
    });
    // Lets the inputs change while replies are faulty, so the window has moving data to follow.
    model().FreezeInputs(false);
    Connect(IDC_LINK_TCP);
    // An EXPECT, so that ClearFaults below runs even if this wait fails. The chooser refers to rng
    // and rngLock, which end with this test body.
    EXPECT_TRUE(
        TickUntil([&] { return server.RepliesSent(sim::ReplyKind::Status) >= FAULTY_REPLIES; }));

    server.ClearFaults();
    model().FreezeInputs(true);
    // A value set after the faults are cleared: showing it proves that the link takes in good
    // replies again.
    model().SetDip(0x96);
    EXPECT_TRUE(TickUntil(
        [&] { return Text(IDC_STATUS) == STATUS_READY && Text(IDC_DIP) == "DIP:  1001 0110"; }));
    ClickConnect();
    EXPECT_EQ(board(), nullptr);
}

} // namespace

namespace {

// ---- A board the window no longer has a link to --------------------------------------------

// How the operator leaves a TCP board that the window shows as ready.
enum class Leave { Disconnect, SwitchToUsbWithNothingPlugged, Reset };

struct LeaveCase {
    const char* name;
    Leave leave;
};

class LeftBoardTest : public LiveViewTest, public testing::WithParamInterface<LeaveCase> {};

TEST_P(LeftBoardTest, IsNeverShownAsReady) {
    model().SetDip(0xA5);
    ConnectAndShow();
    // Ready must have been on the screen first, otherwise the closed text at the end would not
    // show a change.
    ASSERT_TRUE(TickUntil([&] { return Text(IDC_STATUS) == "Device ready"; }));

    switch (GetParam().leave) {
    case Leave::Disconnect:
        ClickConnect();
        ASSERT_EQ(board(), nullptr);
        break;
    case Leave::SwitchToUsbWithNothingPlugged:
        // Unplugged before the USB link is made, so that link has no device to find.
        hid.Unplug();
        ClickConnect();
        ASSERT_EQ(board(), nullptr);
        Connect(IDC_LINK_USB);
        // Confirms that the new link is the USB one before its failed attempts are counted.
        ASSERT_EQ(board()->GetLinkType(), 0);
        // The new link has tried the device and found nothing.
        ASSERT_TRUE(WaitUntil([&] { return fakehid::GetCounters().openFailed >= 3; }, HANG_BOUND));
        break;
    case Leave::Reset:
        Click(IDC_RESET);
        ASSERT_EQ(board(), nullptr);
        // The window's side being gone is not enough: the server must see the connection close
        // too.
        ASSERT_TRUE(server.WaitForConnections(0, HANG_BOUND));
        break;
    }
    // Messages are pumped before each tick, so anything still queued from the old link has its
    // chance to write "ready" before the check.
    for (int tick = 0; tick < 5; ++tick) {
        windowtest::Pump();
        dlg().Tick();
    }
    // No link, or a link without a board: nothing is ready. The last picture may stay.
    EXPECT_EQ(Text(IDC_STATUS), "Device closed");
    // Leaving the board changes the status line only. The DIP text remains from the last data.
    EXPECT_EQ(Text(IDC_DIP), "DIP:  1010 0101");
}

INSTANTIATE_TEST_SUITE_P(Ways, LeftBoardTest,
                         testing::Values(LeaveCase{"Disconnect", Leave::Disconnect},
                                         LeaveCase{"SwitchToUsbWithNothingPlugged",
                                                   Leave::SwitchToUsbWithNothingPlugged},
                                         LeaveCase{"Reset", Leave::Reset}),
                         [](const testing::TestParamInfo<LeaveCase>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
