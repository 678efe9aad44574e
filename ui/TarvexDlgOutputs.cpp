// The output controls: DO buttons, DO mode and "Blink once", the PWM scroll bars.

#include "ui/TarvexDlg.h"

void CTarvexDlg::OnDoClicked(std::uint32_t) {}

int CTarvexDlg::MakeDoCommand(int, int, bool) {
    return DO_OFF;
}

void CTarvexDlg::OnOptionChanged() {}

void CTarvexDlg::OnHScroll(std::uint32_t nSBCode, std::uint32_t nPos, CScrollBar* pScrollBar) {
    CDialogEx::OnHScroll(nSBCode, nPos, pScrollBar);
}
