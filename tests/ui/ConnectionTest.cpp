// The connection group of the real window against the simulator: "Connect" over TCP and USB
// with and without "Only monitoring", the TCP command buttons, "Reset", settings changed while
// connected, an exchange that stops at an invalid port, and a board that does not answer.

#include "board/IOBoardUSB.h"
#include "tests/ui/BoardWindowFixture.h"

#include <algorithm>
#include <array>
#include <memory>
#include <string>

namespace {

using boardwindow::BoardWindowTest;
using boardwindow::DISCONNECT_BOUND;
using boardwindow::HANG_BOUND;
using boardwindow::LOOPBACK;
using testsupport::TimeOf;
using testsupport::WaitUntil;

// The buttons that only work over TCP.
constexpr std::array<int, 10> TCP_COMMAND_IDS = {
    IDC_CAL_MIN,   IDC_CAL_CEN, IDC_CAL_CEN_A, IDC_CAL_MAX, IDC_CAL_SAVE,
    IDC_CAL_RESET, IDC_SET,     IDC_GET,       IDC_RESET,   IDC_IDENTIFICATION};
// Steps to watch before saying that something never happens.
constexpr std::size_t MANY_STEPS = 30;
// What "Reset" waits before it disconnects.
constexpr auto RESET_WAIT = std::chrono::milliseconds(50);

class ConnectionTest : public BoardWindowTest {
protected:
    // The enabled state of the ten TCP command buttons, in order.
    std::array<bool, TCP_COMMAND_IDS.size()> TcpCommandsEnabled() {
        std::array<bool, TCP_COMMAND_IDS.size()> enabled{};
        for (std::size_t i = 0; i < TCP_COMMAND_IDS.size(); ++i) {
            enabled[i] = dlg().GetDlgItem(TCP_COMMAND_IDS[i])->IsWindowEnabled();
        }
        return enabled;
    }
    static std::array<bool, TCP_COMMAND_IDS.size()> All(bool value) {
        std::array<bool, TCP_COMMAND_IDS.size()> all{};
        all.fill(value);
        return all;
    }

