#pragma once
// Shared by the tests of the TCP commands and the loader controls: the board window fixture
// (the real window beside the simulator on loopback, the connection controls pointed at it)
// with a connected TCP link, and the ways a window can be without a TCP link that carries a
// command.

#include "board/Frame.h"
#include "board/IOBoardTCP.h"
#include "tests/ui/BoardWindowFixture.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <memory>
#include <ostream>
#include <string>

namespace commandstest {

using namespace std::chrono_literals;
using boardwindow::HANG_BOUND;

// Long enough to see a thing that should not happen, short enough to keep the suite quick.
inline constexpr std::chrono::milliseconds QUIET_WATCH{250};

// The buttons that only work over TCP, "Reset" aside.
inline constexpr std::array<int, 9> TCP_COMMAND_IDS = {
    IDC_SET,       IDC_GET,     IDC_IDENTIFICATION, IDC_CAL_MIN,  IDC_CAL_CEN,
    IDC_CAL_CEN_A, IDC_CAL_MAX, IDC_CAL_SAVE,       IDC_CAL_RESET};

// Ways of having no TCP link that can carry a command.
enum class NoTcpLink { None, Usb, DisconnectedTcp };

inline std::string NameOf(NoTcpLink kind) {
    switch (kind) {
    case NoTcpLink::None:
        return "NoLink";
    case NoTcpLink::Usb:
        return "UsbLink";
    case NoTcpLink::DisconnectedTcp:
        return "DisconnectedTcpLink";
    }
    return "Unknown";
}

inline void PrintTo(NoTcpLink kind, std::ostream* os) {
    *os << NameOf(kind);
}

class CommandsFixture : public boardwindow::BoardWindowTest {
public:
    // Case tables act on the window through these.
    using BoardWindowTest::Click;
    using BoardWindowTest::Type;

    void SetUp() override {
        BoardWindowTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        TakeEntries();
    }

    // The port edit to `port` (the address control already reads 127.0.0.1), taken into the
    // window's members at once: "Load" pushes every member back to its control, and a port
    // typed but not yet taken would fall back to the default there.
    void PointAt(std::uint16_t port) {
        PointAtSimulator(port);
        TakeEntries();
    }

    // Clicking the link radio already checked makes the window read all its controls.
    void TakeEntries() { Click(Checked(IDC_LINK_TCP) ? IDC_LINK_TCP : IDC_LINK_USB); }

    // "TCP", then "Connect", as the operator does; returns once the link is up and the live
    // view has shown its first data (so its one full push of members to controls is over).
    CIOBoardTCP* ConnectTcp() {
        Connect(IDC_LINK_TCP);
        auto* link = dynamic_cast<CIOBoardTCP*>(board());
        EXPECT_NE(link, nullptr);
        if (link == nullptr) {
            return nullptr;
        }
        EXPECT_TRUE(TickUntil([&] { return link->m_bConnected.load(); }));
        EXPECT_TRUE(TickUntilData());
        return link;
    }

    // Leaves the window in `kind` with every TCP command button enabled, so that a click
    // reaches the handler and its own link test is what must stop it.
    void MakeNoTcpLink(NoTcpLink kind) {
        switch (kind) {
        case NoTcpLink::None:
            break;
        case NoTcpLink::Usb:
            Connect(IDC_LINK_USB);
            ASSERT_EQ(board()->GetLinkType(), 0);
            ASSERT_TRUE(TickUntil([&] { return board()->m_bConnected.load(); }));
            for (const int id : TCP_COMMAND_IDS) {
                EXPECT_FALSE(dlg().GetDlgItem(id)->IsWindowEnabled())
                    << "a USB connect disables " << id;
            }
            break;
        case NoTcpLink::DisconnectedTcp: {
            // The lost link's board is one of its own: the window's simulator goes on
            // listening where the connection controls point, so a connection or a frame a
            // command made anyway would be seen.
            lost = std::make_unique<sim::SimServer>();
            PointAt(lost->Port());
            CIOBoardTCP* link = ConnectTcp();
            ASSERT_NE(link, nullptr);
            lost->StopListening();
            lost->DropConnections();
            ASSERT_TRUE(TickUntil([&] { return !link->m_bConnected; }));
            for (const int id : TCP_COMMAND_IDS) {
                EXPECT_TRUE(dlg().GetDlgItem(id)->IsWindowEnabled())
                    << "a lost TCP link leaves enabled " << id;
            }
            PointAt(server.Port());
            // Its connection threads are over: no frame of before the loss is recorded late.
            ASSERT_TRUE(TickUntil([&] { return lost->ConnectionCount() == 0; }));
            lost->ClearFrames();
            break;
        }
        }
        for (const int id : TCP_COMMAND_IDS) {
            dlg().GetDlgItem(id)->EnableWindow(true);
        }
        server.ClearFrames();
    }

    bool Checked(int id) { return dlg().IsDlgButtonChecked(id) == BST_CHECKED; }

    // The board a lost TCP link was connected to (NoTcpLink::DisconnectedTcp).
    std::unique_ptr<sim::SimServer> lost;
};

inline std::string NoTcpLinkName(const testing::TestParamInfo<NoTcpLink>& info) {
    return NameOf(info.param);
}

inline const auto NO_TCP_LINKS =
    testing::Values(NoTcpLink::None, NoTcpLink::Usb, NoTcpLink::DisconnectedTcp);

} // namespace commandstest
