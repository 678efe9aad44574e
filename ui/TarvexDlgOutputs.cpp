// The output controls: DO buttons, DO mode and "Blink once", the PWM scroll bars.

#include "ui/TarvexDlg.h"

#include "board/IOBoard.h"

#include <algorithm>

namespace {

// "Blink 100 ms" .. "Blink 2 s": one DO mode per blink period, after "Blink OFF".
constexpr int DO_MODE_BLINK_FIRST = DO_MODE_BLINK_OFF + 1;

// How far one line and one page move a PWM bar.
constexpr int PWM_LINE = 1;
constexpr int PWM_PAGE = 10;

// The PWM channel of each scroll bar.
constexpr std::array<int, PWM_OUTPUTS> PWM_SCROLL_IDS = {IDC_SCROLL_PWM1, IDC_SCROLL_PWM2};

} // namespace

void CTarvexDlg::OnDoClicked(std::uint32_t index) {
    if (index >= m_bOut.size()) {
        return;
    }
    // "Blink once" has no handler and comes last in the exchange: one that stops at an invalid
    // entry never reaches it, so it is read as the operator left it, before the exchange.
    const int blinkOnce = IsDlgButtonChecked(IDC_BLINK_ONCE);
    // The click's own state wins: an invalid entry elsewhere makes the exchange show a box,
    // the timer ticks meanwhile, and the live view rewrites m_bOut from the old command.
    UpdateDataAfterClick(DoControlId(index), m_bOut[index]);
    m_bBlinkOnce = blinkOnce;
    if (m_nDoMode != DO_MODE_ON_OFF) {
        // Outside ON/OFF a button is a trigger: it springs back after the click. Only the button
        // is shown: after an exchange that stopped early the other members are stale.
        m_bOut[index] = 0;
        CheckDlgButton(DoControlId(index), BST_UNCHECKED);
    }
    if (m_pBoard == nullptr) {
        return;
    }
    // "Only monitoring" is the link's business: the code is stored all the same.
    // Stored through the link, so that the board's first status, if it is still to come,
    // does not undo it.
    const auto code =
        static_cast<std::uint8_t>(MakeDoCommand(m_bOut[index], m_nDoMode, m_bBlinkOnce != 0));
    m_pBoard->SetOutput(index, code);
}

int CTarvexDlg::MakeDoCommand(int bPressed, int nDoMode, bool bBlinkOnce) {
    if (nDoMode == DO_MODE_ON_OFF) {
        return bPressed != 0 ? DO_ON : DO_OFF;
    }
    if (nDoMode == DO_MODE_BLINK_OFF) {
        return DO_OFF;
    }
    const int period = nDoMode - DO_MODE_BLINK_FIRST;
    if (period >= 0 && period < DO_BLINK_PERIODS) {
        return (bBlinkOnce ? DO_ONESHOT_FIRST : DO_BLINK_FIRST) + period;
    }
    return DO_OFF;
}

void CTarvexDlg::OnOptionChanged() {
    // Mode, link and monitoring take effect where they are read: the next tick, click or
    // connect. Nothing is sent.
    UpdateData(true);
}

void CTarvexDlg::OnHScroll(std::uint32_t nSBCode, std::uint32_t nPos, CScrollBar* pScrollBar) {
    UpdateData(true);
    if (pScrollBar == nullptr) {
        CDialogEx::OnHScroll(nSBCode, nPos, pScrollBar);
        return;
    }

    int nMin = 0;
    int nMax = 0;
    pScrollBar->GetScrollRange(&nMin, &nMax);
    int p = pScrollBar->GetScrollPos();
    switch (nSBCode) {
    case SB_LINELEFT:
        if (p > nMin) {
            p = std::max(nMin, p - PWM_LINE);
        }
        break;
    case SB_LINERIGHT:
        if (p < nMax) {
            p = std::min(nMax, p + PWM_LINE);
        }
        break;
    case SB_PAGELEFT:
        if (p > nMin) {
            p = std::max(nMin, p - PWM_PAGE);
        }
        break;
    case SB_PAGERIGHT:
        if (p < nMax) {
            p = std::min(nMax, p + PWM_PAGE);
        }
        break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK:
        p = static_cast<int>(nPos);
        break;
    case SB_LEFT:
        p = nMin;
        break;
    case SB_RIGHT:
        p = nMax;
        break;
    default: // SB_ENDSCROLL and anything else
        break;
    }
    pScrollBar->SetScrollPos(p, true);
    // What the bar shows is what is stored: a thumb position outside the range is clamped.
    p = pScrollBar->GetScrollPos();

    const auto bar =
        std::find(PWM_SCROLL_IDS.begin(), PWM_SCROLL_IDS.end(), pScrollBar->GetDlgCtrlID());
    if (bar == PWM_SCROLL_IDS.end()) {
        CDialogEx::OnHScroll(nSBCode, nPos, pScrollBar);
        return;
    }
    const auto channel = static_cast<std::uint32_t>(bar - PWM_SCROLL_IDS.begin());
    m_nPwm[channel] = static_cast<std::uint32_t>(p);
    if (m_pBoard != nullptr) {
        m_pBoard->SetPwm(channel, static_cast<std::uint16_t>(p));
    }
    // Only the value beside the bar: a full push would put stale members over the operator's
    // entries when the exchange above stopped early.
    ShowPwmValue(channel);
    CDialogEx::OnHScroll(nSBCode, nPos, pScrollBar);
}
