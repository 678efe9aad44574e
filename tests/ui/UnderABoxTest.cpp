// The operator's intent under a real validation box: the real Qt host of the modal seam, mouse
// input sent to the window (so Qt's modal blocking takes part), the window's own timer ticking
// under the box and the simulator's first reply held back so that a link's first data lands
// while the box is open.

#include "loader/IOBoardTCPBootloader.h"
#include "sim/SimBootLoader.h"
#include "tests/loader/HexFixture.h"
#include "tests/support/ScrollBarHand.h"
#include "tests/ui/BoardWindowFixture.h"
#include "tests/ui/RealBoxes.h"

#include "platform/ui/QtModalHost.h"

#include <QDialog>
#include <QEventLoop>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using boardwindow::BoardWindowTest;
using boardwindow::HANG_BOUND;
using boardwindow::STATUS_READY;
using realboxes::BoxWatch;

// The simulator holds its replies this long: the box opens well within it.
constexpr std::chrono::milliseconds FIRST_DATA_LATE{1000};
// Long enough to see a connection or a frame that should not come.
constexpr std::chrono::milliseconds QUIET_WATCH{300};
constexpr std::uint32_t FIRMWARE_BASE = 0x00010000;
constexpr std::size_t FIRMWARE_BYTES = 256;
constexpr std::uint32_t FIRMWARE_SEED = 7;

// Entries of the "Settings" group and where the board's record holds them.
constexpr const char* BOARD_PORT_TYPED = "5001";
constexpr std::uint16_t BOARD_PORT_VALUE = 5001;
constexpr const char* PWM2_INIT_TYPED = "77";
constexpr std::uint16_t PWM2_INIT_VALUE = 77;
constexpr std::size_t RECORD_PORT_AT = 18;
constexpr std::size_t RECORD_OUTPUT_INIT_AT = 20;
constexpr std::size_t RECORD_PWM2_INIT_AT = 24;
constexpr std::uint8_t DO_INIT3_BIT = 0x04;

template <class Record> std::uint16_t ConfigWord(const Record& record, std::size_t at) {
    return static_cast<std::uint16_t>(record[at] | (record[at + 1] << 8));
}

// The operator answers a message box with its default button.
void AnswerDefault(QWidget* box) {
    auto* message = qobject_cast<QMessageBox*>(box);
    ASSERT_NE(message, nullptr) << box->metaObject()->className();
    message->defaultButton()->click();
}

// Lets the window run for a while, as an operator holding the mouse button does.
void HoldFor(std::chrono::milliseconds span) {
    QEventLoop loop;
    QTimer::singleShot(static_cast<int>(span.count()), &loop, &QEventLoop::quit);
    loop.exec();
}

class UnderABox : public BoardWindowTest {
protected:
    QWindow* Window() { return dlg().GetSafeHwnd()->windowHandle(); }
    // Where the operator's mouse takes a control, in the window's coordinates.
    QPoint At(int id) {
        QWidget* w = W(id);
        return w->mapTo(w->window(), ClickPoint(w));
    }
    // A click as the mouse gives it: to the window, through Qt's modal blocking.
    void ClickOnWindow(int id) {
        ASSERT_NE(W(id), nullptr) << id;
        QTest::mouseClick(Window(), Qt::LeftButton, Qt::NoModifier, At(id));
        windowtest::Pump();
    }
    void Empty(int id) {
        Type(id, "0");
        QTest::keyClick(W(id), Qt::Key_Backspace);
    }
    // A tick has shown the link's first data: the full push of that tick has run.
    bool FirstDataShown() {
        return board() != nullptr && board()->m_bUpdated && Text(IDC_STATUS) == STATUS_READY;
    }
    // The validation box is read until the link's first data has landed under it.
    BoxWatch CloseOnceFirstDataShown() {
        return BoxWatch([this](QWidget* box, int /*nth*/) {
            if (FirstDataShown()) {
                m_bDataUnderBox = true;
                AnswerDefault(box);
            }
        });
    }
    static BoxWatch CloseAtOnce() {
        return BoxWatch([](QWidget* box, int /*nth*/) { AnswerDefault(box); });
    }

    // The loader's switch, on a small HEX file as if "Load" had picked it.
    void StartLoader() {
        dlg().SetDlgItemText(IDC_HEX_PATH, m_hexFile.Path());
        ClickOnWindow(IDC_LOADER_CONNECT);
    }

    QtModalHost m_real;
    ScopedModalHost m_realHost{m_real};
    bool m_bDataUnderBox = false;
    const loadertest::TempFile m_hexFile{
        loadertest::HexText(loadertest::ImageRecords(loadertest::MakeImage(
                                FIRMWARE_BASE, FIRMWARE_BYTES, FIRMWARE_SEED)),
                            loadertest::CR_LF)};
};

