// The output controls of the real window against the simulator: DO clicks in every mode over
// TCP and USB, a single blink in exactly one frame, mode changes that send nothing, an exchange
// that stops early, and the PWM scroll bars with every scroll code.

#include "tests/support/ScrollBarHand.h"
#include "tests/ui/BoardWindowFixture.h"

#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>

#include <chrono>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

namespace {

using boardwindow::BoardDlg;
using boardwindow::BoardWindowTest;
using boardwindow::HANG_BOUND;
using boardwindow::SentCode;
using testsupport::WaitUntil;

// Indexed by the zero-based PWM channel, in the same order as PWM_EDIT, so one channel number
// picks both a bar and its edit.
constexpr std::array<int, PWM_OUTPUTS> PWM_SCROLL = {IDC_SCROLL_PWM1, IDC_SCROLL_PWM2};
constexpr std::array<int, PWM_OUTPUTS> PWM_EDIT = {IDC_EDIT_PWM1, IDC_EDIT_PWM2};
// A PWM value no scroll case ends on, so that every case has to change the board.
constexpr std::uint16_t BOARD_PWM = 999;
// Frames to watch after a single blink went out.
constexpr std::size_t LATER_FRAMES = 10;

// The DO mode radios by m_nDoMode.
constexpr std::array<int, DO_MODES> MODE_IDS = {
    IDC_MODE_ON_OFF,      IDC_MODE_BLINK_OFF, IDC_MODE_BLINK_100MS, IDC_MODE_BLINK_250MS,
    IDC_MODE_BLINK_500MS, IDC_MODE_BLINK_1S,  IDC_MODE_BLINK_1_5S,  IDC_MODE_BLINK_2S};

// Shared steps for the tests below. They work through clicks and the dialog's own scroll handler,
// so each test covers the path from a control to the stored command and on to the simulated board.
class OutputControlsTest : public BoardWindowTest {
protected:
    // Returns once the first data has arrived, so what a test does next acts on a running link. A
    // failed ASSERT in this helper leaves only the helper; the test body goes on with the failure
    // recorded.
    void ConnectAndShow(int linkId = IDC_LINK_TCP, bool monitoring = false) {
        Connect(linkId, monitoring);
        ASSERT_TRUE(TickUntilData());
    }
    // Takes the mode as an index into MODE_IDS, so it must lie in 0 to DO_MODES - 1. The check
    // afterwards proves that the radio order and the numbering of m_nDoMode agree, on which the
    // expected codes rest.
    void SelectMode(int mode) {
        Click(MODE_IDS[static_cast<std::size_t>(mode)]);
        ASSERT_EQ(dlg().m_nDoMode, mode);
    }
    // A click toggles the box, so it is made only when the box shows the other state; asking for
    // the state already shown does nothing.
    void SetBlinkOnce(bool on) {
        if ((dlg().IsDlgButtonChecked(IDC_BLINK_ONCE) == BST_CHECKED) != on) {
            Click(IDC_BLINK_ONCE);
        }
    }
    CScrollBar& Bar(std::uint32_t channel) { return dlg().m_scrollPwm[channel]; }
    // Calls the handler directly with a chosen code, which also allows codes that no mouse action
    // on the bar would give. The thumb value carries the position for the two thumb codes; the
    // other cases pass 0.
    void Scroll(std::uint32_t channel, std::uint32_t code, std::uint32_t thumb = 0) {
        dlg().OnHScroll(code, thumb, &Bar(channel));
    }
};

// ---- The code of a click -------------------------------------------------------------------

TEST(MakeDoCommand, FollowsTheModeTable) {
    struct Row {
        int mode;
        int clear;
        int once;
    };
    // The blink modes run in step with their codes: mode + 48 with "once" clear and mode + 98 with
    // it set. Mode 4, for example, gives 52 or 102.
    const Row table[] = {{2, 50, 100}, {3, 51, 101}, {4, 52, 102},
                         {5, 53, 103}, {6, 54, 104}, {7, 55, 105}};
    // 7 stands beside 1 because a nonzero value of any size must count as pressed. In mode 0 both
    // give 2 and 0 gives 1; in the blink modes the pressed state makes no difference.
    for (const int pressed : {0, 1, 7}) {
        for (const bool once : {false, true}) {
            SCOPED_TRACE(testing::Message() << "pressed " << pressed << " once " << once);
            EXPECT_EQ(BoardDlg::MakeDoCommand(pressed, 0, once), pressed != 0 ? 2 : 1);
            EXPECT_EQ(BoardDlg::MakeDoCommand(pressed, 1, once), 1);
            for (const Row& row : table) {
                EXPECT_EQ(BoardDlg::MakeDoCommand(pressed, row.mode, once),
                          once ? row.once : row.clear)
                    << row.mode;
            }
            // Values just below and above the valid modes, and one far outside, must fall back to
            // 1, the same code that mode 1 gives.
            for (const int other : {-1, 8, 100}) {
                EXPECT_EQ(BoardDlg::MakeDoCommand(pressed, other, once), 1) << other;
            }
        }
    }
}

// ---- Clicks reach the board ----------------------------------------------------------------

struct ClickCase {
    // Becomes part of the generated test name, so it must be unique in the table and use only
    // letters and digits.
    const char* name;
    int mode;
    bool blinkOnce;
    // Zero-based output number: 8 means the button IDC_DO9.
    std::uint32_t index;
    // One entry per click, in order. It must not be empty, since the test reads the first entry to
    // choose the board's starting state.
    std::vector<std::uint8_t> codes; // what the board holds after each click
};

// ON/OFF rows list several clicks because the button latches and alternates; a blink row needs
// only one, as each click gives the same code. OnOffTransistor and BlinkOffOnce set "Blink once"
// in modes where it must have no effect.
const ClickCase CLICK_CASES[] = {
    {"OnOff", 0, false, 1, {DO_ON, DO_OFF, DO_ON}},
    {"OnOffTransistor", 0, true, 8, {DO_ON, DO_OFF}},
    {"BlinkOff", 1, false, 2, {DO_OFF}},
    {"BlinkOffOnce", 1, true, 2, {DO_OFF}},
    {"Blink100", 2, false, 3, {50}},
    {"Blink100Once", 2, true, 3, {100}},
    {"Blink500", 4, false, 4, {52}},
    {"Blink500Once", 4, true, 4, {102}},
    {"Blink2s", 7, false, 15, {55}},
    {"Blink2sOnce", 7, true, 15, {105}},
};

struct LinkCase {
    const char* name;
    int linkId;
};

// Each click case runs over each link, so a failure names both the mode and the transport.
class DoClick : public OutputControlsTest,
                public testing::WithParamInterface<std::tuple<ClickCase, LinkCase>> {};

TEST_P(DoClick, StoresTheModesCodeAndTheBoardGetsIt) {
    const ClickCase& c = std::get<0>(GetParam());
    const int doId = CTarvexDlg::DoControlId(c.index);
    sim::OutputCommands reported{};
    // The local array mirrors what the board should hold for all outputs. It starts all off, is
    // handed to the simulator, and is then updated one entry per click.
    reported.fill(DO_OFF);
    if (c.codes.front() == DO_OFF) {
        reported[c.index] = DO_ON; // so that the click has to change the board
    }
    // Set before connecting, so that the first data the dialog receives already describes this
    // starting state.
    model().SetReportedCommands(reported);
    ConnectAndShow(std::get<1>(GetParam()).linkId);
    SelectMode(c.mode);
    SetBlinkOnce(c.blinkOnce);

    // Waiting for the board inside the loop keeps the clicks apart: in the OnOff row, the change
    // to DO_OFF must arrive before the third click asks for DO_ON again.
    for (std::size_t click = 0; click < c.codes.size(); ++click) {
        SCOPED_TRACE(click);
        const std::uint8_t code = c.codes[click];
        Click(doId);
        // In ON/OFF mode the button follows the code, checked for DO_ON and unchecked for DO_OFF.
        // In the other modes it must spring back whatever code was sent.
        const int expectedCheck =
            c.mode == DO_MODE_ON_OFF && code == DO_ON ? BST_CHECKED : BST_UNCHECKED;
        EXPECT_EQ(dlg().IsDlgButtonChecked(doId), expectedCheck)
            << "only ON/OFF keeps a button pressed";
        EXPECT_TRUE(WaitUntil([&] { return model().ReportedCommands()[c.index] == code; }));
        // The mirror changes only at the clicked index, so comparing whole arrays also catches a
        // code that landed on a neighbouring output.
        reported[c.index] = code;
        EXPECT_EQ(model().ReportedCommands(), reported) << "no other output moved";
    }
}

// Ten click cases times two links give twenty tests.
INSTANTIATE_TEST_SUITE_P(Modes, DoClick,
                         testing::Combine(testing::ValuesIn(CLICK_CASES),
                                          testing::Values(LinkCase{"Tcp", IDC_LINK_TCP},
                                                          LinkCase{"Usb", IDC_LINK_USB})),
                         [](const testing::TestParamInfo<std::tuple<ClickCase, LinkCase>>& info) {
                             // Joins the two names without a separator, for example "OnOffTcp",
                             // which keeps the result within the characters a test name may have.
                             return std::string(std::get<0>(info.param).name) +
                                    std::get<1>(info.param).name;
                         });

TEST_F(OutputControlsTest, EveryButtonWritesItsOwnOutput) {
    ConnectAndShow();
    sim::OutputCommands expected{};
    expected.fill(DO_OFF);
    // Outputs already switched on stay in the expected array: after the click for i, outputs 0 to
    // i must be on and the rest still off. A click that replaced the earlier commands would fail
    // at i = 1.
    for (std::uint32_t i = 0; i < DIGITAL_OUTPUTS; ++i) {
        SCOPED_TRACE(i);
        Click(CTarvexDlg::DoControlId(i));
        EXPECT_EQ(WantedCode(i), DO_ON);
        expected[i] = DO_ON;
        EXPECT_TRUE(WaitUntil([&] { return model().ReportedCommands() == expected; }));
    }
    // Button 1064 is output 9, the first transistor output.
    EXPECT_EQ(CTarvexDlg::DoControlId(8), IDC_DO9);
}

TEST_F(OutputControlsTest, OverTcpASingleBlinkGoesOutInExactlyOneFrame) {
    constexpr std::uint32_t INDEX = 6;
    // Mode 4 is the third blink mode, hence the offset of 2 from the first one-shot code.
    constexpr std::uint8_t ONCE_500 = DO_ONESHOT_FIRST + 2;
    ConnectAndShow();
    SelectMode(4);
    SetBlinkOnce(true);
    // Cleared after the mode and the box are set and just before the click, so that the counts
    // below concern this click.
    server.ClearFrames();
    Click(CTarvexDlg::DoControlId(INDEX));

    // Counts the output frames so far that hold the given code for this output. It reads the
    // server's list afresh on each call, so it can be polled.
    const auto carries = [&](std::uint8_t code) {
        std::size_t n = 0;
        for (const auto& frame : server.FramesOfType(wiretest::SET_OUTPUTS_TYPE)) {
            n += SentCode(frame, INDEX) == code ? 1 : 0;
        }
        return n;
    };
    // Ten frames with DO_KEEP must follow before the one-shot code is counted. Counting as soon as
    // the blink appeared would pass even if the next frame repeated it.
    ASSERT_TRUE(WaitUntil([&] { return carries(DO_KEEP) >= LATER_FRAMES; }));
    EXPECT_EQ(carries(ONCE_500), 1u);
    EXPECT_EQ(model().ReportedCommands()[INDEX], ONCE_500);
}

// Output frames keep going out during the test, so "nothing" means that no frame carries a changed
// code, not that there are no frames.
TEST_F(OutputControlsTest, SelectingAnotherModeSendsNothing) {
    ConnectAndShow();
    Click(IDC_DO1);
    ASSERT_TRUE(WaitUntil([&] { return model().ReportedCommands()[0] == DO_ON; }));
    const auto reported = model().ReportedCommands();
    const auto blocks = model().OutputBlocksApplied();
    server.ClearFrames();

    // Runs downward because the window is in ON/OFF mode after the first click: starting at the
    // last mode makes the first step a real change, and the loop ends back in mode 0.
    for (int mode = DO_MODES - 1; mode >= 0; --mode) {
        SelectMode(mode);
        EXPECT_EQ(WantedCode(0), DO_ON);
    }
    // Waits for a status newer than the last mode change, so that a command wrongly caused by it
    // has had a chance to go out before the checks.
    ASSERT_TRUE(TickUntilStatusAfterNow());
    EXPECT_EQ(model().ReportedCommands(), reported);
    EXPECT_GT(model().OutputBlocksApplied(), blocks) << "the link kept running";
    for (const auto& frame : server.FramesOfType(wiretest::SET_OUTPUTS_TYPE)) {
        ASSERT_EQ(SentCode(frame, 0), DO_ON);
        for (std::uint32_t i = 1; i < DIGITAL_OUTPUTS; ++i) {
            ASSERT_EQ(SentCode(frame, i), DO_OFF) << i;
        }
    }
}

TEST_F(OutputControlsTest, OnlyMonitoringStoresTheCodeButTheLinkSendsNothing) {
    ConnectAndShow(IDC_LINK_TCP, true);
    Click(IDC_DO1);
    EXPECT_EQ(WantedCode(0), DO_ON);
    // An empty frame list proves something only once the link has run on after the click, hence
    // the wait for a fresh status. The list was not cleared, so it covers the time before the
    // click as well.
    ASSERT_TRUE(TickUntilStatusAfterNow());
    EXPECT_TRUE(server.FramesOfType(wiretest::SET_OUTPUTS_TYPE).empty());
    EXPECT_EQ(model().ReportedCommands()[0], DO_OFF);
}

// A link made for watching never sends an output, whatever "Only monitoring" shows later: the
// buttons keep showing the board's outputs, not clicks that never go out.
TEST_F(OutputControlsTest, AWatchingLinkShowsTheBoardsOutputsAfterMonitoringIsCleared) {
    ConnectAndShow(IDC_LINK_TCP, true);
    // The link holds its own flag, separate from the dialog's check box. The test sets the two
    // apart: the box is cleared below while the link goes on watching.
    ASSERT_TRUE(board()->m_bMonitorOnly);
    Click(IDC_ONLY_MONITORING); // cleared: for the next connection
    ASSERT_EQ(dlg().m_bOnlyMonitoring, 0);
    ASSERT_EQ(dlg().m_nDoMode, 0);
    Click(IDC_DO1);
    EXPECT_EQ(WantedCode(0), 2) << "the code is stored all the same";
    ASSERT_TRUE(TickUntilStatusAfterNow());
    ASSERT_TRUE(TickUntilStatusAfterNow());
    EXPECT_EQ(model().ReportedCommands()[0], 1);
    EXPECT_TRUE(server.FramesOfType(wiretest::SET_OUTPUTS_TYPE).empty());
    EXPECT_EQ(DoIcon(0), dlg().m_hIconDoOff) << "DO1 shows on, but the board's output is off";
}

// "Blink once" comes last in the exchange: one that stops at an invalid entry never reaches
// it, yet the click sends what the box shows, checked or cleared.
TEST_F(OutputControlsTest, AnExchangeThatStopsEarlyStillSendsWhatBlinkOnceShows) {
    ConnectAndShow();
    SelectMode(4);
    // One above the largest value accepted, which makes the exchange fail at this field.
    Type(IDC_PWM1_INIT, "1024");
    Click(IDC_BLINK_ONCE); // checked; the exchange stops before it reaches it
    Click(IDC_DO5);
    ASSERT_EQ(m_host.messageBoxes.size(), 1u);
    EXPECT_EQ(m_host.messageBoxes[0].text, "Please enter a whole number between 0 and 1023.");
    EXPECT_EQ(dlg().m_bBlinkOnce, 1);
    // 102 is mode 4 with "Blink once" set; 52 here would mean that the click used the value from
    // before the box was checked.
    EXPECT_TRUE(WaitUntil([&] { return model().ReportedCommands()[4] == 102; }))
        << "DO5 got " << int(model().ReportedCommands()[4]);

    // Read while the form was valid, then cleared with the invalid entry back.
    Type(IDC_PWM1_INIT, "0");
    // A valid exchange leaves the member set, which makes the next step meaningful: after the box
    // is cleared, a click that relied on the stale member would send 102 instead of 52. The
    // message count staying at 1 shows that this exchange passed.
    Click(IDC_DO6);
    ASSERT_EQ(m_host.messageBoxes.size(), 1u);
    ASSERT_TRUE(WaitUntil([&] { return model().ReportedCommands()[5] == 102; }));
    Type(IDC_PWM1_INIT, "1024");
    Click(IDC_BLINK_ONCE); // cleared
    Click(IDC_DO7);
    ASSERT_EQ(m_host.messageBoxes.size(), 2u);
    EXPECT_TRUE(WaitUntil([&] { return model().ReportedCommands()[6] == 52; }))
        << "DO7 got " << int(model().ReportedCommands()[6]);
}

// An invalid entry elsewhere makes the click's exchange show a box; the timer ticks under it
// and the live view rewrites the button's member from the old command. The click still wins.
TEST_F(OutputControlsTest, ATickUnderAValidationBoxDoesNotTurnTheClickRound) {
    constexpr std::uint32_t INDEX = 6;
    const int doId = CTarvexDlg::DoControlId(INDEX);
    ConnectAndShow();
    Click(doId);
    // The board must hold DO_ON first, so that the tick below has an old command that contradicts
    // the release.
    ASSERT_TRUE(WaitUntil([&] { return model().ReportedCommands()[INDEX] == DO_ON; }));
    Type(IDC_PWM1_INIT, "1024");
    // Runs while the message box is open and stands in for the timer, so the tick falls in the
    // middle of the click's handling.
    m_host.whileOpen = [&] { dlg().Tick(); };
    Click(doId); // released
    ASSERT_EQ(m_host.messageBoxes.size(), 1u);
    EXPECT_EQ(WantedCode(INDEX), DO_OFF);
    EXPECT_EQ(dlg().IsDlgButtonChecked(doId), BST_UNCHECKED);
    EXPECT_TRUE(WaitUntil([&] { return model().ReportedCommands()[INDEX] == DO_OFF; }));
}

// Never connects, so the button state must come from the click alone: mode 0 latches and stores
// the member, while mode 4 releases the button at once.
TEST_F(OutputControlsTest, WithoutABoardButtonsStillToggleOrSpringBack) {
    Click(IDC_DO2);
    EXPECT_EQ(dlg().IsDlgButtonChecked(IDC_DO2), BST_CHECKED);
    EXPECT_EQ(dlg().m_bOut[1], 1);
    SelectMode(4);
    Click(IDC_DO3);
    EXPECT_EQ(dlg().IsDlgButtonChecked(IDC_DO3), BST_UNCHECKED);
    EXPECT_EQ(board(), nullptr);
}

// ---- PWM -----------------------------------------------------------------------------------

struct ScrollCase {
    const char* name;
    // Bar position set before the scroll; the line and page codes count from it.
    int start;
    std::uint32_t code;
    std::uint32_t thumb;
    int expected;
};

// A line moves by 1 and a page by 10, held within 0 to 1023: a page left from 5 stops at 0, and a
// page right from 1020 stops at 1023 instead of 1030. End-scroll and an unknown code leave the
// position alone.
const ScrollCase SCROLL_CASES[] = {
    {"LineLeft", 10, SB_LINELEFT, 0, 9},
    {"LineLeftAtZeroStays", 0, SB_LINELEFT, 0, 0},
    {"LineRight", 10, SB_LINERIGHT, 0, 11},
    {"LineRightAtTheEndStays", 1023, SB_LINERIGHT, 0, 1023},
    {"PageLeft", 500, SB_PAGELEFT, 0, 490},
    {"PageLeftNearZero", 5, SB_PAGELEFT, 0, 0},
    {"PageRight", 500, SB_PAGERIGHT, 0, 510},
    {"PageRightAt1020", 1020, SB_PAGERIGHT, 0, 1023},
    {"ThumbPosition", 10, SB_THUMBPOSITION, 333, 333},
    {"ThumbTrack", 10, SB_THUMBTRACK, 444, 444},
    {"Left", 700, SB_LEFT, 0, 0},
    {"Right", 7, SB_RIGHT, 0, 1023},
    {"EndScrollKeeps", 321, SB_ENDSCROLL, 0, 321},
    {"UnknownCodeKeeps", 321, SB_ENDSCROLL + 1, 0, 321},
};

class PwmScroll : public OutputControlsTest,
                  public testing::WithParamInterface<std::tuple<ScrollCase, std::uint32_t>> {};

TEST_P(PwmScroll, MovesTheBarShowsTheValueAndSetsTheBoard) {
    const ScrollCase& c = std::get<0>(GetParam());
    const std::uint32_t channel = std::get<1>(GetParam());
    // Gives the opposite channel only for 0 and 1, the two values the suite is instantiated with.
    const std::uint32_t other = 1 - channel;
    model().SetPwm({BOARD_PWM, BOARD_PWM});
    ConnectAndShow();
    Bar(channel).SetScrollPos(c.start);

    Scroll(channel, c.code, c.thumb);
    EXPECT_EQ(Bar(channel).GetScrollPos(), c.expected);
    EXPECT_EQ(dlg().m_nPwm[channel], static_cast<std::uint32_t>(c.expected));
    EXPECT_EQ(Text(PWM_EDIT[channel]), std::to_string(c.expected));
    EXPECT_EQ(WantedPwm(channel), c.expected);
    // Holds also for the cases where the bar does not move: LineLeftAtZeroStays must still bring
    // the board from 999 to 0, so a scroll sends the position even when it is unchanged.
    EXPECT_TRUE(WaitUntil([&] { return model().Pwm()[channel] == c.expected; }));
    // The other bar and its output are untouched.
    EXPECT_EQ(Bar(other).GetScrollPos(), 0);
    EXPECT_EQ(Text(PWM_EDIT[other]), "0");
    // The untouched bar shows 0 while its output stays at 999. Sending both positions on a scroll
    // of one bar would overwrite it.
    EXPECT_EQ(model().Pwm()[other], BOARD_PWM);
}

// Fourteen scroll cases on two channels give twenty-eight tests.
INSTANTIATE_TEST_SUITE_P(
    Codes, PwmScroll, testing::Combine(testing::ValuesIn(SCROLL_CASES), testing::Values(0u, 1u)),
    [](const testing::TestParamInfo<std::tuple<ScrollCase, std::uint32_t>>& info) {
        // Channels count from 0 but the names from 1, as on the controls: "LineLeftPwm1" is
        // channel 0.
        return std::string(std::get<0>(info.param).name) + "Pwm" +
               std::to_string(std::get<1>(info.param) + 1);
    });

TEST_F(OutputControlsTest, ThumbTrackingStoresEveryValue) {
    ConnectAndShow();
    // Includes neighbouring values, the upper limit and a step back down. Only the stored value
    // and the edit are checked in the loop; the board is awaited for the final 12 alone, so the
    // link need not send each value in between.
    for (const std::uint32_t position : {1u, 50u, 51u, 700u, 1023u, 12u}) {
        SCOPED_TRACE(position);
        Scroll(1, SB_THUMBTRACK, position);
        EXPECT_EQ(WantedPwm(1), position);
        EXPECT_EQ(Text(IDC_EDIT_PWM2), std::to_string(position));
    }
    Scroll(1, SB_THUMBPOSITION, 12);
    Scroll(1, SB_ENDSCROLL);
    EXPECT_EQ(WantedPwm(1), 12);
    EXPECT_TRUE(WaitUntil([&] { return model().Pwm()[1] == 12; }));
    // ...and reports it back into the image.
    EXPECT_TRUE(WaitUntil([&] {
        // The lock is taken inside the polled condition and released after each look, so the link
        // can update the image between polls.
        const std::lock_guard<std::mutex> lock(board()->m_lock);
        return board()->m_pPwmActual[1] == 12;
    }));
}

TEST_F(OutputControlsTest, WithoutABoardABarMovesOnlyItselfAndItsEdit) {
    const auto before = windowtest::Snapshot(dlg());
    Scroll(0, SB_PAGERIGHT);
    EXPECT_EQ(Bar(0).GetScrollPos(), 10);
    auto after = windowtest::Snapshot(dlg());
    // Checks the one edit that may change, then puts its old entry back, so that a single
    // comparison covers the rest of the window. Both snapshots must list the controls in the same
    // order.
    for (std::size_t i = 0; i < after.size(); ++i) {
        if (after[i].id == IDC_EDIT_PWM1) {
            EXPECT_EQ(after[i].text, "10");
            after[i] = before[i];
        }
    }
    EXPECT_EQ(after, before);

    // Connecting does not send it: the board keeps its value until the bar moves again.
    model().SetPwm({BOARD_PWM, BOARD_PWM});
    ConnectAndShow();
    ASSERT_TRUE(TickUntilStatusAfterNow());
    EXPECT_EQ(model().Pwm()[0], BOARD_PWM);
    EXPECT_EQ(Bar(0).GetScrollPos(), 10);
    // Moves from 10 to 11, and that value replaces the board's 999: the position reached without a
    // board is the starting point, though it was never sent itself.
    Scroll(0, SB_LINERIGHT);
    EXPECT_TRUE(WaitUntil([&] { return model().Pwm()[0] == 11; }));
}

// ---- PWM through the real scroll bar -------------------------------------------------------

class PwmWidget : public OutputControlsTest {
protected:
    // Gives null if the control is not a QScrollBar, so callers check the result before using it.
    QScrollBar* ScrollBarWidget(std::uint32_t channel) {
        return qobject_cast<QScrollBar*>(W(PWM_SCROLL[channel]));
    }
    // Where a part of the bar lies, as its style draws it.
    QPoint Centre(QScrollBar* bar, QStyle::SubControl part) {
        return testsupport::ScrollBarPartRect(bar, part).center();
    }
    // Clicks at the part's place on the real widget, so the bar itself must turn the mouse event
    // into a scroll code. Pumping afterwards lets pending events be handled before the test reads
    // the result.
    void ClickPart(std::uint32_t channel, QStyle::SubControl part) {
        QScrollBar* bar = ScrollBarWidget(channel);
        ASSERT_NE(bar, nullptr);
        QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, Centre(bar, part));
        windowtest::Pump();
    }
};

