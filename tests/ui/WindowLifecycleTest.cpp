// The window's life: keys that must not close it, the two ways that do (releasing a board link
// and a loader first), the About box from the system menu, the refresh timer, the message map,
// painting while minimized. Links run against the simulator on loopback only.

#include "board/IOBoardTCP.h"
#include "board/IOBoardUSB.h"
#include "loader/IOBoardTCPBootloader.h"
#include "platform/ui/Picture.h"
#include "sim/SimServer.h"
#include "tests/ui/WindowTestFixture.h"
#include "ui/AboutDlg.h"

#include <QLabel>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <ostream>
#include <set>
#include <utility>

namespace {

using windowtest::Pump;
using windowtest::WindowFixture;

// Drives the dialog by keys, messages and timer ticks, then checks whether it is still open, what
// it holds and what it shows. LifecycleDlg is the dialog used by the fixtures here, and the
// parameterized suites run one test body over a table of named cases. EndWatcher notes the state
// at the Hide event, so the order of release and end can be judged afterwards. Answers and
// handlers for modal boxes are put into m_host before the action that opens a box. Links are raw
// pointers set on the dialog, deleted by its closing or by the test itself.
constexpr const char* LOOPBACK = "127.0.0.1";

// The window with its timer ticks counted and its message map open to inspection.
class LifecycleDlg : public CTarvexDlg {
public:
    int m_nTicks = 0;
    std::uintptr_t m_nLastTimerId = 1;
    // Fills a map owned by the caller from the inherited declaration, so a test can look up
    // entries without sending a click.
    void BuildMessageMap(CMessageMap& map) { DeclareMessageMap(map); }

protected:
    void OnTimer(std::uintptr_t nIDEvent) override {
        // The base class runs first, so once a test sees the count go up, the dialog's own work
        // for that tick is done.
        CTarvexDlg::OnTimer(nIDEvent);
        m_nLastTimerId = nIDEvent;
        ++m_nTicks;
    }
};

using WindowLifecycle = WindowFixture<LifecycleDlg>;

// ---- Enter --------------------------------------------------------------------------------

struct EnterCase {
    const char* name;
    int id;
};

// Google Test finds this overload by the type's namespace; without it, a failing case would be
// printed as raw bytes.
void PrintTo(const EnterCase& c, std::ostream* os) {
    *os << c.name;
}

class WindowEnter : public WindowFixture<LifecycleDlg>,
                    public testing::WithParamInterface<EnterCase> {};

// Enter in an edit or a check box (the DO buttons and both "Connect" boxes included) leaves the
// window open and changes nothing.
TEST_P(WindowEnter, LeavesTheWindowOpenAndChangesNothing) {
    Focus(GetParam().id);
    // Taken after Focus, so a change caused by moving the focus is not blamed on Enter.
    const auto before = windowtest::Snapshot(dlg());
    // Qt has separate codes for the main key (Key_Return) and the one on the number pad
    // (Key_Enter), so both are tried.
    Key(Qt::Key_Return);
    Key(Qt::Key_Enter);
    EXPECT_FALSE(dlg().IsDialogEnded());
    EXPECT_TRUE(dlg().GetSafeHwnd()->isVisible());
    EXPECT_EQ(windowtest::Snapshot(dlg()), before);
    EXPECT_EQ(dlg().m_pBoard, nullptr);
    EXPECT_EQ(dlg().m_pLoader, nullptr);
    EXPECT_TRUE(m_host.messageBoxes.empty());
    EXPECT_TRUE(m_host.fileDialogs.empty());
    EXPECT_TRUE(m_host.modalDialogs.empty());
}

// The lambda makes the case name the end of the test name, as in
// Controls/WindowEnter.LeavesTheWindowOpenAndChangesNothing/PortEdit. Names therefore have to be
// unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Controls, WindowEnter,
    testing::Values(EnterCase{"PortEdit", IDC_PORT}, EnterCase{"MacEdit", IDC_MAC3},
                    EnterCase{"PwmInitEdit", IDC_PWM1_INIT}, EnterCase{"StatusEdit", IDC_STATUS},
                    EnterCase{"AddressControl", IDC_IP_CONNECT},
                    EnterCase{"AiEnableCheck", IDC_AI_ENABLE1},
                    EnterCase{"DoInitCheck", IDC_DO_INIT16},
                    EnterCase{"OnlyMonitoring", IDC_ONLY_MONITORING},
                    EnterCase{"BlinkOnce", IDC_BLINK_ONCE}, EnterCase{"FirstDoButton", IDC_DO1},
                    EnterCase{"LastDoButton", IDC_DO16}, EnterCase{"Connect", IDC_CONNECT},
                    EnterCase{"LoaderConnect", IDC_LOADER_CONNECT}),
    [](const testing::TestParamInfo<EnterCase>& info) { return std::string(info.param.name); });