TEST_F(UnderABox, UncheckingConnectReleasesTheLinkAndMakesNoOther) {
    Click(IDC_LINK_TCP);
    server.DelayReplies(FIRST_DATA_LATE);
    ClickOnWindow(IDC_CONNECT);
    ASSERT_NE(board(), nullptr);
    ASSERT_TRUE(server.WaitForAccepted(1, HANG_BOUND));
    Empty(IDC_PORT);

    {
        const BoxWatch watch = CloseOnceFirstDataShown();
        ClickOnWindow(IDC_CONNECT);
        EXPECT_EQ(watch.Opened(), 1);
    }
    ASSERT_TRUE(m_bDataUnderBox) << "the first data did not land under the box";
    EXPECT_EQ(board(), nullptr);
    EXPECT_EQ(dlg().IsDlgButtonChecked(IDC_CONNECT), BST_UNCHECKED);
    EXPECT_FALSE(server.WaitForAccepted(2, QUIET_WATCH));
    EXPECT_EQ(server.AcceptedCount(), 1u);
}

TEST_F(UnderABox, SwitchingTheLoaderOffMakesNoNewLoader) {
    StartLoader();
    ASSERT_NE(dlg().m_pLoader, nullptr);
    ASSERT_TRUE(TickUntil([&] { return Text(IDC_LOADER_STATUS) == "BOOT_STATUS_DONE"; }));
    ASSERT_EQ(server.BootLoader().EraseCount(), 1u);

    // A board link whose first data lands under the box of the loader's switch.
    Click(IDC_LINK_TCP);
    server.DelayReplies(FIRST_DATA_LATE);
    ClickOnWindow(IDC_CONNECT);
    ASSERT_NE(board(), nullptr);
    Type(IDC_MAC1, "x");
    {
        const BoxWatch watch = CloseOnceFirstDataShown();
        ClickOnWindow(IDC_LOADER_CONNECT);
        EXPECT_EQ(watch.Opened(), 1);
    }
    ASSERT_TRUE(m_bDataUnderBox) << "the first data did not land under the box";
    EXPECT_EQ(dlg().m_pLoader, nullptr);
    EXPECT_EQ(dlg().IsDlgButtonChecked(IDC_LOADER_CONNECT), BST_UNCHECKED);
    EXPECT_FALSE(
        testsupport::WaitUntil([&] { return server.BootLoader().EraseCount() > 1; }, QUIET_WATCH))
        << "a new loader erased the board again";
}

TEST_F(UnderABox, OnlyMonitoringIsHonouredUnderAnInvalidEntry) {
    Click(IDC_LINK_TCP);
    Type(IDC_MAC1, "x");
    {
        const BoxWatch watch = CloseAtOnce();
        ClickOnWindow(IDC_ONLY_MONITORING);
        EXPECT_EQ(watch.Opened(), 1);
    }
    ASSERT_EQ(dlg().IsDlgButtonChecked(IDC_ONLY_MONITORING), BST_CHECKED);
    server.DelayReplies(FIRST_DATA_LATE);
    {
        const BoxWatch watch = CloseAtOnce();
        ClickOnWindow(IDC_CONNECT);
        EXPECT_EQ(watch.Opened(), 1);
    }
    ASSERT_NE(board(), nullptr);
    EXPECT_TRUE(board()->m_bMonitorOnly);
    // The operator clicks an output while watching; its box is open at the first data.
    {
        const BoxWatch watch = CloseOnceFirstDataShown();
        ClickOnWindow(IDC_DO1);
        EXPECT_EQ(watch.Opened(), 1);
    }
    ASSERT_TRUE(m_bDataUnderBox) << "the first data did not land under the box";
    server.DelayReplies(0ms);
    ASSERT_TRUE(TickUntilStatusAfterNow());
    EXPECT_EQ(dlg().IsDlgButtonChecked(IDC_ONLY_MONITORING), BST_CHECKED);
    EXPECT_TRUE(server.FramesOfType(wiretest::SET_OUTPUTS_TYPE).empty())
        << "a link made for watching drove the outputs";
}

// ---- A handler after a stopped exchange shows only what it changed itself -----------------

// What the operator does between checking "Only monitoring" under a box and connecting.
enum class Nudge { PwmArrow, DoInBlinkMode, Reset };

struct NudgeCase {
    const char* name;
    Nudge nudge;
    friend void PrintTo(const NudgeCase& c, std::ostream* os) { *os << c.name; }
};

class StaleMembersStayUnshown : public UnderABox, public testing::WithParamInterface<NudgeCase> {
protected:
    void PressPwmArrow() {
        auto* bar = qobject_cast<QScrollBar*>(W(IDC_SCROLL_PWM1));
        ASSERT_NE(bar, nullptr);
        const QPoint at =
            bar->mapTo(bar->window(),
                       testsupport::ScrollBarPartRect(bar, QStyle::SC_ScrollBarAddLine).center());
        QTest::mousePress(Window(), Qt::LeftButton, Qt::NoModifier, at);
        QTest::mouseRelease(Window(), Qt::LeftButton, Qt::NoModifier, at);
        windowtest::Pump();
    }
    void Act(Nudge nudge) {
        switch (nudge) {
        case Nudge::PwmArrow:
            PressPwmArrow();
            break;
        case Nudge::DoInBlinkMode:
            ClickOnWindow(IDC_DO1);
            break;
        case Nudge::Reset:
            ClickOnWindow(IDC_RESET);
            break;
        }
    }
};

