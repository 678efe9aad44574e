#pragma once
// CButton: push buttons, (push-like) auto check boxes, auto radio buttons and group boxes.
// SetCheck and SetIcon from code never notify.

#include "platform/ui/Resources.h"
#include "platform/ui/Wnd.h"

class CButton : public CWnd {
public:
    // BM_SETCHECK / BM_GETCHECK: BST_UNCHECKED, BST_CHECKED, BST_INDETERMINATE.
    void SetCheck(int nCheck);
    int GetCheck() const;
    // BM_SETIMAGE with IMAGE_ICON: a BS_ICON button draws it at 32x32 and no text. Setting the
    // icon it already shows does nothing. Returns the previous icon.
    IconHandle SetIcon(IconHandle hIcon);
    IconHandle GetIcon() const;
};
