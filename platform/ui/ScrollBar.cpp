/*
 * Passes each scroll bar call to the Qt widget behind the handle, which holds the range and
 * position, so several handles to one bar agree. Writes without such a widget do nothing, and
 * reads give 0.
 */
#include "platform/ui/ScrollBar.h"

#include "platform/ui/ControlWidgets.h"

using uiwidgets::ScrollBarWidget;

namespace {
// Gives null for a missing widget as well as for one of another class, so callers need one test.
ScrollBarWidget* Bar(QWidget* widget) {
    return dynamic_cast<ScrollBarWidget*>(widget);
}
} // namespace

void CScrollBar::SetScrollRange(int nMinPos, int nMaxPos, bool /*bRedraw*/) {
    if (ScrollBarWidget* bar = Bar(GetSafeHwnd())) {
        bar->SetRangeFromCode(nMinPos, nMaxPos);
    }
}

void CScrollBar::GetScrollRange(int* lpMinPos, int* lpMaxPos) const {
    const ScrollBarWidget* bar = Bar(GetSafeHwnd());
    if (lpMinPos != nullptr) {
        *lpMinPos = bar != nullptr ? bar->minimum() : 0;
    }
    if (lpMaxPos != nullptr) {
        *lpMaxPos = bar != nullptr ? bar->maximum() : 0;
    }
}

int CScrollBar::SetScrollPos(int nPos, bool /*bRedraw*/) {
    ScrollBarWidget* bar = Bar(GetSafeHwnd());
    return bar != nullptr ? bar->SetPosFromCode(nPos) : 0;
}

int CScrollBar::GetScrollPos() const {
    const ScrollBarWidget* bar = Bar(GetSafeHwnd());
    return bar != nullptr ? bar->Pos() : 0;
}