TEST_P(StaleMembersStayUnshown, OnlyMonitoringStaysCheckedAndNoOutputIsDriven) {
    const NudgeCase& c = GetParam();
    Click(IDC_LINK_TCP);
    if (c.nudge == Nudge::DoInBlinkMode) {
        Click(IDC_MODE_BLINK_500MS);
    }
    if (c.nudge == Nudge::Reset) {
        ClickOnWindow(IDC_CONNECT);
        ASSERT_TRUE(TickUntilData());
    }
    Type(IDC_MAC1, "x");
    {
        const BoxWatch watch = CloseAtOnce();
        ClickOnWindow(IDC_ONLY_MONITORING);
        EXPECT_EQ(watch.Opened(), 1);
    }
    ASSERT_EQ(dlg().IsDlgButtonChecked(IDC_ONLY_MONITORING), BST_CHECKED);
    {
        const BoxWatch watch = CloseAtOnce();
        Act(c.nudge);
        // Reset reads the form only as far as its own disconnect needs it.
        EXPECT_EQ(watch.Opened(), 1);
    }
    EXPECT_EQ(Text(IDC_MAC1), "x") << "an old value went back over the entry";
    EXPECT_EQ(dlg().IsDlgButtonChecked(IDC_ONLY_MONITORING), BST_CHECKED);
    EXPECT_EQ(dlg().IsDlgButtonChecked(IDC_DO1), BST_UNCHECKED);
    if (c.nudge == Nudge::Reset) {
        EXPECT_EQ(board(), nullptr);
        EXPECT_EQ(dlg().IsDlgButtonChecked(IDC_CONNECT), BST_UNCHECKED);
    }
    // Reset's row had a driving link first: only what comes after counts.
    const std::size_t drivenBefore = server.FramesOfType(wiretest::SET_OUTPUTS_TYPE).size();

    {
        const BoxWatch watch = CloseAtOnce();
        ClickOnWindow(IDC_CONNECT);
        EXPECT_EQ(watch.Opened(), 1);
    }
    ASSERT_NE(board(), nullptr);
    EXPECT_TRUE(board()->m_bMonitorOnly);
    ASSERT_TRUE(TickUntilData());
    // The operator moves an output while watching.
    {
        const BoxWatch watch = CloseAtOnce();
        PressPwmArrow();
        EXPECT_EQ(watch.Opened(), 1);
    }
    ASSERT_TRUE(TickUntilStatusAfterNow());
    EXPECT_EQ(dlg().IsDlgButtonChecked(IDC_ONLY_MONITORING), BST_CHECKED);
    EXPECT_EQ(server.FramesOfType(wiretest::SET_OUTPUTS_TYPE).size(), drivenBefore)
        << "a link made for watching drove the outputs";
}

