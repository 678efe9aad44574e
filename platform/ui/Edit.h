#pragma once
// CEdit: a one-line edit.

#include "platform/ui/Wnd.h"

class CEdit : public CWnd {
public:
    // Selects characters nStart up to nEnd; nEnd -1 means to the end.
    void SetSel(int nStart, int nEnd);
    void GetSel(int& nStart, int& nEnd) const;
    bool SetReadOnly(bool bReadOnly = true);
};
