#pragma once
// CScrollBar: a horizontal scroll bar that does not move by itself. The user's actions reach
// the dialog's OnHScroll as scroll codes (SB_LINELEFT ... SB_RIGHT, SB_THUMBTRACK while
// dragging, SB_THUMBPOSITION then SB_ENDSCROLL on release); the bar shows the position that
// the handler sets with SetScrollPos.

#include "platform/ui/Wnd.h"

class CScrollBar : public CWnd {
public:
    void SetScrollRange(int nMinPos, int nMaxPos, bool bRedraw = true);
    void GetScrollRange(int* lpMinPos, int* lpMaxPos) const;
    // Clamped into the range; returns the previous position.
    int SetScrollPos(int nPos, bool bRedraw = true);
    // The last position set (by the handler or by code), never one the user only proposed.
    int GetScrollPos() const;
};
