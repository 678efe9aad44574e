/*
 * Each call looks up the bar widget behind the control and works on it directly, for range,
 * position, step and colour all live there. Without such a widget, setters change nothing and the
 * numeric results are 0, so settings made before the window exists are not remembered.
 */
#include "platform/ui/ProgressCtrl.h"

#include "platform/ui/ControlWidgets.h"

#include <QGuiApplication>

using uiwidgets::ProgressWidget;

namespace {
// A null widget or one of another kind gives null, which each caller checks for.
ProgressWidget* Bar(QWidget* widget) {
    return dynamic_cast<ProgressWidget*>(widget);
}
} // namespace

void CProgressCtrl::SetRange(std::int16_t nLower, std::int16_t nUpper) {
    SetRange32(nLower, nUpper);
}

void CProgressCtrl::SetRange32(int nLower, int nUpper) {
    if (ProgressWidget* bar = Bar(GetSafeHwnd())) {
        bar->SetRangeClamped(nLower, nUpper);
    }
}

void CProgressCtrl::GetRange(int& nLower, int& nUpper) const {
    const ProgressWidget* bar = Bar(GetSafeHwnd());
    nLower = bar != nullptr ? bar->Lower() : 0;
    nUpper = bar != nullptr ? bar->Upper() : 0;
}

int CProgressCtrl::SetPos(int nPos) {
    ProgressWidget* bar = Bar(GetSafeHwnd());
    return bar != nullptr ? bar->SetPosClamped(nPos) : 0;
}

int CProgressCtrl::GetPos() const {
    const ProgressWidget* bar = Bar(GetSafeHwnd());
    return bar != nullptr ? bar->Pos() : 0;
}

int CProgressCtrl::OffsetPos(int nPos) {
    // Stops at the ends of the range, where StepIt wraps round.
    return SetPos(GetPos() + nPos);
}

int CProgressCtrl::SetStep(int nStep) {
    ProgressWidget* bar = Bar(GetSafeHwnd());
    if (bar == nullptr) {
        return 0;
    }
    const int previous = bar->m_nStep;
    bar->m_nStep = nStep;
    return previous;
}

int CProgressCtrl::StepIt() {
    ProgressWidget* bar = Bar(GetSafeHwnd());
    if (bar == nullptr) {
        return 0;
    }
    const int span = bar->Upper() - bar->Lower();
    int next = bar->Pos() + bar->m_nStep;
    // An empty range has no span to divide by, so it skips the wrap. Landing exactly on an end
    // does not wrap either, which lets the bar show full.
    if (span > 0 && (next > bar->Upper() || next < bar->Lower())) {
        // Past either end the bar starts over from the other.
        next = bar->Lower() + (((next - bar->Lower()) % span) + span) % span;
    }
    return bar->SetPosClamped(next);
}

std::uint32_t CProgressCtrl::SetBarColor(std::uint32_t clrBar) {
    ProgressWidget* bar = Bar(GetSafeHwnd());
    if (bar == nullptr) {
        return CLR_DEFAULT;
    }
    const std::uint32_t previous = bar->m_clrBar;
    bar->m_clrBar = clrBar;
    // Starts from the bar's own palette so that its other colours are kept.
    QPalette palette = bar->palette();
    const QColor colour = clrBar == CLR_DEFAULT
                              ? QGuiApplication::palette().color(QPalette::Highlight)
                              : QColor(GetRValue(clrBar), GetGValue(clrBar), GetBValue(clrBar));
    palette.setColor(QPalette::Highlight, colour);
    bar->setPalette(palette);
    return previous;
}