INSTANTIATE_TEST_SUITE_P(Nudges, StaleMembersStayUnshown,
                         testing::Values(NudgeCase{"PwmArrow", Nudge::PwmArrow},
                                         NudgeCase{"DoInBlinkMode", Nudge::DoInBlinkMode},
                                         NudgeCase{"Reset", Nudge::Reset}),
                         [](const testing::TestParamInfo<NudgeCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(UnderABox, TheLoaderMakesNothingAtAStalePortWhenThePortIsEmptied) {
    Empty(IDC_PORT);
    {
        const BoxWatch watch = CloseAtOnce();
        StartLoader();
        EXPECT_EQ(watch.Opened(), 1);
    }
    EXPECT_EQ(dlg().m_pLoader, nullptr);
    EXPECT_EQ(dlg().IsDlgButtonChecked(IDC_LOADER_CONNECT), BST_UNCHECKED);
    EXPECT_FALSE(
        testsupport::WaitUntil([&] { return server.BootLoader().EraseCount() > 0; }, QUIET_WATCH))
        << "the board at the old port was erased";
}

// ---- What a switch acts on is read at the click, not after its box ---------------------

// Which "Connect" the operator clicks.
enum class Switch { Board, Loader };
// What changes in the Connection group while the validation box is open.
enum class UnderTheBox { EmptyThePort, TypeThePort, ChangeTheAddress };

struct AtClickCase {
    const char* name;
    Switch what;
    bool portAtClick; // the port edit reads as a number at the click (else it is empty)
    UnderTheBox change;
    bool made; // a link or loader is made, at the port and address of the click
    friend void PrintTo(const AtClickCase& c, std::ostream* os) { *os << c.name; }
};

// An address other than the one the operator left at the click.
constexpr std::uint8_t CHANGED_ADDRESS[4] = {127, 0, 0, 2};
constexpr const char* CLICKED_ADDRESS = "127.0.0.1";

class TakenAtTheClick : public UnderABox, public testing::WithParamInterface<AtClickCase> {};

TEST_P(TakenAtTheClick, WhatChangesUnderTheBoxIsNotUsed) {
    const AtClickCase& c = GetParam();
    // The address row makes a loader on a file that names none: it has no worker, so the
    // changed address is never dialled whatever the window does.
    const std::string missing = m_hexFile.Path() + ".gone";
    dlg().SetDlgItemText(IDC_HEX_PATH,
                         c.change == UnderTheBox::ChangeTheAddress ? missing : m_hexFile.Path());
    // The last port read belongs to another board on the same address; the path is read too.
    sim::SimServer other;
    ASSERT_TRUE(other.Listening());
    PointAtSimulator(other.Port());
    Click(IDC_LINK_TCP);
    ASSERT_EQ(dlg().m_nPort, other.Port());
    ASSERT_NE(dlg().m_strHexPath, "");
    PointAtSimulator(server.Port());
    if (c.portAtClick) {
        Type(IDC_MAC1, "x"); // the box comes from another entry
    } else {
        Empty(IDC_PORT);
    }
    {
        const BoxWatch watch([&](QWidget* box, int /*nth*/) {
            switch (c.change) {
            case UnderTheBox::EmptyThePort:
                dlg().SetDlgItemText(IDC_PORT, "");
                break;
            case UnderTheBox::TypeThePort:
                dlg().SetDlgItemText(IDC_PORT, std::to_string(server.Port()));
                break;
            case UnderTheBox::ChangeTheAddress:
                dlg().m_ipConnect.SetAddress(CHANGED_ADDRESS[0], CHANGED_ADDRESS[1],
                                             CHANGED_ADDRESS[2], CHANGED_ADDRESS[3]);
                break;
            }
            AnswerDefault(box);
        });
        ClickOnWindow(c.what == Switch::Board ? IDC_CONNECT : IDC_LOADER_CONNECT);
        EXPECT_EQ(watch.Opened(), 1);
    }

    if (c.what == Switch::Board) {
        if (c.made) {
            ASSERT_NE(board(), nullptr);
            EXPECT_TRUE(server.WaitForAccepted(1, HANG_BOUND));
        } else {
            EXPECT_EQ(board(), nullptr);
            EXPECT_EQ(dlg().IsDlgButtonChecked(IDC_CONNECT), BST_UNCHECKED);
        }
        EXPECT_FALSE(other.WaitForAccepted(1, QUIET_WATCH)) << "a link went to the old port";
        return;
    }
    if (!c.made) {
        EXPECT_EQ(dlg().m_pLoader, nullptr);
        EXPECT_EQ(dlg().IsDlgButtonChecked(IDC_LOADER_CONNECT), BST_UNCHECKED);
        EXPECT_FALSE(testsupport::WaitUntil(
            [&] { return other.BootLoader().EraseCount() + server.BootLoader().EraseCount() > 0; },
            QUIET_WATCH))
            << "a board was erased";
        return;
    }
    ASSERT_NE(dlg().m_pLoader, nullptr) << "the operator's switch-on was turned round";
    EXPECT_EQ(dlg().m_pLoader->m_strAddress, CLICKED_ADDRESS);
    EXPECT_EQ(dlg().m_pLoader->m_nPort, server.Port());
    if (c.change != UnderTheBox::ChangeTheAddress) {
        EXPECT_TRUE(testsupport::WaitUntil([&] { return server.BootLoader().EraseCount() == 1; }));
    }
    EXPECT_EQ(other.BootLoader().EraseCount(), 0u) << "the other board was erased";
}

INSTANTIATE_TEST_SUITE_P(
    Changes, TakenAtTheClick,
    testing::Values(AtClickCase{"LoaderPortEmptiedUnderTheBox", Switch::Loader, true,
                                UnderTheBox::EmptyThePort, true},
                    AtClickCase{"LoaderPortTypedUnderTheBox", Switch::Loader, false,
                                UnderTheBox::TypeThePort, false},
                    AtClickCase{"LoaderAddressChangedUnderTheBox", Switch::Loader, true,
                                UnderTheBox::ChangeTheAddress, true},
                    AtClickCase{"BoardPortEmptiedUnderTheBox", Switch::Board, true,
                                UnderTheBox::EmptyThePort, true},
                    AtClickCase{"BoardPortTypedUnderTheBox", Switch::Board, false,
                                UnderTheBox::TypeThePort, false}),
    [](const testing::TestParamInfo<AtClickCase>& info) { return std::string(info.param.name); });

// ---- The loader flashes the file its path edit shows ------------------------------------

constexpr std::uint32_t EARLIER_SEED = 11;
constexpr std::uint32_t SHOWN_SEED = 12;

struct ShownFileCase {
    const char* name;
    bool earlierFile; // a transfer of another file ran first, so m_strHexPath holds that one
    friend void PrintTo(const ShownFileCase& c, std::ostream* os) { *os << c.name; }
};

class ShownFile : public UnderABox, public testing::WithParamInterface<ShownFileCase> {};

TEST_P(ShownFile, AfterAnEarlyStopTheLoaderFlashesThePathTheEditShows) {
    const ShownFileCase& c = GetParam();
    const loadertest::FirmwareImage earlier =
        loadertest::MakeImage(FIRMWARE_BASE, FIRMWARE_BYTES, EARLIER_SEED);
    const loadertest::FirmwareImage shown =
        loadertest::MakeImage(FIRMWARE_BASE, FIRMWARE_BYTES, SHOWN_SEED);
    const loadertest::TempFile earlierFile{
        loadertest::HexText(loadertest::ImageRecords(earlier), loadertest::CR_LF)};
    const loadertest::TempFile shownFile{
        loadertest::HexText(loadertest::ImageRecords(shown), loadertest::CR_LF)};
    std::size_t erases = 0;
    if (c.earlierFile) {
        dlg().SetDlgItemText(IDC_HEX_PATH, earlierFile.Path());
        ClickOnWindow(IDC_LOADER_CONNECT);
        ASSERT_TRUE(TickUntil([&] { return Text(IDC_LOADER_STATUS) == "BOOT_STATUS_DONE"; }));
        ClickOnWindow(IDC_LOADER_CONNECT);
        ASSERT_EQ(dlg().m_pLoader, nullptr);
        ASSERT_TRUE(server.BootLoader().Image() == earlier.bytes);
        erases = 1;
    }
    dlg().SetDlgItemText(IDC_HEX_PATH, shownFile.Path());
    Type(IDC_MAC1, "x");
    {
        const BoxWatch watch([](QWidget* box, int /*nth*/) {
            if (qobject_cast<QMessageBox*>(box) != nullptr) {
                AnswerDefault(box);
            } else if (auto* dialog = qobject_cast<QDialog*>(box)) {
                dialog->reject(); // a file dialog: the operator has picked a file already
            }
        });
        ClickOnWindow(IDC_LOADER_CONNECT);
        EXPECT_EQ(watch.Opened(), 1) << "only the validation box";
    }
    ASSERT_NE(dlg().m_pLoader, nullptr);
    ASSERT_TRUE(TickUntil([&] { return Text(IDC_LOADER_STATUS) == "BOOT_STATUS_DONE"; }))
        << Text(IDC_LOADER_STATUS);
    EXPECT_EQ(server.BootLoader().EraseCount(), erases + 1);
    EXPECT_TRUE(server.BootLoader().Image() == shown.bytes) << "another file was flashed";
}

INSTANTIATE_TEST_SUITE_P(Files, ShownFile,
                         testing::Values(ShownFileCase{"NoEarlierFile", false},
                                         ShownFileCase{"AnEarlierFile", true}),
                         [](const testing::TestParamInfo<ShownFileCase>& info) {
                             return std::string(info.param.name);
                         });

// ---- The file that is flashed is the file that was checked --------------------------------

constexpr std::uint32_t CHECKED_SEED = 21;
constexpr std::uint32_t REWRITTEN_SEED = 22;

void Rewrite(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

TEST_F(UnderABox, AFileChangedUnderItsCheckBoxIsNotWhatGetsFlashed) {
    const loadertest::FirmwareImage checked =
        loadertest::MakeImage(FIRMWARE_BASE, FIRMWARE_BYTES, CHECKED_SEED);
    const loadertest::FirmwareImage rewritten =
        loadertest::MakeImage(FIRMWARE_BASE, FIRMWARE_BYTES, REWRITTEN_SEED);
    // The file the check reads has a problem (no end-of-file record), so the box asks.
    std::vector<std::string> records = loadertest::ImageRecords(checked);
    records.pop_back();
    const loadertest::TempFile file{loadertest::HexText(records, loadertest::CR_LF)};
    dlg().SetDlgItemText(IDC_HEX_PATH, file.Path());
    {
        const BoxWatch watch([&](QWidget* box, int /*nth*/) {
            auto* message = qobject_cast<QMessageBox*>(box);
            ASSERT_NE(message, nullptr);
            // Another program writes a clean file over it while the operator reads the box.
            Rewrite(file.Path(),
                    loadertest::HexText(loadertest::ImageRecords(rewritten), loadertest::CR_LF));
            message->button(QMessageBox::Yes)->click(); // flash it anyway
        });
        ClickOnWindow(IDC_LOADER_CONNECT);
        EXPECT_EQ(watch.Opened(), 1);
    }
    ASSERT_NE(dlg().m_pLoader, nullptr);
    EXPECT_EQ(dlg().m_pLoader->m_lines.size(), records.size());
    ASSERT_TRUE(TickUntil([&] { return Text(IDC_LOADER_STATUS) == "BOOT_STATUS_DONE"; }))
        << Text(IDC_LOADER_STATUS);
    EXPECT_TRUE(server.BootLoader().Image() == checked.bytes)
        << "the board holds a file that was never checked";
    EXPECT_FALSE(server.BootLoader().Complete()) << "the checked file has no end-of-file record";
}

TEST_F(UnderABox, ALinkReleasedAndMadeWithinOneTickGetsItsFullPush) {
    Click(IDC_LINK_TCP);
    ClickOnWindow(IDC_CONNECT);
    ASSERT_TRUE(TickUntilData());
    ASSERT_EQ(DoCheck(3), BST_UNCHECKED);

    sim::OutputCommands reported{};
    reported.fill(DO_OFF);
    reported[3] = DO_ON;
    // No tick between the two clicks.
    dlg().KillTimer(REFRESH_TIMER_ID);
    ClickOnWindow(IDC_CONNECT);
    ASSERT_EQ(board(), nullptr);
    model().SetReportedCommands(reported);
    ClickOnWindow(IDC_CONNECT);
    ASSERT_NE(board(), nullptr);
    dlg().SetTimer(REFRESH_TIMER_ID, REFRESH_PERIOD_MS);

    ASSERT_TRUE(testsupport::WaitUntil([&] {
        windowtest::Pump();
        return FirstDataShown() && DoIcon(3) == dlg().m_hIconDoOn;
    }));
    EXPECT_EQ(DoCheck(3), BST_CHECKED) << "the new link's first data pushed nothing";
}

TEST_F(UnderABox, TheFirstDataPushKeepsWhatTheOperatorTyped) {
    Click(IDC_LINK_TCP);
    server.DelayReplies(FIRST_DATA_LATE);
    ClickOnWindow(IDC_CONNECT);
    ASSERT_NE(board(), nullptr);
    // Entries the exchange of the next click stops before, or reads before it stops.
    Type(IDC_MAC1, "x");
    Type(IDC_BOARD_PORT, BOARD_PORT_TYPED);
    Type(IDC_PWM2_INIT, PWM2_INIT_TYPED);
    Click(IDC_CAL_CHANNEL5);
    Click(IDC_DO_INIT3);
    Click(IDC_AI_ENABLE2);
    {
        const BoxWatch watch = CloseOnceFirstDataShown();
        ClickOnWindow(IDC_DO1);
        EXPECT_EQ(watch.Opened(), 1);
    }
    ASSERT_TRUE(m_bDataUnderBox) << "the first data did not land under the box";
    EXPECT_EQ(Text(IDC_MAC1), "x");
    EXPECT_EQ(Text(IDC_BOARD_PORT), BOARD_PORT_TYPED);
    EXPECT_EQ(Text(IDC_PWM2_INIT), PWM2_INIT_TYPED);
    EXPECT_EQ(dlg().IsDlgButtonChecked(IDC_CAL_CHANNEL5), BST_CHECKED);
    EXPECT_EQ(dlg().IsDlgButtonChecked(IDC_CAL_CHANNEL1), BST_UNCHECKED);
    EXPECT_EQ(dlg().IsDlgButtonChecked(IDC_DO_INIT3), BST_CHECKED);
    EXPECT_EQ(dlg().IsDlgButtonChecked(IDC_AI_ENABLE2), BST_UNCHECKED);

    // "Set" writes what the form shows.
    server.DelayReplies(0ms);
    Type(IDC_MAC1, "0");
    Click(IDC_SET);
    ASSERT_TRUE(testsupport::WaitUntil([&] {
        return ConfigWord(model().Config(), RECORD_PORT_AT) == BOARD_PORT_VALUE;
    })) << "the board did not get the typed port";
    EXPECT_EQ(ConfigWord(model().Config(), RECORD_PWM2_INIT_AT), PWM2_INIT_VALUE);
    EXPECT_EQ(model().Config()[RECORD_OUTPUT_INIT_AT], DO_INIT3_BIT);
}

TEST_F(UnderABox, GetShowsTheBoardsRecordInTheSettingsGroupOnly) {
    Click(IDC_LINK_TCP);
    ClickOnWindow(IDC_CONNECT);
    ASSERT_TRUE(TickUntilData());
    // Entries outside the group that no handler has read.
    Click(IDC_BLINK_ONCE);
    Type(IDC_PORT, std::to_string(server.Port() + 1));
    Type(IDC_MAC1, "99");
    Click(IDC_GET);
    EXPECT_EQ(Text(IDC_MAC1), "0") << "the board's record is shown";
    EXPECT_EQ(dlg().IsDlgButtonChecked(IDC_BLINK_ONCE), BST_CHECKED);
    EXPECT_EQ(Text(IDC_PORT), std::to_string(server.Port() + 1));
}

TEST_F(UnderABox, LoadKeepsTheTypedPortSoTheLoaderFlashesTheBoardThere) {
    // The port last read belongs to another board on the same address.
    sim::SimServer other;
    ASSERT_TRUE(other.Listening());
    PointAtSimulator(other.Port());
    Click(IDC_LINK_TCP);
    ASSERT_EQ(dlg().m_nPort, other.Port());
    PointAtSimulator(server.Port());

    {
        const BoxWatch watch([&](QWidget* box, int /*nth*/) {
            auto* name = box->findChild<QLineEdit*>("fileNameEdit");
            ASSERT_NE(name, nullptr) << box->metaObject()->className();
            name->setText(QString::fromStdString(m_hexFile.Path()));
            QTest::keyClick(name, Qt::Key_Return);
        });
        ClickOnWindow(IDC_LOAD);
        EXPECT_EQ(watch.Opened(), 1);
    }
    EXPECT_EQ(Text(IDC_HEX_PATH), m_hexFile.Path());
    EXPECT_EQ(Text(IDC_PORT), std::to_string(server.Port()));

    ClickOnWindow(IDC_LOADER_CONNECT);
    ASSERT_NE(dlg().m_pLoader, nullptr);
    EXPECT_TRUE(testsupport::WaitUntil([&] { return server.BootLoader().EraseCount() == 1; }));
    EXPECT_EQ(other.BootLoader().EraseCount(), 0u) << "the other board was erased";
}

// ---- A firmware transfer is not cut short unasked ------------------------------------------

constexpr const char* STOP_QUESTION =
    "A firmware transfer is running. Stop it? The board will hold incomplete firmware.";
// The request the board holds back, so the transfer stays half-way: a line, or the erase.
constexpr std::int32_t HELD_LINE = 3;
constexpr std::int32_t HELD_ERASE = -1;

// What would end a transfer.
enum class Way { SwitchOff, Escape, CloseBox };

struct StopCase {
    const char* name;
    Way way;
    bool stop;         // the operator's answer
    std::int32_t held; // the request the board does not answer
    friend void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }
};

class StopMidTransfer : public UnderABox, public testing::WithParamInterface<StopCase> {
protected:
    void Act(Way way) {
        switch (way) {
        case Way::SwitchOff:
            ClickOnWindow(IDC_LOADER_CONNECT);
            break;
        case Way::Escape:
            QTest::keyClick(Window(), Qt::Key_Escape);
            break;
        case Way::CloseBox:
            dlg().GetSafeHwnd()->close();
            break;
        }
    }
};

TEST_P(StopMidTransfer, AsksFirstAndKeepsTheTransferUnlessTheOperatorStopsIt) {
    const StopCase& c = GetParam();
    const bool endsTheWindow = c.way != Way::SwitchOff;
    server.BootLoader().AddFault(c.held, sim::BootFault::Of(sim::BootFaultKind::Withhold));
    StartLoader();
    const std::string held = c.held == HELD_ERASE
                                 ? std::string("BOOT_STATUS_ERASE")
                                 : "BOOT_STATUS_RUNNING: " + std::to_string(c.held);
    ASSERT_TRUE(TickUntil([&] { return Text(IDC_LOADER_STATUS) == held; }));
    // The board holds the request: the loader waits on its one connection, erased once.
    const auto requests = static_cast<std::size_t>(c.held - HELD_ERASE + 1);
    ASSERT_TRUE(
        testsupport::WaitUntil([&] { return server.BootLoader().RequestCount() == requests; }));
    ASSERT_EQ(server.AcceptedCount(), 1u);
    ASSERT_EQ(server.BootLoader().EraseCount(), 1u);

    std::string question;
    bool keepIsTheDefault = false;
    {
        const BoxWatch watch([&](QWidget* box, int /*nth*/) {
            auto* message = qobject_cast<QMessageBox*>(box);
            ASSERT_NE(message, nullptr);
            question = message->text().toStdString();
            keepIsTheDefault = message->defaultButton() == message->button(QMessageBox::No);
            if (c.stop) {
                message->button(QMessageBox::Yes)->click();
            } else {
                QTest::keyClick(message, Qt::Key_Return);
            }
        });
        Act(c.way);
        windowtest::Pump();
        EXPECT_EQ(watch.Opened(), 1);
    }
    EXPECT_EQ(question, STOP_QUESTION);
    EXPECT_TRUE(keepIsTheDefault);
    if (c.stop) {
        EXPECT_EQ(dlg().m_pLoader, nullptr);
        EXPECT_EQ(dlg().IsDialogEnded(), endsTheWindow);
        if (!endsTheWindow) {
            EXPECT_EQ(Text(IDC_LOADER_STATUS), held + " (stopped)");
            EXPECT_EQ(dlg().IsDlgButtonChecked(IDC_LOADER_CONNECT), BST_UNCHECKED);
        }
        EXPECT_TRUE(testsupport::WaitUntil([&] { return server.ConnectionCount() == 0; }))
            << "the loader's connection is closed";
    } else {
        EXPECT_FALSE(dlg().IsDialogEnded());
        EXPECT_NE(dlg().m_pLoader, nullptr);
        EXPECT_EQ(dlg().IsDlgButtonChecked(IDC_LOADER_CONNECT), BST_CHECKED);
        EXPECT_TRUE(TickUntil([&] { return Text(IDC_LOADER_STATUS) == held; }))
            << "the window's timer ticks on";
        EXPECT_EQ(server.ConnectionCount(), 1u) << "the transfer's connection stays";
    }
    // Kept or stopped, the transfer is never started again: no second connection, no second
    // erase, no request beyond the held one.
    EXPECT_FALSE(testsupport::WaitUntil(
        [&] {
            return server.AcceptedCount() > 1 || server.BootLoader().EraseCount() > 1 ||
                   server.BootLoader().RequestCount() > requests;
        },
        QUIET_WATCH))
        << "the transfer started again";
}

INSTANTIATE_TEST_SUITE_P(
    Ways, StopMidTransfer,
    testing::Values(StopCase{"SwitchOffKept", Way::SwitchOff, false, HELD_LINE},
                    StopCase{"SwitchOffStopped", Way::SwitchOff, true, HELD_LINE},
                    StopCase{"EscapeKept", Way::Escape, false, HELD_LINE},
                    StopCase{"EscapeStopped", Way::Escape, true, HELD_LINE},
                    StopCase{"CloseBoxKept", Way::CloseBox, false, HELD_LINE},
                    StopCase{"CloseBoxStopped", Way::CloseBox, true, HELD_LINE},
                    StopCase{"SwitchOffKeptWhileErasing", Way::SwitchOff, false, HELD_ERASE},
                    StopCase{"SwitchOffStoppedWhileErasing", Way::SwitchOff, true, HELD_ERASE},
                    StopCase{"EscapeKeptWhileErasing", Way::Escape, false, HELD_ERASE},
                    StopCase{"EscapeStoppedWhileErasing", Way::Escape, true, HELD_ERASE},
                    StopCase{"CloseBoxKeptWhileErasing", Way::CloseBox, false, HELD_ERASE},
                    StopCase{"CloseBoxStoppedWhileErasing", Way::CloseBox, true, HELD_ERASE}),
    [](const testing::TestParamInfo<StopCase>& info) { return std::string(info.param.name); });

TEST_F(UnderABox, NoQuestionOnceTheTransferIsDone) {
    StartLoader();
    ASSERT_TRUE(TickUntil([&] { return Text(IDC_LOADER_STATUS) == "BOOT_STATUS_DONE"; }));
    const BoxWatch watch = CloseAtOnce();
    QTest::keyClick(Window(), Qt::Key_Escape);
    windowtest::Pump();
    EXPECT_EQ(watch.Opened(), 0);
    EXPECT_TRUE(dlg().IsDialogEnded());
    EXPECT_EQ(dlg().m_pLoader, nullptr);
}

// ---- A press held on a PWM bar while a box is open ---------------------------------------

// Longer than Qt's delay before a held arrow or page press repeats (500 ms).
constexpr std::chrono::milliseconds HOLD{800};
// Scroll codes as the window's handler is given them.
constexpr std::uint32_t CODE_LINE_RIGHT = 1;
constexpr std::uint32_t CODE_PAGE_RIGHT = 3;
constexpr std::uint32_t CODE_END_SCROLL = 8;
constexpr int LINE = 1;
constexpr int PAGE = 10;

// The window, with every scroll code its handler was given.
class ScrollCountingDlg : public CTarvexDlg {
public:
    std::vector<std::uint32_t> codes;

protected:
    void OnHScroll(std::uint32_t nSBCode, std::uint32_t nPos, CScrollBar* pScrollBar) override {
        codes.push_back(nSBCode);
        CTarvexDlg::OnHScroll(nSBCode, nPos, pScrollBar);
    }
};

struct HeldPress {
    const char* name;
    QStyle::SubControl part;
    std::uint32_t code; // what the press gives
    int step;           // how far one press moves the bar
    bool invalidEntry;  // "PWM1: Init value" holds 1024
    friend void PrintTo(const HeldPress& c, std::ostream* os) { *os << c.name; }
};

class HeldOnABar : public windowtest::WindowFixture<ScrollCountingDlg>,
                   public testing::WithParamInterface<HeldPress> {
protected:
    QtModalHost m_real;
    ScopedModalHost m_realHost{m_real};
};

TEST_P(HeldOnABar, OneBoxPerPressAndNoRepeatUnderItOtherwiseTheBarRepeats) {
    const HeldPress& c = GetParam();
    if (c.invalidEntry) {
        Type(IDC_PWM1_INIT, "1024");
    }
    auto* bar = qobject_cast<QScrollBar*>(W(IDC_SCROLL_PWM1));
    ASSERT_NE(bar, nullptr);
    const QPoint at =
        bar->mapTo(bar->window(), testsupport::ScrollBarPartRect(bar, c.part).center());
    QWindow* window = dlg().GetSafeHwnd()->windowHandle();

    std::size_t callsAtOpen = 0;
    std::size_t callsAtClose = 0;
    std::chrono::steady_clock::time_point openedAt{};
    int boxes = 0;
    {
        const BoxWatch watch([&](QWidget* box, int nth) {
            if (nth > 1) {
                AnswerDefault(box); // a box opened under the box: counted, closed at once
                return;
            }
            const auto now = std::chrono::steady_clock::now();
            if (openedAt == std::chrono::steady_clock::time_point{}) {
                openedAt = now;
                callsAtOpen = dlg().codes.size();
            }
            if (now - openedAt >= HOLD) {
                callsAtClose = dlg().codes.size();
                AnswerDefault(box);
            }
        });
        QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, at);
        if (!c.invalidEntry) {
            HoldFor(HOLD);
        }
        QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, at);
        HoldFor(QUIET_WATCH);
        boxes = watch.Opened();
    }

    const auto pressed = std::count(dlg().codes.begin(), dlg().codes.end(), c.code);
    if (c.invalidEntry) {
        EXPECT_EQ(boxes, 1);
        EXPECT_EQ(callsAtClose, callsAtOpen) << "the bar repeated under the box";
        EXPECT_EQ(dlg().codes, std::vector<std::uint32_t>{c.code})
            << "one code for the press, none for its cancelling or its release";
        EXPECT_EQ(dlg().m_scrollPwm[0].GetScrollPos(), c.step);
    } else {
        EXPECT_EQ(boxes, 0);
        EXPECT_GT(pressed, 2) << "a held press repeats";
        ASSERT_FALSE(dlg().codes.empty());
        EXPECT_EQ(dlg().codes.back(), CODE_END_SCROLL);
        EXPECT_EQ(dlg().m_scrollPwm[0].GetScrollPos(), c.step * static_cast<int>(pressed));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Presses, HeldOnABar,
    testing::Values(
        HeldPress{"ArrowUnderABox", QStyle::SC_ScrollBarAddLine, CODE_LINE_RIGHT, LINE, true},
        HeldPress{"PageUnderABox", QStyle::SC_ScrollBarAddPage, CODE_PAGE_RIGHT, PAGE, true},
        HeldPress{"ArrowRepeats", QStyle::SC_ScrollBarAddLine, CODE_LINE_RIGHT, LINE, false},
        HeldPress{"PageRepeats", QStyle::SC_ScrollBarAddPage, CODE_PAGE_RIGHT, PAGE, false}),
    [](const testing::TestParamInfo<HeldPress>& info) { return std::string(info.param.name); });

} // namespace
