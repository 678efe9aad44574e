/*
 * Each operation casts the window's widget anew, so without a widget of the right type SetSel does
 * nothing, GetSel reports 0 and 0, and SetReadOnly returns false.
 */
#include "platform/ui/Edit.h"

#include "platform/ui/ControlWidgets.h"

using uiwidgets::EditWidget;

void CEdit::SetSel(int nStart, int nEnd) {
    auto* edit = dynamic_cast<QLineEdit*>(GetSafeHwnd());
    if (edit == nullptr) {
        return;
    }
    if (nStart < 0) {
        edit->deselect();
        return;
    }
    const int length = static_cast<int>(edit->text().size());
    // A negative end, or one past the text, becomes the text's length: with 5 characters, 2 to -1
    // selects 3.
    const int end = nEnd < 0 || nEnd > length ? length : nEnd;
    edit->setSelection(nStart, end - nStart);
}

void CEdit::GetSel(int& nStart, int& nEnd) const {
    const auto* edit = dynamic_cast<const QLineEdit*>(GetSafeHwnd());
    nStart = 0;
    nEnd = 0;
    if (edit == nullptr) {
        return;
    }
    if (edit->hasSelectedText()) {
        nStart = edit->selectionStart();
        nEnd = edit->selectionEnd();
    } else {
        nStart = nEnd = edit->cursorPosition();
    }
}

bool CEdit::SetReadOnly(bool bReadOnly) {
    auto* edit = dynamic_cast<EditWidget*>(GetSafeHwnd());
    if (edit == nullptr) {
        return false;
    }
    edit->SetReadOnlyLook(bReadOnly);
    return true;
}
