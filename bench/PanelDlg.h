#pragma once
// The main window as the benchmarks drive it: pointed at the simulator on loopback, connected
// over TCP, ticked by hand or by its own timer.

#include "board/IOBoard.h"
#include "ui/TarvexDlg.h"

#include <array>
#include <cstdint>
#include <string>

namespace bench {

inline constexpr std::array<std::uint8_t, 4> LOOPBACK_FIELDS = {127, 0, 0, 1};

class PanelDlg : public CTarvexDlg {
public:
    // One tick of the refresh timer, as the framework delivers it.
    void Tick() { OnTimer(REFRESH_TIMER_ID); }

    // Address control 1100 to 127.0.0.1, the port edit to `port`, "TCP", "Only monitoring" as
    // `monitor` says, then "Connect" checked and its handler run. False (and nothing dialled)
    // unless the address control reads 127.0.0.1 first.
    bool ConnectToLoopback(std::uint16_t port, bool monitor = false) {
        m_ipConnect.SetAddress(LOOPBACK_FIELDS[0], LOOPBACK_FIELDS[1], LOOPBACK_FIELDS[2],
                               LOOPBACK_FIELDS[3]);
        std::array<std::uint8_t, 4> fields{};
        m_ipConnect.GetAddress(fields[0], fields[1], fields[2], fields[3]);
        if (fields != LOOPBACK_FIELDS) {
            return false;
        }
        SetDlgItemText(IDC_PORT, std::to_string(port));
        CheckRadioButton(IDC_LINK_USB, IDC_LINK_TCP, IDC_LINK_TCP);
        CheckDlgButton(IDC_ONLY_MONITORING, monitor ? BST_CHECKED : BST_UNCHECKED);
        CheckDlgButton(IDC_CONNECT, BST_CHECKED);
        OnBnClickedConnect();
        return m_pBoard != nullptr && m_pBoard->GetLinkType() == 1;
    }

    bool HasData() const { return m_pBoard != nullptr && m_pBoard->m_bUpdated.load(); }
};

} // namespace bench
