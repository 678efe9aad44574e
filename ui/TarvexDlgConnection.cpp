// The connection control: "Connect" creates or releases the board link, "Reset" resets a TCP
// board and disconnects; the command line's choices for the connection group.

#include "ui/TarvexDlg.h"

#include "board/IOBoardTCP.h"
#include "board/IOBoardUSB.h"

namespace {

// The buttons that only work over TCP, in the order they are switched.
constexpr std::array<int, 10> TCP_COMMAND_IDS = {
    IDC_CAL_MIN,   IDC_CAL_CEN, IDC_CAL_CEN_A, IDC_CAL_MAX, IDC_CAL_SAVE,
    IDC_CAL_RESET, IDC_SET,     IDC_GET,       IDC_RESET,   IDC_IDENTIFICATION};

// Gives the board time to take the reset request before the link goes.
constexpr std::uint32_t RESET_WAIT_MS = 50;

} // namespace

int CTarvexDlg::CheckedLinkRadio() const {
    if (IsDlgButtonChecked(IDC_LINK_USB) != BST_UNCHECKED) {
        return LINK_USB;
    }
    return IsDlgButtonChecked(IDC_LINK_TCP) != BST_UNCHECKED ? LINK_TCP : NO_LINK;
}

void CTarvexDlg::OnBnClickedConnect() {
    // The Connection group as the operator left it, read before an exchange that may show a
    // box: the link is made from that, whatever runs under the box.
    const EntriesAtClick entries = ReadEntriesAtClick();
    if (!UpdateDataAfterClick(IDC_CONNECT, m_bConnect)) {
        // The exchange may have stopped before the link kind and "Only monitoring": a link the
        // operator made for watching must never drive an output.
        m_nLink = entries.link;
        m_bOnlyMonitoring = entries.monitoring;
    }

    if (m_bConnect == 0) {
        ReleaseBoard();
        // The TCP command buttons keep their state.
        return;
    }
    if (m_nLink != LINK_USB && m_nLink != LINK_TCP) {
        return;
    }

    // Never two links: the old one goes before a new one is made, so none is left running.
    ReleaseBoard();
    const bool tcp = m_nLink == LINK_TCP;
    if (tcp && !entries.portRead) {
        // m_nPort still holds the last port read, maybe another board's: no link is made there,
        // and "Connect" goes off again.
        m_bConnect = 0;
        CheckDlgButton(IDC_CONNECT, BST_UNCHECKED);
        return;
    }
    if (tcp) {
        m_pBoard = new CIOBoardTCP(static_cast<std::int32_t>(entries.port), true,
                                   m_bOnlyMonitoring != 0, entries.address);
    } else {
        m_pBoard = new CIOBoardUSB(m_bOnlyMonitoring != 0);
    }
    for (const int id : TCP_COMMAND_IDS) {
        if (CWnd* button = GetDlgItem(id)) {
            button->EnableWindow(tcp);
        }
    }
}

void CTarvexDlg::ReleaseBoard() {
    // Only a link that showed data can have left "Device ready" behind.
    const bool shownData = m_pBoard != nullptr && m_pBoard->m_bUpdated;
    delete m_pBoard;
    m_pBoard = nullptr;
    if (shownData) {
        ShowLinkReleased();
    }
    // The next link's first data gets the full push, even when it comes within this tick.
    s_bResync = true;
}

void CTarvexDlg::OnBnClickedReset() {
    CIOBoardTCP* link = GetTcpLink();
    if (link == nullptr) {
        return;
    }
    // A link that is down sends nothing, yet the window still disconnects.
    if (link->m_bConnected) {
        link->SendReset();
    }
    Sleep(RESET_WAIT_MS);
    // Only "Connect" goes off: the other entries stay as the operator left them.
    m_bConnect = 0;
    CheckDlgButton(IDC_CONNECT, BST_UNCHECKED);
    OnBnClickedConnect();
}

void CTarvexDlg::ApplyStartOptions() {
    if (m_startOptions.link) {
        m_nLink = *m_startOptions.link;
    }
    if (m_startOptions.port) {
        m_nPort = *m_startOptions.port;
    }
    if (m_startOptions.monitorOnly) {
        m_bOnlyMonitoring = 1;
    }
    if (m_startOptions.hexPath) {
        m_strHexPath = *m_startOptions.hexPath;
    }
}

void CTarvexDlg::ApplyStartConnection() {
    if (m_startOptions.address) {
        m_ipConnect.SetAddress(*m_startOptions.address);
    }
    if (m_startOptions.connect) {
        CheckDlgButton(IDC_CONNECT, BST_CHECKED);
        OnBnClickedConnect();
    }
}
