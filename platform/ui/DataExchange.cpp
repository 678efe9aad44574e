/*
 * Carries values between a dialog's members and its controls, in the direction the exchange
 * object's flag gives. The DDX_ entries find their control through ControlOf, which records its
 * id, so that a failure, including one from a range check that follows, focuses that field. A
 * failure marks the pass, and ControlOf then returns null, which makes the remaining entries do
 * nothing.
 */
#include "platform/ui/DataExchange.h"

#include "platform/ui/Application.h"
#include "platform/ui/DialogState.h"
#include "platform/ui/Edit.h"
#include "platform/ui/NumberText.h"

#include <cstdio>

namespace {

// The control of the dialog, or null (then the call does nothing).
CWnd* ControlOf(CDataExchange* pDX, int nIDC) {
    if (pDX == nullptr || pDX->Failed() || pDX->m_pDlgWnd == nullptr) {
        return nullptr;
    }
    // DDV_MinMaxUInt takes no id, so it has to come directly after the DDX_ call for its value, or
    // Fail focuses another field.
    pDX->m_idLastControl = nIDC;
    return pDX->m_pDlgWnd->GetDlgItem(nIDC);
}

void FailWith(CDataExchange* pDX, const std::string& message) {
    AfxMessageBox(message, MB_OK | MB_ICONEXCLAMATION);
    pDX->Fail();
}

} // namespace

void CDataExchange::Fail() {
    m_bFailed = true;
    CWnd* control = m_pDlgWnd != nullptr ? m_pDlgWnd->GetDlgItem(m_idLastControl) : nullptr;
    if (control == nullptr) {
        return;
    }
    control->SetFocus();
    if (auto* edit = dynamic_cast<CEdit*>(control)) {
        edit->SetSel(0, -1);
    }
}

void DDX_Text(CDataExchange* pDX, int nIDC, std::uint32_t& value) {
    CWnd* control = ControlOf(pDX, nIDC);
    if (control == nullptr) {
        return;
    }
    if (!pDX->m_bSaveAndValidate) {
        control->SetWindowText(std::to_string(value));
        return;
    }
    // Parsed into a local, so that text that fails leaves the member's old value in place.
    std::uint32_t parsed = 0;
    if (!ParseUnsignedText(control->GetWindowText(), parsed)) {
        FailWith(pDX, DDX_MSG_UNSIGNED);
        return;
    }
    value = parsed;
}

void DDX_Text(CDataExchange* pDX, int nIDC, std::string& value) {
    CWnd* control = ControlOf(pDX, nIDC);
    if (control == nullptr) {
        return;
    }
    if (pDX->m_bSaveAndValidate) {
        value = control->GetWindowText();
    } else {
        control->SetWindowText(value);
    }
}

void DDX_Check(CDataExchange* pDX, int nIDC, int& value) {
    auto* button = dynamic_cast<CButton*>(ControlOf(pDX, nIDC));
    if (button == nullptr) {
        return;
    }
    if (pDX->m_bSaveAndValidate) {
        value = button->GetCheck();
    } else {
        button->SetCheck(value);
    }
}

void DDX_Check(CDataExchange* pDX, int nIDC, bool& value) {
    // BST_INDETERMINATE saves as true. When loading, or when the exchange is skipped, state comes
    // back unchanged and value converts to itself.
    int state = value ? BST_CHECKED : BST_UNCHECKED;
    DDX_Check(pDX, nIDC, state);
    value = state != BST_UNCHECKED;
}

void DDX_Radio(CDataExchange* pDX, int nIDC, int& value) {
    if (ControlOf(pDX, nIDC) == nullptr) {
        return;
    }
    DialogState& state = *pDX->m_pDlgWnd->m_pState;
    const ControlEntry* first = state.Find(nIDC);
    const auto radios = state.RadioGroupFrom(state.IndexOf(first));
    if (pDX->m_bSaveAndValidate) {
        // Stays -1 when no radio is checked; otherwise the first checked one counts, so the second
        // of three gives 1.
        value = -1;
        for (std::size_t i = 0; i < radios.size(); ++i) {
            if (dynamic_cast<const CButton*>(radios[i]->Object())->GetCheck() != BST_UNCHECKED) {
                value = static_cast<int>(i);
                break;
            }
        }
        return;
    }
    // -1 (or any index outside the group) clears every radio of the group.
    for (std::size_t i = 0; i < radios.size(); ++i) {
        dynamic_cast<CButton*>(radios[i]->Object())
            ->SetCheck(static_cast<int>(i) == value ? BST_CHECKED : BST_UNCHECKED);
    }
}

void DDX_Control(CDataExchange* pDX, int nIDC, CWnd& rControl) {
    if (ControlOf(pDX, nIDC) == nullptr) {
        return;
    }
    // A handle already on this widget is left alone, so repeated passes do not bind again. Find
    // has an entry here, because ControlOf has just found the id.
    if (rControl.GetSafeHwnd() == nullptr ||
        rControl.GetSafeHwnd() != pDX->m_pDlgWnd->m_pState->Find(nIDC)->pWidget) {
        pDX->m_pDlgWnd->BindControl(nIDC, rControl);
    }
}

void DDV_MinMaxUInt(CDataExchange* pDX, std::uint32_t value, std::uint32_t minVal,
                    std::uint32_t maxVal) {
    if (pDX == nullptr || pDX->Failed() || !pDX->m_bSaveAndValidate) {
        return;
    }
    // Both bounds are accepted: for 1 to 10, 0 and 11 fail. The value is a copy, so a member saved
    // before this call keeps the rejected number.
    if (value >= minVal && value <= maxVal) {
        return;
    }
    char message[128];
    std::snprintf(message, sizeof message, DDV_MSG_RANGE, minVal, maxVal);
    FailWith(pDX, message);
}