    std::size_t HidWrites() {
        const auto requests = hid.Requests();
        return static_cast<std::size_t>(
            std::count_if(requests.begin(), requests.end(), [](const sim::SimHidRequest& r) {
                return r.bytes.size() > HID_REQUEST_CMD_OFFSET &&
                       r.bytes[HID_REQUEST_CMD_OFFSET] == sim::SIM_HID_WRITE;
            }));
    }
};

// ---- Connect and disconnect ----------------------------------------------------------------

struct ConnectCase {
    const char* name;
    int linkId;
    bool monitoring;
};

class ConnectEachWay : public ConnectionTest, public testing::WithParamInterface<ConnectCase> {};

TEST_P(ConnectEachWay, MakesTheChosenLinkAndReleasesIt) {
    const ConnectCase& c = GetParam();
    const bool tcp = c.linkId == IDC_LINK_TCP;
    Connect(c.linkId, c.monitoring);

    CIOBoard* link = board();
    EXPECT_EQ(link->GetLinkType(), tcp ? 1 : 0);
    EXPECT_EQ(link->m_bMonitorOnly, c.monitoring);
    if (tcp) {
        auto* tcpLink = dynamic_cast<CIOBoardTCP*>(link);
        ASSERT_NE(tcpLink, nullptr);
        EXPECT_EQ(tcpLink->m_strAddress, "127.0.0.1");
        EXPECT_EQ(tcpLink->m_nPort, server.Port());
        EXPECT_TRUE(server.WaitForConnections(1, HANG_BOUND));
    } else {
        EXPECT_NE(dynamic_cast<CIOBoardUSB*>(link), nullptr);
        EXPECT_TRUE(WaitUntil([] { return fakehid::OpenHandles() == 1; }));
    }
    EXPECT_EQ(dlg().IsDlgButtonChecked(IDC_CONNECT), BST_CHECKED);
    EXPECT_EQ(TcpCommandsEnabled(), All(tcp));

    // The link runs: data reaches the window, and outputs go out unless only monitoring.
    ASSERT_TRUE(TickUntil([&] { return Text(IDC_STATUS) == boardwindow::STATUS_READY; }));
    if (tcp) {
        ASSERT_TRUE(server.WaitForFrameCount(MANY_STEPS, HANG_BOUND));
        EXPECT_EQ(server.FramesOfType(wiretest::SET_OUTPUTS_TYPE).empty(), c.monitoring);
    } else {
        ASSERT_TRUE(WaitUntil([&] { return hid.RequestCount() >= MANY_STEPS; }));
        EXPECT_EQ(HidWrites() == 0, c.monitoring);
    }

    // Unchecking releases it at once.
    EXPECT_LT(ClickConnect(), DISCONNECT_BOUND);
    EXPECT_EQ(board(), nullptr);
    EXPECT_EQ(dlg().IsDlgButtonChecked(IDC_CONNECT), BST_UNCHECKED);
    EXPECT_EQ(TcpCommandsEnabled(), All(tcp)) << "disconnecting leaves them as they were";
    if (tcp) {
        EXPECT_TRUE(server.WaitForConnections(0, HANG_BOUND));
    } else {
        EXPECT_EQ(fakehid::OpenHandles(), 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Links, ConnectEachWay,
                         testing::Values(ConnectCase{"Tcp", IDC_LINK_TCP, false},
                                         ConnectCase{"TcpMonitoring", IDC_LINK_TCP, true},
                                         ConnectCase{"Usb", IDC_LINK_USB, false},
                                         ConnectCase{"UsbMonitoring", IDC_LINK_USB, true}),
                         [](const testing::TestParamInfo<ConnectCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(ConnectionTest, TcpCommandsFollowTheLinkKindAtEachConnect) {
    EXPECT_EQ(TcpCommandsEnabled(), All(false)) << "the window opens with them disabled";

    Connect(IDC_LINK_USB);
    EXPECT_EQ(TcpCommandsEnabled(), All(false));
    ClickConnect();
    Connect(IDC_LINK_TCP);
    EXPECT_EQ(TcpCommandsEnabled(), All(true)) << "USB then TCP: disabled to enabled";
    ClickConnect();
    EXPECT_EQ(TcpCommandsEnabled(), All(true));
    Connect(IDC_LINK_USB);
    EXPECT_EQ(TcpCommandsEnabled(), All(false)) << "TCP then USB: enabled to disabled";
}

TEST_F(ConnectionTest, AfterTcpDisconnectTheCommandButtonsStayEnabledAndDoNothing) {
    Connect(IDC_LINK_TCP);
    ASSERT_TRUE(server.WaitForConnections(1, HANG_BOUND));
    ClickConnect();
    ASSERT_EQ(board(), nullptr);
    ASSERT_TRUE(server.WaitForConnections(0, HANG_BOUND));

    for (const int id : TCP_COMMAND_IDS) {
        SCOPED_TRACE(id);
        EXPECT_TRUE(dlg().GetDlgItem(id)->IsWindowEnabled());
        Click(id);
        EXPECT_EQ(board(), nullptr);
    }
    EXPECT_TRUE(m_host.messageBoxes.empty());
    EXPECT_EQ(server.AcceptedCount(), 1u) << "nothing dialled the board";
    // The released link's last frames may still be on their way; no command frame is.
    for (const auto& frame : server.Frames()) {
        EXPECT_TRUE(frame.type == wiretest::STATUS_REQUEST_TYPE ||
                    frame.type == wiretest::SET_OUTPUTS_TYPE)
            << frame.type;
    }
}

// ---- Reset ---------------------------------------------------------------------------------

TEST_F(ConnectionTest, ResetOnAConnectedTcpLinkResetsTheBoardAndDisconnects) {
    Connect(IDC_LINK_TCP);
    ASSERT_TRUE(TickUntil([&] { return board()->m_bConnected.load(); }));

    Click(IDC_RESET);
    EXPECT_TRUE(server.WaitForFrameOfType(wiretest::RESET_TYPE, HANG_BOUND).has_value());
    EXPECT_TRUE(WaitUntil([&] { return model().ResetCount() == 1; }, HANG_BOUND));
    EXPECT_EQ(dlg().IsDlgButtonChecked(IDC_CONNECT), BST_UNCHECKED);
    EXPECT_EQ(dlg().m_bConnect, 0);
    EXPECT_EQ(board(), nullptr);
    // The link is gone: whatever it reconnected during the wait is closed, and nothing dials
    // the rebooted board again.
    EXPECT_TRUE(server.WaitForConnections(0, HANG_BOUND));
    const std::uint64_t accepted = server.AcceptedCount();
    for (int tick = 0; tick < 3; ++tick) {
        dlg().Tick();
    }
    EXPECT_EQ(server.AcceptedCount(), accepted);
}

TEST_F(ConnectionTest, ResetOnAnUnconnectedTcpLinkSendsNothingAndStillDisconnects) {
    server.StopListening();
    Connect(IDC_LINK_TCP);
    ASSERT_FALSE(board()->m_bConnected);

    const auto took = TimeOf([&] { Click(IDC_RESET); });
    EXPECT_GE(took, RESET_WAIT) << "the wait happens all the same";
    EXPECT_EQ(board(), nullptr);
    EXPECT_EQ(dlg().IsDlgButtonChecked(IDC_CONNECT), BST_UNCHECKED);
    EXPECT_EQ(server.FrameCount(), 0u);
    EXPECT_EQ(model().ResetCount(), 0u);
}

TEST_F(ConnectionTest, ResetLeavesAUsbLinkAlone) {
    Connect(IDC_LINK_USB);
    CIOBoard* link = board();
    dlg().OnBnClickedReset(); // its button is disabled on a USB link
    EXPECT_EQ(board(), link);
    EXPECT_EQ(dlg().IsDlgButtonChecked(IDC_CONNECT), BST_CHECKED);
    EXPECT_EQ(model().ResetCount(), 0u);
}

// ---- Settings changed while connected ------------------------------------------------------

TEST_F(ConnectionTest, SettingsChangedWhileConnectedTakeEffectAtTheNextConnect) {
    sim::SimServer other(sim::SimServerOptions{}, model());
    Connect(IDC_LINK_TCP);
    CIOBoard* link = board();
    ASSERT_TRUE(server.WaitForConnections(1, HANG_BOUND));
    // Past the first data, whose full push would put the old entries back into the controls.
    ASSERT_TRUE(TickUntilData());

    // Another port and "Only monitoring", then another address and the other link kind.
    Type(IDC_PORT, std::to_string(other.Port()));
    Click(IDC_ONLY_MONITORING);
    dlg().m_ipConnect.SetAddress(10, 0, 0, 5);
    Click(IDC_LINK_USB);
    ASSERT_EQ(dlg().m_nLink, LINK_USB);
    ASSERT_EQ(dlg().m_bOnlyMonitoring, 1);

    EXPECT_EQ(board(), link);
    auto* tcpLink = dynamic_cast<CIOBoardTCP*>(board());
    ASSERT_NE(tcpLink, nullptr);
    EXPECT_EQ(tcpLink->m_strAddress, "127.0.0.1");
    EXPECT_EQ(tcpLink->m_nPort, server.Port());
    EXPECT_FALSE(tcpLink->m_bMonitorOnly);
    server.ClearFrames();
    EXPECT_TRUE(server.WaitForFrameOfType(wiretest::SET_OUTPUTS_TYPE, HANG_BOUND).has_value());
    EXPECT_EQ(other.AcceptedCount(), 0u);
    EXPECT_EQ(fakehid::OpenHandles(), 0u);

    // The next connect takes the kind and the monitoring flag...
    ClickConnect();
    ClickConnect();
    ASSERT_NE(board(), nullptr);
    EXPECT_EQ(board()->GetLinkType(), 0);
    EXPECT_TRUE(board()->m_bMonitorOnly);
    ClickConnect();

    // ...and, back on TCP with the address at loopback again, the new port.
    dlg().m_ipConnect.SetAddress(LOOPBACK[0], LOOPBACK[1], LOOPBACK[2], LOOPBACK[3]);
    Connect(IDC_LINK_TCP, true);
    tcpLink = dynamic_cast<CIOBoardTCP*>(board());
    ASSERT_NE(tcpLink, nullptr);
    EXPECT_EQ(tcpLink->m_nPort, other.Port());
    EXPECT_TRUE(tcpLink->m_bMonitorOnly);
    EXPECT_TRUE(other.WaitForConnections(1, HANG_BOUND));
}

// ---- An exchange that stops before "Connect" -----------------------------------------------

TEST_F(ConnectionTest, InvalidPortNeverLeavesTwoLinks) {
    Connect(IDC_LINK_TCP);
    ASSERT_TRUE(server.WaitForConnections(1, HANG_BOUND));
    ASSERT_TRUE(TickUntilData());

    // The exchange stops at the port, before it reaches "Connect".
    Type(IDC_PORT, "50x");
    ClickConnect();
    ASSERT_EQ(m_host.messageBoxes.size(), 1u);
    EXPECT_EQ(m_host.messageBoxes[0].text, DDX_MSG_UNSIGNED);
    EXPECT_EQ(board(), nullptr) << "the box says disconnect";
    EXPECT_TRUE(server.WaitForConnections(0, HANG_BOUND)) << "the old link is not left running";

    // Checking it again makes no link: the port last read may be another board's.
    Type(IDC_PORT, "50x");
    ClickConnect();
    EXPECT_EQ(m_host.messageBoxes.size(), 2u);
    EXPECT_EQ(board(), nullptr) << "a link at a port the edit does not show";
    EXPECT_EQ(dlg().IsDlgButtonChecked(IDC_CONNECT), BST_UNCHECKED);
    EXPECT_FALSE(server.WaitForAccepted(2, DISCONNECT_BOUND));

    // With the port readable again, one link.
    Type(IDC_PORT, std::to_string(server.Port()));
    ClickConnect();
    ASSERT_NE(board(), nullptr);
    EXPECT_TRUE(server.WaitForAccepted(2, HANG_BOUND));
    EXPECT_TRUE(server.WaitForConnections(1, HANG_BOUND));
    ClickConnect();
    EXPECT_TRUE(server.WaitForConnections(0, HANG_BOUND));
    EXPECT_EQ(server.AcceptedCount(), 2u);
}

// ---- A board that does not answer ----------------------------------------------------------

TEST_F(ConnectionTest, ASilentBoardNeverHoldsTheWindow) {
    server.WithholdReplies(true);
    Connect(IDC_LINK_TCP);
    ASSERT_TRUE(server.WaitForFrameCount(1, HANG_BOUND)) << "the link waits for its reply";

    EXPECT_LT(TimeOf([&] { dlg().Tick(); }), HANG_BOUND);
    EXPECT_LT(TimeOf([&] { Click(IDC_DO1); }), HANG_BOUND);
    EXPECT_LT(TimeOf([&] { dlg().OnHScroll(SB_PAGERIGHT, 0, &dlg().m_scrollPwm[0]); }), HANG_BOUND);
    EXPECT_LT(ClickConnect(), DISCONNECT_BOUND);
    EXPECT_EQ(board(), nullptr);

    // "Reset" on a connected board that stays silent.
    ClickConnect();
    ASSERT_TRUE(TickUntil([&] { return board()->m_bConnected.load(); }));
    EXPECT_LT(TimeOf([&] { Click(IDC_RESET); }), HANG_BOUND);
    EXPECT_EQ(board(), nullptr);
}

} // namespace