TEST_F(PwmWidget, ClicksOnTheBarReachTheBoard) {
    ConnectAndShow();
    // Follows the position through three clicks: 0 + 1 = 1, then a page to 11, then a line back to
    // 10.
    ClickPart(0, QStyle::SC_ScrollBarAddLine);
    EXPECT_EQ(Bar(0).GetScrollPos(), 1);
    ClickPart(0, QStyle::SC_ScrollBarAddPage);
    EXPECT_EQ(Bar(0).GetScrollPos(), 11);
    ClickPart(0, QStyle::SC_ScrollBarSubLine);
    EXPECT_EQ(Bar(0).GetScrollPos(), 10);
    EXPECT_EQ(ScrollBarWidget(0)->value(), 10) << "the bar shows what the handler set";
    EXPECT_EQ(Text(IDC_EDIT_PWM1), "10");
    EXPECT_TRUE(WaitUntil([&] { return model().Pwm()[0] == 10; }));

    ClickPart(1, QStyle::SC_ScrollBarAddPage);
    EXPECT_EQ(Text(IDC_EDIT_PWM2), "10");
    EXPECT_TRUE(WaitUntil([&] { return model().Pwm()[1] == 10; }));
}

TEST_F(PwmWidget, DraggingTheThumbSetsTheBoardAsItGoes) {
    ConnectAndShow();
    QScrollBar* bar = ScrollBarWidget(0);
    ASSERT_NE(bar, nullptr);
    const QPoint from = Centre(bar, QStyle::SC_ScrollBarSlider);
    // The last pixel column at the same height, which makes the drag purely horizontal and as long
    // as the bar allows.
    const QPoint to(bar->width() - 1, from.y());
    QTest::mousePress(bar, Qt::LeftButton, Qt::NoModifier, from);
    QTest::mouseMove(bar, QPoint((from.x() + to.x()) / 2, from.y()));
    windowtest::Pump();
    const int halfway = Bar(0).GetScrollPos();
    EXPECT_GT(halfway, 0);
    // Read with the button still held, so the value can only come from tracking and not from the
    // release.
    EXPECT_EQ(WantedPwm(0), halfway) << "tracking stores the value while dragging";
    QTest::mouseMove(bar, to);
    QTest::mouseRelease(bar, Qt::LeftButton, Qt::NoModifier, to);
    windowtest::Pump();
    const int end = Bar(0).GetScrollPos();
    // Compared with the halfway value and not with 1023, because the exact position for a pixel
    // depends on how the style lays out the bar.
    EXPECT_GT(end, halfway);
    EXPECT_EQ(Text(IDC_EDIT_PWM1), std::to_string(end));
    EXPECT_TRUE(WaitUntil([&] { return model().Pwm()[0] == end; }));
}

