// The command line's choices in the real window: the connection group and the loader's file set
// before the window shows, "Connect" checked as the operator would, and a window started
// without options as ever. Every link dials the simulator on loopback.

#include "tests/loader/HexFixture.h"
#include "tests/ui/BoardWindowFixture.h"
#include "tests/ui/CommandLineRun.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using boardwindow::BoardDlg;
using windowtest::Pump;

constexpr std::uint32_t LOOPBACK_ADDRESS = 0x7F000001; // 127.0.0.1
constexpr std::uint32_t DEFAULT_ADDRESS = 0xC0A86E4D;  // 192.168.110.77
// Compared with the board's GetLinkType(). The dialog's m_nLink holds the same 1 when TCP is
// chosen.
constexpr std::int32_t TCP_LINK = 1;
constexpr std::int32_t USB_LINK = 0;

// No window exists until a test calls Start, because the options have to be in place before the
// window is created.
class WindowStartOptions : public testing::Test {
protected:
    // A test may have ended its window itself or never started one, so only a live window is
    // destroyed here.
    void TearDown() override {
        if (m_pDlg != nullptr && !m_pDlg->IsDialogEnded()) {
            m_pDlg->DestroyWindow();
        }
        m_pDlg.reset();
        Pump();
    }

    // The window as the program starts it with these words on its command line.
    BoardDlg& Start(const std::vector<std::string>& args) {
        const commandlinetest::Outcome commandLine = commandlinetest::Parse(args);
        EXPECT_FALSE(commandLine.result.exitCode.has_value()) << commandLine.err;
        // The new dialog is built before the old one is deleted, so a test that starts a second
        // window destroys the first one beforehand.
        m_pDlg = std::make_unique<BoardDlg>();
        // This has to precede Create: the tests read the controls straight afterwards, and no
        // later step hands the options over.
        m_pDlg->SetStartOptions(commandLine.result.options);
        EXPECT_TRUE(m_pDlg->Create());
        Pump();
        // The reference is good only until the next Start or TearDown, since m_pDlg keeps the
        // ownership.
        return *m_pDlg;
    }

    std::string LoopbackTarget() { return "127.0.0.1:" + std::to_string(server.Port()); }

    static std::uint32_t ConnectAddress(const CTarvexDlg& dlg) {
        std::uint32_t address = 0;
        dlg.m_ipConnect.GetAddress(address);
        return address;
    }

    // No modal loop runs here, so each round delivers the queued events and ticks the dialog by
    // hand before it looks at the condition. Start must have been called.
    bool TickUntil(const std::function<bool()>& condition) {
        return testsupport::WaitUntil([&] {
            Pump();
            m_pDlg->Tick();
            return condition();
        });
    }

    ScriptedModalHost m_host;
    ScopedModalHost m_scopedHost{m_host};
    // The order of these members matters: hid works on the server's model and installed refers to
    // hid. Destruction runs backwards, so the window goes first, while the simulator it may be
    // linked to still exists.
    sim::SimServer server;
    sim::SimHid hid{server.Model()};
    fakehid::ScopedInstall installed{hid};
    std::unique_ptr<BoardDlg> m_pDlg;
};

TEST_F(WindowStartOptions, WithoutOptionsTheWindowStartsWithItsDefaults) {
    BoardDlg& dlg = Start({});
    EXPECT_EQ(dlg.IsDlgButtonChecked(IDC_LINK_USB), BST_CHECKED);
    EXPECT_EQ(dlg.IsDlgButtonChecked(IDC_LINK_TCP), BST_UNCHECKED);
    EXPECT_EQ(ConnectAddress(dlg), DEFAULT_ADDRESS);
    EXPECT_EQ(dlg.GetDlgItemText(IDC_PORT), "5000");
    EXPECT_EQ(dlg.IsDlgButtonChecked(IDC_ONLY_MONITORING), BST_UNCHECKED);
    EXPECT_EQ(dlg.GetDlgItemText(IDC_HEX_PATH), "");
    EXPECT_EQ(dlg.IsDlgButtonChecked(IDC_CONNECT), BST_UNCHECKED);
    EXPECT_EQ(dlg.m_pBoard, nullptr);
    EXPECT_EQ(server.AcceptedCount(), 0u);
}

