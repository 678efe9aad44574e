#pragma once
// Shared by the window tests that talk to a board: the real window next to the simulator, which
// serves TCP on a loopback port and, through the fake hidapi, the USB link, both over one board
// model. Every test starts with the connection group pointed at the simulator (127.0.0.1 and
// its port), so nothing ever dials the window's default address.

#include "board/Frame.h"
#include "board/IOBoard.h"
#include "board/IOBoardTCP.h"
#include "sim/SimHid.h"
#include "sim/SimServer.h"
#include "tests/support/FakeHidapi.h"
#include "tests/support/Wait.h"
#include "tests/support/WireTypes.h"
#include "tests/ui/WindowTestFixture.h"

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>

namespace boardwindow {

using namespace std::chrono_literals;

// Generous bound that only catches a hang.
inline constexpr std::chrono::milliseconds HANG_BOUND{1000};
// Deleting a link never waits on the board: a wait on it would take a whole frame bound (1 s) or
// more. The bound leaves room for a sanitizer run on a loaded machine; the benchmarks measure
// how fast a delete really is.
inline constexpr std::chrono::milliseconds DISCONNECT_BOUND{500};

inline constexpr std::uint8_t LOOPBACK[4] = {127, 0, 0, 1};
inline constexpr const char* STATUS_READY = "Device ready";
inline constexpr const char* STATUS_CLOSED = "Device closed";

inline std::uint8_t SentCode(const sim::ReceivedFrame& frame, std::uint32_t index) {
    return frame.bytes.at(wiretest::SET_OUTPUTS_CODES_AT + index);
}

// The window with the handlers a test drives itself.
class BoardDlg : public CTarvexDlg {
public:
    using CTarvexDlg::FormatBinary;
    using CTarvexDlg::MakeDoCommand;
    using CTarvexDlg::OnBnClickedConnect;
    using CTarvexDlg::OnBnClickedReset;
    using CTarvexDlg::OnDoClicked;
    using CTarvexDlg::OnHScroll;
    // One tick of the refresh timer, as the framework delivers it.
    void Tick() { OnTimer(REFRESH_TIMER_ID); }
};

class BoardWindowTest : public windowtest::WindowFixture<BoardDlg> {
protected:
    void SetUp() override {
        WindowFixture::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        // Inputs and analog values hold still unless a test sets them.
        model().FreezeInputs(true);
        PointAtSimulator();
        // A tick without a board: the next link's first data gets the full push.
        dlg().Tick();
    }

    sim::BoardModel& model() { return server.Model(); }
    CIOBoard* board() { return dlg().m_pBoard; }

    // Address control 1100 to 127.0.0.1 and the port edit to the simulator's port.
    void PointAtSimulator(std::uint16_t port = 0) {
        dlg().m_ipConnect.SetAddress(LOOPBACK[0], LOOPBACK[1], LOOPBACK[2], LOOPBACK[3]);
        Type(IDC_PORT, std::to_string(port != 0 ? port : server.Port()));
    }

    // Clicks "Connect"; checking it over TCP only once the address control reads 127.0.0.1.
    // Returns how long the click itself took (the handler runs inside it).
    std::chrono::milliseconds ClickConnect() {
        if (dlg().IsDlgButtonChecked(IDC_CONNECT) == BST_UNCHECKED &&
            dlg().IsDlgButtonChecked(IDC_LINK_TCP) == BST_CHECKED) {
            std::uint8_t f[4] = {};
            dlg().m_ipConnect.GetAddress(f[0], f[1], f[2], f[3]);
            const bool loopback = f[0] == LOOPBACK[0] && f[1] == LOOPBACK[1] &&
                                  f[2] == LOOPBACK[2] && f[3] == LOOPBACK[3];
            EXPECT_TRUE(loopback) << "a window test dials loopback only";
            if (!loopback) {
                return {};
            }
        }
        QWidget* box = W(IDC_CONNECT);
        EXPECT_NE(box, nullptr);
        if (box == nullptr) {
            return {};
        }
        const auto took = testsupport::TimeOf(
            [&] { QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, box->rect().center()); });
        windowtest::Pump();
        return took;
    }

    // Connects over TCP (1099) or USB (1088), optionally with "Only monitoring".
    void Connect(int linkId, bool monitoring = false) {
        Click(linkId);
        if ((dlg().IsDlgButtonChecked(IDC_ONLY_MONITORING) == BST_CHECKED) != monitoring) {
            Click(IDC_ONLY_MONITORING);
        }
        ClickConnect();
        ASSERT_NE(board(), nullptr) << "no link after \"Connect\"";
    }

    // Ticks the window (and lets its events run) until the condition holds.
    template <class Condition>
    bool TickUntil(Condition&& condition,
                   std::chrono::milliseconds deadline = testsupport::DEFAULT_DEADLINE) {
        return testsupport::WaitUntil(
            [&] {
                windowtest::Pump();
                dlg().Tick();
                return condition();
            },
            deadline);
    }

    // Ticks until one tick has found the link's data, so the live view has shown it.
    bool TickUntilData() {
        return testsupport::WaitUntil([&] {
            windowtest::Pump();
            const bool hasData = board() != nullptr && board()->m_bUpdated;
            dlg().Tick();
            return hasData;
        });
    }

    // Ticks until the live view has shown an image taken after the call: the third status
    // counted from now was built after the second had been decoded.
    bool TickUntilStatusAfterNow() {
        const std::uint64_t before =
            server.RepliesSent(sim::ReplyKind::Status) + hid.RequestCount();
        return TickUntil([&] {
                   return server.RepliesSent(sim::ReplyKind::Status) + hid.RequestCount() >
                          before + 2;
               }) &&
               TickUntilData();
    }

    IconHandle DoIcon(std::uint32_t index) {
        auto* button = dlg().GetDlgItemAs<CButton>(CTarvexDlg::DoControlId(index));
        return button != nullptr ? button->GetIcon() : nullptr;
    }
    int DoCheck(std::uint32_t index) {
        return dlg().IsDlgButtonChecked(CTarvexDlg::DoControlId(index));
    }
    BitmapHandle InputPicture(std::uint32_t index) { return dlg().m_stInput[index].GetBitmap(); }
    std::string Text(int id) { return dlg().GetDlgItemText(id); }

    // The link's wanted code of one output, read as the window reads it.
    std::uint8_t WantedCode(std::uint32_t index) {
        const std::lock_guard<std::mutex> lock(board()->m_lock);
        return board()->m_pOutputSet[index];
    }
    void StoreWantedCode(std::uint32_t index, std::uint8_t code) {
        const std::lock_guard<std::mutex> lock(board()->m_lock);
        board()->m_pOutputSet[index] = code;
    }
    std::uint16_t WantedPwm(std::uint32_t channel) {
        const std::lock_guard<std::mutex> lock(board()->m_lock);
        return board()->m_pPwmSet[channel];
    }

    sim::SimServer server;
    sim::SimHid hid{server.Model()};
    fakehid::ScopedInstall installed{hid};
};

} // namespace boardwindow