// A link is made at once, its first data comes when the board answers: what the operator
// clicks in between is a command like any other, not undone by the board's first report.
TEST_F(PwmWidget, WhatTheOperatorSetsBeforeTheFirstDataIsNotUndoneByIt) {
    model().SetPwm({BOARD_PWM, BOARD_PWM});
    // Holds back the board's answers for a second, which leaves time for the clicks below between
    // the connection and the first data.
    server.DelayReplies(std::chrono::milliseconds{1000});
    Connect(IDC_LINK_TCP);
    ASSERT_TRUE(server.WaitForAccepted(1, HANG_BOUND));
    Click(IDC_DO1); // ON/OFF: pressed, on
    SelectMode(4);  // "Blink 500 ms"
    Click(IDC_DO3); // blinks
    ClickPart(0, QStyle::SC_ScrollBarAddPage);
    // Guards the test's premise: had data already arrived, the clicks would be ordinary ones and
    // the checks below would prove nothing about the first report.
    ASSERT_FALSE(board()->m_bUpdated) << "the first data came before the clicks";
    EXPECT_EQ(Text(IDC_EDIT_PWM1), "10");

    server.DelayReplies(std::chrono::milliseconds{0});
    ASSERT_TRUE(TickUntilData());
    ASSERT_TRUE(TickUntilStatusAfterNow());
    // Checks the three commands together: 2 for DO1 pressed in ON/OFF mode, 52 for DO3 in mode 4
    // without "once", and 10 for one page from 0.
    EXPECT_TRUE(WaitUntil([&] {
        const auto codes = model().ReportedCommands();
        return codes[0] == 2 && codes[2] == 52 && model().Pwm()[0] == 10;
    })) << "DO1 "
        << int(model().ReportedCommands()[0]) << ", DO3 " << int(model().ReportedCommands()[2])
        << ", PWM1 " << model().Pwm()[0];
    // PWM2 was not moved, so its bar's 0 must not be sent along with the commands set early.
    EXPECT_EQ(model().Pwm()[1], BOARD_PWM);
    EXPECT_EQ(dlg().IsDlgButtonChecked(IDC_DO1), BST_CHECKED) << "the first data turned it round";
    EXPECT_EQ(Text(IDC_EDIT_PWM1), "10");
}

} // namespace