// ---- Closing ------------------------------------------------------------------------------

// Records what the window still held at the moment it went away from the screen.
class EndWatcher : public QObject {
public:
    explicit EndWatcher(LifecycleDlg& dlg) : m_dlg(dlg) {
        // The window has to exist before the watcher is built. Qt drops the filter by itself when
        // the watcher is destroyed.
        dlg.GetSafeHwnd()->installEventFilter(this);
    }
    bool m_bHidden = false;
    bool m_bHeldBoard = false;
    bool m_bHeldLoader = false;

protected:
    bool eventFilter(QObject* object, QEvent* event) override {
        // The first Hide is the one that counts; a later one could find the pointers already
        // cleared and overwrite what was seen.
        if (event->type() == QEvent::Hide && !m_bHidden) {
            m_bHidden = true;
            m_bHeldBoard = m_dlg.m_pBoard != nullptr;
            m_bHeldLoader = m_dlg.m_pLoader != nullptr;
        }
        // The base class returns false, which lets the event go on to the window; the watcher
        // looks without getting in the way.
        return QObject::eventFilter(object, event);
    }

private:
    LifecycleDlg& m_dlg;
};

// A HEX file of one data record and no end-of-file record: the loader connects and keeps sending
// it (a board never flashes an image without its end), so its connection stays open.
class HexFile {
public:
    // One file per process: tests run side by side.
    HexFile()
        : m_path(testing::TempDir() + "window-lifecycle-" + std::to_string(getpid()) + ".hex") {
        // One byte of data at address 0: count 01, address 0000, type 00, data 00. The bytes add
        // up to 0x01, so the checksum is 0x100 - 0x01 = 0xFF. The temporary stream closes at the
        // end of the statement, so the file is complete when the constructor returns.
        std::ofstream(m_path) << ":0100000000FF\n";
    }
    ~HexFile() { std::remove(m_path.c_str()); }
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

enum class CloseBy { Escape, CloseBox };
// The values build on each other: the loader case holds a board link as well, so the three cases
// open 0, 1 and 2 connections.
enum class Holding { Nothing, BoardLink, BoardLinkAndLoader };

struct CloseCase {
    const char* name;
    CloseBy by;
    Holding holding;
};

void PrintTo(const CloseCase& c, std::ostream* os) {
    *os << c.name;
}

class WindowClose : public WindowFixture<LifecycleDlg>,
                    public testing::WithParamInterface<CloseCase> {};

TEST_P(WindowClose, ReleasesWhatItHoldsThenEnds) {
    const CloseCase& c = GetParam();
    sim::SimServer server;
    ASSERT_TRUE(server.Listening());
    HexFile hex;
    std::size_t connections = 0;
    if (c.holding != Holding::Nothing) {
        // The test does not delete this link or the loader below; the dialog has to release both
        // when it closes.
        dlg().m_pBoard = new CIOBoardTCP(server.Port(), true, false, LOOPBACK);
        ++connections;
    }
    if (c.holding == Holding::BoardLinkAndLoader) {
        dlg().m_pLoader = new CIOBoardTCPBootloader(server.Port(), true, LOOPBACK, hex.Path());
        ++connections;
    }
    // Without this wait the window could close before a link had connected, and the count of 0 at
    // the end would prove nothing.
    ASSERT_TRUE(server.WaitForAccepted(connections, testsupport::DEFAULT_DEADLINE));
    // Copied before the window closes, so the destroyed flag can be read afterwards whatever
    // becomes of the dialog's member.
    const IconHandle unknown = dlg().m_hIconDoUnknown;
    EndWatcher watcher(dlg());
    // A loader mid-transfer is stopped only once the operator says so.
    m_host.messageBoxAnswers = {IDYES};

    if (c.by == CloseBy::Escape) {
        // With the focus in an edit, Escape arrives at a child control first and still has to end
        // the dialog.
        Focus(IDC_PORT);
        Key(Qt::Key_Escape);
    } else {
        dlg().GetSafeHwnd()->close();
        Pump();
    }

    EXPECT_TRUE(dlg().IsDialogEnded());
    EXPECT_EQ(dlg().GetDialogResult(), IDCANCEL);
    EXPECT_EQ(dlg().m_pBoard, nullptr);
    EXPECT_EQ(dlg().m_pLoader, nullptr);
    EXPECT_TRUE(unknown->bDestroyed);
    // Released before the window ended.
    EXPECT_TRUE(watcher.m_bHidden);
    // Both flags are also false when no Hide was seen, so they mean something only together with
    // m_bHidden.
    EXPECT_FALSE(watcher.m_bHeldBoard);
    EXPECT_FALSE(watcher.m_bHeldLoader);
    // The server notices a closed socket in its own time, so the count is waited for rather than
    // read once.
    EXPECT_TRUE(testsupport::WaitUntil([&] { return server.ConnectionCount() == 0; }));
}

INSTANTIATE_TEST_SUITE_P(
    Ways, WindowClose,
    testing::Values(
        CloseCase{"EscapeWithNothing", CloseBy::Escape, Holding::Nothing},
        CloseCase{"EscapeWithLink", CloseBy::Escape, Holding::BoardLink},
        CloseCase{"EscapeWithLinkAndLoader", CloseBy::Escape, Holding::BoardLinkAndLoader},
        CloseCase{"CloseBoxWithNothing", CloseBy::CloseBox, Holding::Nothing},
        CloseCase{"CloseBoxWithLink", CloseBy::CloseBox, Holding::BoardLink},
        CloseCase{"CloseBoxWithLinkAndLoader", CloseBy::CloseBox, Holding::BoardLinkAndLoader}),
    [](const testing::TestParamInfo<CloseCase>& info) { return std::string(info.param.name); });

// The close box stops the refresh timer before the window ends.
TEST_F(WindowLifecycle, CloseBoxStopsTheTimer) {
    // A first tick proves that the timer was running; otherwise an unchanged count at the end
    // would show nothing.
    ASSERT_TRUE(testsupport::WaitUntil([&] {
        Pump();
        return dlg().m_nTicks > 0;
    }));
    dlg().SendMessage(WM_CLOSE);
    ASSERT_TRUE(dlg().IsDialogEnded());
    // The window still exists (it was created without a modal loop), so ticks would still
    // arrive if the timer ran: wait for a few periods' worth.
    const int ticks = dlg().m_nTicks;
    // Five periods of 50 ms, so 250 ms in all.
    const auto until = std::chrono::steady_clock::now() + 5 * std::chrono::milliseconds(50);
    // Used as a delay that keeps handling events: the condition turns true once the time is up, so
    // the result is of no interest.
    testsupport::WaitUntil([&] {
        Pump();
        return std::chrono::steady_clock::now() >= until;
    });
    EXPECT_EQ(dlg().m_nTicks, ticks);
}

// ---- Timer --------------------------------------------------------------------------------

TEST_F(WindowLifecycle, TimerTicksWithNoBoardChangeNothing) {
    // One tick is let through before the snapshot, so whatever the first tick may set up is
    // already part of the state compared.
    ASSERT_TRUE(testsupport::WaitUntil([&] {
        Pump();
        return dlg().m_nTicks >= 1;
    }));
    EXPECT_EQ(dlg().m_nLastTimerId, REFRESH_TIMER_ID);
    const auto before = windowtest::Snapshot(dlg());
    const int ticks = dlg().m_nTicks;
    ASSERT_TRUE(testsupport::WaitUntil([&] {
        Pump();
        // Counted from the value just read: if one tick has passed, the wait ends at four.
        return dlg().m_nTicks >= ticks + 3;
    }));
    EXPECT_EQ(windowtest::Snapshot(dlg()), before);
    EXPECT_EQ(dlg().m_pBoard, nullptr);
    for (std::uint32_t i = 0; i < DIGITAL_OUTPUTS; ++i) {
        EXPECT_EQ(dlg().GetDlgItemAs<CButton>(CTarvexDlg::DoControlId(i))->GetIcon(),
                  dlg().m_hIconDoUnknown);
    }
    EXPECT_TRUE(m_host.messageBoxes.empty());
}

// ---- System menu and About box ------------------------------------------------------------

TEST_F(WindowLifecycle, SystemMenuEndsWithTheAboutItem) {
    // False asks for the window's own copy of the menu, the one that items are added to; true
    // would reset it.
    CMenu* menu = dlg().GetSystemMenu(false);
    ASSERT_NE(menu, nullptr);
    const auto& items = menu->GetItems();
    // The size is unsigned, so with fewer than two items the index size() - 2 would wrap round to
    // a huge number.
    ASSERT_GE(items.size(), 2u);
    EXPECT_EQ(items[items.size() - 2].nFlags, MF_SEPARATOR);
    EXPECT_EQ(items.back().nFlags, MF_STRING);
    // 16 is 0x10, with its low four bits clear. Windows uses those bits of a system command
    // itself, so an item's id has to do without them.
    EXPECT_EQ(items.back().nID, 16u);
    EXPECT_EQ(items.back().text, "&About Tarvex...");
}

// The low four bits of a system command do not count: 16..31 all open the About box.
TEST_F(WindowLifecycle, SystemCommandsSixteenToThirtyOneOpenTheAboutBox) {
    // Four groups of sixteen, to cover both edges: with the low bits dropped, 15 becomes 0, 16 and
    // 31 become 16, and 32 stays 32.
    for (std::uint32_t id = 0; id < 64; ++id) {
        // Cleared on each pass, so the list holds what this one id opened.
        m_host.modalDialogs.clear();
        dlg().SendMessage(WM_SYSCOMMAND, id);
        const std::vector<unsigned> expected =
            id >= 16 && id <= 31 ? std::vector<unsigned>{IDD_ABOUTBOX} : std::vector<unsigned>{};
        EXPECT_EQ(m_host.modalDialogs, expected) << id;
    }
    EXPECT_FALSE(dlg().IsDialogEnded());
}

enum class AboutEnd { OkButton, EnterKey, CloseBox, Escape };

struct AboutCase {
    const char* name;
    AboutEnd end;
    int result;
};

void PrintTo(const AboutCase& c, std::ostream* os) {
    *os << c.name;
}

class WindowAbout : public WindowFixture<LifecycleDlg>,
                    public testing::WithParamInterface<AboutCase> {};

// The About box, opened from the system menu, shows its lines and ends the usual way.
TEST_P(WindowAbout, ShowsItsLinesAndEnds) {
    const AboutCase& c = GetParam();
    // Negative values tell the failures apart: -2 means the handler did not run, -1 that the box
    // was not created, -4 that it did not become active and -3 that it did not end. None of them
    // can be mistaken for IDOK or IDCANCEL.
    std::intptr_t result = -2;
    std::string caption;
    std::vector<std::string> lines;
    bool iconShown = false;
    // Takes the place of the modal loop: it creates the box, reads it, ends it and returns the
    // result. It runs inside the SendMessage below, while the locals it captures by reference are
    // alive.
    m_host.onDoModal = [&](CDialogEx& about) -> std::intptr_t {
        if (!about.Create()) {
            return -1;
        }
        QWidget* window = about.GetSafeHwnd();
        caption = window->windowTitle().toStdString();
        for (QLabel* label : window->findChildren<QLabel*>()) {
            // A label with a pixmap is the icon; the others are text lines.
            if (!label->pixmap().isNull()) {
                iconShown = true;
            } else {
                lines.push_back(label->text().toStdString());
            }
        }
        window->activateWindow();
        // The box has to be the active window before keys are sent to it, and activation may take
        // a while.
        if (!QTest::qWaitForWindowActive(window)) {
            return -4;
        }
        QWidget* ok = windowtest::Widget(about, IDOK);
        switch (c.end) {
        case AboutEnd::OkButton:
            QTest::mouseClick(ok, Qt::LeftButton);
            break;
        case AboutEnd::EnterKey:
            QTest::keyClick(window, Qt::Key_Return);
            break;
        case AboutEnd::CloseBox:
            window->close();
            break;
        case AboutEnd::Escape:
            QTest::keyClick(window, Qt::Key_Escape);
            break;
        }
        Pump();
        result = about.IsDialogEnded() ? about.GetDialogResult() : -3;
        return result;
    };
    dlg().SendMessage(WM_SYSCOMMAND, IDM_ABOUTBOX);

    EXPECT_EQ(result, c.result);
    EXPECT_EQ(caption, "About Tarvex");
    EXPECT_TRUE(iconShown);
    ASSERT_EQ(lines.size(), 3u);
    // Lines are counted rather than looked up by index, so the test does not depend on the order
    // in which the labels are found.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Tarvex HID USB / ETH, Version 1.1"), 1);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), ""), 0);
    EXPECT_FALSE(dlg().IsDialogEnded());
}

INSTANTIATE_TEST_SUITE_P(Ends, WindowAbout,
                         testing::Values(AboutCase{"OkButton", AboutEnd::OkButton, IDOK},
                                         AboutCase{"EnterKey", AboutEnd::EnterKey, IDOK},
                                         AboutCase{"CloseBox", AboutEnd::CloseBox, IDCANCEL},
                                         AboutCase{"Escape", AboutEnd::Escape, IDCANCEL}),
                         [](const testing::TestParamInfo<AboutCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(WindowAboutTemplate, IsDialog100WithItsFiveControls) {
    const DialogTemplate* tpl = Resources::FindDialog(IDD_ABOUTBOX);
    ASSERT_NE(tpl, nullptr);
    EXPECT_EQ(tpl->caption, "About Tarvex");
    // Sizes and places in a template are in dialog units, not in pixels.
    EXPECT_EQ(tpl->cx, 170);
    EXPECT_EQ(tpl->cy, 58);
    // The whole style is compared, so an extra bit fails too; the control styles further down are
    // tested for a single bit each.
    EXPECT_EQ(tpl->style, WS_CAPTION | WS_SYSMENU | DS_MODALFRAME);
    ASSERT_EQ(tpl->controls.size(), 5u);
    const struct {
        ControlKind kind;
        int id;
        int x, y, cx, cy;
    } expected[] = {
        {ControlKind::IconStatic, IDC_STATIC, 14, 14, 20, 20},
        {ControlKind::Static, IDC_STATIC, 42, 14, 121, 8},
        {ControlKind::Static, IDC_STATIC, 42, 25, 114, 8},
        {ControlKind::PushButton, IDOK, 113, 37, 50, 14},
        {ControlKind::Static, IDC_STATIC, 42, 36, 59, 8},
    };
    // Controls are matched by position, so a changed order in the template fails even if the five
    // controls stay the same. The size check above keeps the index in range.
    for (std::size_t i = 0; i < 5; ++i) {
        const ControlTemplate& c = tpl->controls[i];
        EXPECT_EQ(c.kind, expected[i].kind) << i;
        EXPECT_EQ(c.nID, expected[i].id) << i;
        EXPECT_EQ(QRect(c.x, c.y, c.cx, c.cy),
                  QRect(expected[i].x, expected[i].y, expected[i].cx, expected[i].cy))
            << i;
    }
    EXPECT_EQ(tpl->controls[0].nImageID, static_cast<unsigned>(IDR_MAINFRAME));
    EXPECT_NE(tpl->controls[1].style & SS_NOPREFIX, 0u);
    EXPECT_EQ(tpl->controls[1].text, "Tarvex HID USB / ETH, Version 1.1");
    // This style marks OK as the button that Enter presses, the way the EnterKey case ends the
    // box.
    EXPECT_NE(tpl->controls[3].style & BS_DEFPUSHBUTTON, 0u);
    EXPECT_EQ(tpl->controls[3].text, "OK");
}

// ---- Message map --------------------------------------------------------------------------

TEST_F(WindowLifecycle, EveryUserControlWithAHandlerIsInTheMessageMap) {
    CMessageMap map;
    dlg().BuildMessageMap(map);
    std::set<int> handled = {IDOK,
                             IDCANCEL,
                             IDC_CONNECT,
                             IDC_RESET,
                             IDC_SET,
                             IDC_GET,
                             IDC_IDENTIFICATION,
                             IDC_CAL_MIN,
                             IDC_CAL_CEN,
                             IDC_CAL_CEN_A,
                             IDC_CAL_MAX,
                             IDC_CAL_SAVE,
                             IDC_CAL_RESET,
                             IDC_LOAD,
                             IDC_LOADER_CONNECT,
                             IDC_MODE_ON_OFF,
                             IDC_MODE_BLINK_OFF,
                             IDC_MODE_BLINK_100MS,
                             IDC_MODE_BLINK_250MS,
                             IDC_MODE_BLINK_500MS,
                             IDC_MODE_BLINK_1S,
                             IDC_MODE_BLINK_1_5S,
                             IDC_MODE_BLINK_2S,
                             IDC_LINK_USB,
                             IDC_LINK_TCP,
                             IDC_ONLY_MONITORING};
    for (std::uint32_t i = 0; i < DIGITAL_OUTPUTS; ++i) {
        handled.insert(CTarvexDlg::DoControlId(i));
    }
    for (const int id : handled) {
        EXPECT_TRUE(map.Contains(BN_CLICKED, id)) << id;
    }
    // Everything else -- the calibration radios, "Blink once", the settings' check boxes,
    // edits -- has no click handler.
    for (const int id : dlg().GetControlIds()) {
        // The reverse check: a control that gains a click handler fails here until it is added to
        // the set, so the set cannot fall behind the map.
        if (handled.count(id) == 0) {
            EXPECT_FALSE(map.Contains(BN_CLICKED, id)) << id;
        }
    }
}

// The TCP-only commands' link test: only a TCP link passes.
TEST_F(WindowLifecycle, TcpLinkIsFoundOnlyForATcpLink) {
    EXPECT_EQ(dlg().GetTcpLink(), nullptr);

    sim::SimServer server;
    ASSERT_TRUE(server.Listening());
    // Kept under its own type as well, so the result can be compared with this very object.
    auto* tcp = new CIOBoardTCP(server.Port(), true, false, LOOPBACK);
    dlg().m_pBoard = tcp;
    EXPECT_EQ(dlg().GetTcpLink(), tcp);
    // The test owns the link here and has to delete it before the member is overwritten. Events
    // are not pumped until the next assignment, so no timer tick can meet the dangling pointer.
    delete dlg().m_pBoard;

    // No device is installed for the fake hidapi: the USB link only keeps trying to open.
    dlg().m_pBoard = new CIOBoardUSB(false);
    EXPECT_EQ(dlg().GetTcpLink(), nullptr);
    delete dlg().m_pBoard;
    // Cleared so that neither a later tick nor the closing of the window finds a deleted link.
    dlg().m_pBoard = nullptr;
}

// The address both the board link and the loader are given, from control 1100.
TEST_F(WindowLifecycle, ConnectAddressIsDottedTextWithoutLeadingZeros) {
    EXPECT_EQ(dlg().GetConnectAddress(), "192.168.110.77");
    const struct {
        std::uint8_t fields[4];
        const char* text;
    } cases[] = {
        {{10, 0, 0, 5}, "10.0.0.5"},
        {{127, 0, 0, 1}, "127.0.0.1"},
        {{255, 255, 255, 255}, "255.255.255.255"},
        {{0, 0, 0, 0}, "0.0.0.0"},
    };
    for (const auto& c : cases) {
        dlg().m_ipConnect.SetAddress(c.fields[0], c.fields[1], c.fields[2], c.fields[3]);
        EXPECT_EQ(dlg().GetConnectAddress(), c.text);
    }
    dlg().m_ipConnect.ClearAddress();
    EXPECT_EQ(dlg().GetConnectAddress(), "0.0.0.0");

    // Typed by the operator over the old address, with and without leading zeros.
    const struct {
        const char* typed;
        const char* text;
    } typedCases[] = {
        {"10.0.0.5", "10.0.0.5"}, {"127.0.0.1", "127.0.0.1"}, {"010.000.000.005", "10.0.0.5"}};
    for (const auto& c : typedCases) {
        // Set again for each case, so the typing has to replace a complete address and not the
        // rest of the previous case.
        dlg().m_ipConnect.SetAddress(DEFAULT_BOARD_ADDRESS);
        Focus(IDC_IP_CONNECT);
        TypeKeys(c.typed);
        // Leading zeros do not make a field octal: 010 comes out as 10, not 8.
        EXPECT_EQ(dlg().GetConnectAddress(), c.text) << c.typed;
    }
}

TEST(WindowDoControlId, MapsTheSixteenIndicesAndNothingElse) {
    // The ids follow no single formula: index 0 is 1052, 1 to 7 are 1065 to 1071, 8 is 1064, and 9
    // to 15 are 1131 to 1137. Code that needs a button's id therefore has to go through
    // DoControlId.
    const int expected[] = {1052, 1065, 1066, 1067, 1068, 1069, 1070, 1071,
                            1064, 1131, 1132, 1133, 1134, 1135, 1136, 1137};
    for (std::uint32_t i = 0; i < 16; ++i) {
        EXPECT_EQ(CTarvexDlg::DoControlId(i), expected[i]) << i;
    }
    // The first index past the end and the largest one, which is what -1 becomes as an unsigned
    // number, both give 0.
    EXPECT_EQ(CTarvexDlg::DoControlId(16), 0);
    EXPECT_EQ(CTarvexDlg::DoControlId(0xFFFFFFFFu), 0);
}

// ---- Painting while minimized -------------------------------------------------------------

// How many of the application icon's opaque middle pixels the dialog's own painting (the
// controls left out) shows centred in its client area, and how many there are.
std::pair<int, int> IconPixelsAtCentre(CTarvexDlg& dlg) {
    QWidget* window = dlg.GetSafeHwnd();
    QImage shot(window->size(), QImage::Format_ARGB32);
    // Filled first, so pixels that the dialog does not paint have a known colour instead of
    // leftover memory.
    shot.fill(Qt::black);
    window->render(&shot, QPoint(), QRegion(), QWidget::DrawWindowBackground);
    CRect client;
    dlg.GetClientRect(&client);
    const int size = GetSystemMetrics(SM_CXICON);
    // The added 1 rounds an odd remainder up: a client width of 101 and an icon of 32 give (101 -
    // 32 + 1) / 2 = 35. The dialog has to round the same way, or the comparison is off by a pixel.
    const QPoint topLeft((client.Width() - size + 1) / 2, (client.Height() - size + 1) / 2);
    const QImage icon = dlg.m_hIcon->ToPixmap().toImage();
    // Other sizes cannot be compared pixel by pixel. The zero count makes the ASSERT_GT in the
    // test below fail, so this does not pass as a match.
    if (icon.size() != QSize(size, size)) {
        return {0, 0};
    }
    // A quarter is left off each side: for a size of 32 the loops run from 8 to 23 and look at 16
    // x 16 pixels.
    const int margin = size / 4;
    int same = 0;
    int opaque = 0;
    for (int y = margin; y < size - margin; ++y) {
        for (int x = margin; x < size - margin; ++x) {
            // Partly transparent pixels are mixed with the background when painted, so they could
            // not be equal and are left out.
            if (qAlpha(icon.pixel(x, y)) == 255) {
                ++opaque;
                same += shot.pixel(topLeft + QPoint(x, y)) == icon.pixel(x, y) ? 1 : 0;
            }
        }
    }
    return {same, opaque};
}

TEST_F(WindowLifecycle, MinimizedWindowShowsTheApplicationIconCentred) {
    const auto [shownBefore, opaque] = IconPixelsAtCentre(dlg());
    ASSERT_GT(opaque, 0);
    // In the open window less than half may match by chance, so the full match asked for later has
    // to come from painting the icon.
    EXPECT_LT(shownBefore, opaque / 2);

    dlg().ShowWindow(SW_MINIMIZE);
    Pump();
    if (!dlg().IsIconic()) {
        GTEST_SKIP() << "this platform does not minimize windows";
    }
    const auto [shown, all] = IconPixelsAtCentre(dlg());
    EXPECT_EQ(shown, all);
}

} // namespace