TEST_F(WindowStartOptions, OptionsFillTheConnectionGroupAndConnectNothing) {
    // An Intel HEX file with just the end record: length 00, address 0000, type 01, checksum FF,
    // since 01 + FF = 100 has a zero low byte.
    const loadertest::TempFile file(":00000001FF\n");
    // Port 5001 differs from the default 5000, so the check below proves that the option was used.
    BoardDlg& dlg = Start({"--tcp", "127.0.0.1:5001", "--monitor-only", "--hex", file.Path()});
    EXPECT_EQ(dlg.IsDlgButtonChecked(IDC_LINK_TCP), BST_CHECKED);
    EXPECT_EQ(dlg.IsDlgButtonChecked(IDC_LINK_USB), BST_UNCHECKED);
    EXPECT_EQ(ConnectAddress(dlg), LOOPBACK_ADDRESS);
    EXPECT_EQ(dlg.GetDlgItemText(IDC_PORT), "5001");
    EXPECT_EQ(dlg.IsDlgButtonChecked(IDC_ONLY_MONITORING), BST_CHECKED);
    EXPECT_EQ(dlg.GetDlgItemText(IDC_HEX_PATH), file.Path());
    EXPECT_EQ(dlg.IsDlgButtonChecked(IDC_CONNECT), BST_UNCHECKED);
    EXPECT_EQ(dlg.m_pBoard, nullptr);
    // What the controls show is what the members hold: a click's exchange changes nothing.
    ASSERT_TRUE(dlg.UpdateData(true));
    EXPECT_EQ(dlg.m_nLink, 1);
    EXPECT_EQ(dlg.m_nPort, 5001u);
    EXPECT_EQ(dlg.m_bOnlyMonitoring, 1);
    EXPECT_EQ(dlg.m_strHexPath, file.Path());
    // A port given without an address part keeps the default port.
    m_pDlg->DestroyWindow();
    // This Start deletes the first dialog, so dlg must not be used from here on.
    BoardDlg& again = Start({"--tcp", "127.0.0.1"});
    EXPECT_EQ(again.GetDlgItemText(IDC_PORT), "5000");
    EXPECT_EQ(ConnectAddress(again), LOOPBACK_ADDRESS);
}

TEST_F(WindowStartOptions, ConnectOverTcpShowsTheSimulatedBoard) {
    const loadertest::TempFile file(":00000001FF\n");
    BoardDlg& dlg = Start({"--tcp", LoopbackTarget(), "--connect", "--hex", file.Path()});
    EXPECT_EQ(dlg.IsDlgButtonChecked(IDC_CONNECT), BST_CHECKED);
    ASSERT_NE(dlg.m_pBoard, nullptr);
    EXPECT_EQ(dlg.m_pBoard->GetLinkType(), TCP_LINK);
    EXPECT_FALSE(dlg.m_pBoard->m_bMonitorOnly);
    // The TCP commands are on, as after the operator's click.
    for (const int id : {IDC_SET, IDC_GET, IDC_RESET, IDC_IDENTIFICATION, IDC_CAL_MIN}) {
        EXPECT_TRUE(dlg.GetDlgItem(id)->IsWindowEnabled()) << id;
    }
    // The server may accept a little after the window is up, hence a wait with a deadline instead
    // of a single look.
    EXPECT_TRUE(server.WaitForAccepted(1, testsupport::DEFAULT_DEADLINE));
    EXPECT_TRUE(TickUntil([&] { return dlg.GetDlgItemText(IDC_STATUS) == "Device ready"; }));
    // Nothing starts the loader.
    EXPECT_EQ(dlg.m_pLoader, nullptr);
    EXPECT_EQ(dlg.IsDlgButtonChecked(IDC_LOADER_CONNECT), BST_UNCHECKED);
}

TEST_F(WindowStartOptions, ConnectOverUsbOnlyMonitoring) {
    BoardDlg& dlg = Start({"--usb", "--connect", "--monitor-only"});
    ASSERT_NE(dlg.m_pBoard, nullptr);
    EXPECT_EQ(dlg.m_pBoard->GetLinkType(), USB_LINK);
    EXPECT_TRUE(dlg.m_pBoard->m_bMonitorOnly);
    // The same button is enabled in the TCP test, which runs without --monitor-only.
    EXPECT_FALSE(dlg.GetDlgItem(IDC_SET)->IsWindowEnabled());
    EXPECT_TRUE(TickUntil([&] { return dlg.GetDlgItemText(IDC_STATUS) == "Device ready"; }));
    // The USB link reaches the same simulated board through hid, so the server must have seen no
    // TCP connection.
    EXPECT_EQ(server.AcceptedCount(), 0u);
}

} // namespace
