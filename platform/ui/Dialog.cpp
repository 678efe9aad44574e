/*
 * Runs a dialog from its template to its result and supplies the default handlers a derived dialog
 * overrides. The state lives in DialogState, whose window may not exist yet or any more, so code
 * that touches the window checks for it first. SendMessage turns messages into handler calls, and
 * OnCommand offers a command to the message map before the built-in OK, Cancel and Help. OnOK
 * saves the controls through UpdateData and calls EndDialog, which stores the result that
 * RunModalLoop returns once the window is destroyed.
 */
#include "platform/ui/Dialog.h"

#include "platform/ui/Application.h"
#include "platform/ui/ControlWidgets.h"
#include "platform/ui/DialogState.h"
#include "platform/ui/DialogWindow.h"
#include "platform/ui/ModalHost.h"
#include "platform/ui/NumberText.h"
#include "platform/ui/PaintDC.h"
#include "platform/ui/Picture.h"

#include <QAbstractButton>
#include <QPainter>

namespace {
// Low 16 bits of a WM_COMMAND's wParam: the id; high 16 bits: the notification code.
constexpr unsigned WPARAM_WORD_BITS = 16;
constexpr std::uintptr_t WPARAM_WORD_MASK = 0xFFFF;
// OnSysCommand compares ids with their low four bits cleared.
constexpr std::uint32_t SYSCOMMAND_MASK = 0xFFF0;
} // namespace

CDialogEx::CDialogEx(unsigned nIDTemplate, CWnd* pParentWnd)
    : m_nIDTemplate(nIDTemplate), m_pParentWnd(pParentWnd),
      m_pState(std::make_unique<DialogState>(*this)) {}

CDialogEx::~CDialogEx() {
    // The derived part of the dialog is already gone here, so a virtual call made during Destroy
    // reaches the version in CDialogEx, not an override.
    m_pState->Destroy();
}

std::intptr_t CDialogEx::DoModal() {
    return OpenModalHost().DoModal(*this);
}

// Does nothing when the window exists. The parent is the top-level window of the given parent,
// else of the main window, else none. A dialog that is itself the main window is excluded, or it
// would become its own parent.
bool CDialogEx::CreateWindowFromTemplate() {
    if (m_pState->HasWindow()) {
        return true;
    }
    QWidget* parent = nullptr;
    if (m_pParentWnd != nullptr && m_pParentWnd->GetSafeHwnd() != nullptr) {
        parent = m_pParentWnd->GetSafeHwnd()->window();
    } else if (CWnd* main = AfxGetMainWnd();
               main != nullptr && main != this && main->GetSafeHwnd() != nullptr) {
        parent = main->GetSafeHwnd()->window();
    }
    return m_pState->Create(m_nIDTemplate, parent);
}

bool CDialogEx::Create() {
    if (!CreateWindowFromTemplate()) {
        return false;
    }
    // A dialog ended while it was being created stays hidden, yet the call succeeds because the
    // window exists.
    if (!m_pState->bEnded) {
        m_pState->pWindow->show();
    }
    return true;
}

std::intptr_t CDialogEx::RunModalLoop() {
    if (!CreateWindowFromTemplate()) {
        return -1;
    }
    if (!m_pState->bEnded) {
        // Set only around exec, because EndDialog reads it to choose between done, which makes
        // exec return, and hide.
        m_pState->bModal = true;
        m_pState->pWindow->exec();
        m_pState->bModal = false;
    }
    // Copied before DestroyWindow, so that the returned value does not depend on what tearing down
    // does to the state. The return value of exec is not used.
    const int result = m_pState->nResult;
    DestroyWindow();
    return result;
}

bool CDialogEx::DestroyWindow() {
    if (!m_pState->HasWindow()) {
        return false;
    }
    m_pState->Destroy();
    return true;
}

// The result is recorded even without a window, and a later call replaces it. A modeless dialog is
// only hidden: its window lives until DestroyWindow or the destructor.
void CDialogEx::EndDialog(int nResult) {
    m_pState->bEnded = true;
    m_pState->nResult = nResult;
    if (!m_pState->HasWindow()) {
        return;
    }
    m_pState->bEnding = true;
    if (m_pState->bModal) {
        m_pState->pWindow->done(nResult);
    } else {
        m_pState->pWindow->hide();
    }
    m_pState->bEnding = false;
}

bool CDialogEx::IsDialogEnded() const {
    return m_pState->bEnded;
}

int CDialogEx::GetDialogResult() const {
    return m_pState->nResult;
}

bool CDialogEx::UpdateData(bool bSaveAndValidate) {
    // A new exchange object for each call, so an earlier failure does not block the next pass.
    CDataExchange exchange(this, bSaveAndValidate);
    DoDataExchange(&exchange);
    return !exchange.Failed();
}

CWnd* CDialogEx::GetDlgItem(int nID) const {
    // Several controls can share IDC_STATIC, so it identifies none of them.
    if (nID == IDC_STATIC) {
        return nullptr;
    }
    const ControlEntry* entry = m_pState->Find(nID);
    return entry != nullptr ? entry->Object() : nullptr;
}

void CDialogEx::BindControl(int nID, CWnd& rControl) {
    ControlEntry* entry = m_pState->Find(nID);
    if (entry == nullptr || nID == IDC_STATIC) {
        return;
    }
    rControl.Attach(entry->pWidget, nID);
    // The entry keeps the address of the caller's object, not a copy.
    entry->pBound = &rControl;
}

void CDialogEx::SetDlgItemText(int nID, const std::string& text) {
    if (CWnd* control = GetDlgItem(nID)) {
        control->SetWindowText(text);
    }
}

std::string CDialogEx::GetDlgItemText(int nID) const {
    const CWnd* control = GetDlgItem(nID);
    return control != nullptr ? control->GetWindowText() : std::string();
}

void CDialogEx::SetDlgItemInt(int nID, std::uint32_t nValue, bool bSigned) {
    // 0xFFFFFFFF is written as -1 when signed and as 4294967295 otherwise.
    SetDlgItemText(nID, bSigned ? std::to_string(static_cast<std::int32_t>(nValue))
                                : std::to_string(nValue));
}

// Text that does not parse gives 0, and only pTranslated tells that from a real 0. A signed -1
// comes back as 4294967295, which the caller casts back. A missing control is read as empty text.
std::uint32_t CDialogEx::GetDlgItemInt(int nID, bool* pTranslated, bool bSigned) const {
    const std::string text = GetDlgItemText(nID);
    bool translated = false;
    std::uint32_t value = 0;
    if (bSigned) {
        std::int32_t signedValue = 0;
        translated = ParseSignedText(text, signedValue);
        value = translated ? static_cast<std::uint32_t>(signedValue) : 0;
    } else {
        translated = ParseUnsignedText(text, value);
        value = translated ? value : 0;
    }
    if (pTranslated != nullptr) {
        *pTranslated = translated;
    }
    return value;
}

void CDialogEx::CheckDlgButton(int nID, int nCheck) {
    if (auto* button = GetDlgItemAs<CButton>(nID)) {
        button->SetCheck(nCheck);
    }
}

int CDialogEx::IsDlgButtonChecked(int nID) const {
    const auto* button = GetDlgItemAs<CButton>(nID);
    return button != nullptr ? button->GetCheck() : BST_UNCHECKED;
}

void CDialogEx::CheckRadioButton(int nIDFirstButton, int nIDLastButton, int nIDCheckButton) {
    // Walks the numeric ids, both ends included, not the WS_GROUP order: any other button whose id
    // lies in the range is cleared too. A check id outside the range clears them all.
    for (int nID = nIDFirstButton; nID <= nIDLastButton; ++nID) {
        CheckDlgButton(nID, nID == nIDCheckButton ? BST_CHECKED : BST_UNCHECKED);
    }
}

std::vector<int> CDialogEx::GetControlIds() const {
    std::vector<int> ids;
    for (const ControlEntry& entry : m_pState->controls) {
        if (entry.tpl.nID != IDC_STATIC) {
            ids.push_back(entry.tpl.nID);
        }
    }
    return ids;
}

std::uintptr_t CDialogEx::SetTimer(std::uintptr_t nIDEvent, std::uint32_t nElapse) {
    return m_pState->SetTimer(nIDEvent, nElapse);
}

bool CDialogEx::KillTimer(std::uintptr_t nIDEvent) {
    return m_pState->KillTimer(nIDEvent);
}

CMenu* CDialogEx::GetSystemMenu(bool bRevert) {
    if (m_pState->pSystemMenu == nullptr) {
        return nullptr;
    }
    if (bRevert) {
        m_pState->ResetSystemMenu();
    }
    // Fetched after the reset, so that the caller gets the current menu. The dialog state still
    // owns it.
    return m_pState->pSystemMenu.get();
}

void CDialogEx::ShowSystemMenu(int globalX, int globalY) {
    m_pState->ShowSystemMenu(QPoint(globalX, globalY));
}

IconHandle CDialogEx::SetIcon(IconHandle hIcon, bool bBigIcon) {
    IconHandle& slot = bBigIcon ? m_pState->hBigIcon : m_pState->hSmallIcon;
    const IconHandle previous = slot;
    slot = hIcon;
    if (m_pState->HasWindow()) {
        // The big icon wins: setting a small one while a big one is set changes the slot but not
        // what the window shows. With both null the window icon is cleared.
        const IconHandle shown =
            m_pState->hBigIcon != nullptr ? m_pState->hBigIcon : m_pState->hSmallIcon;
        m_pState->pWindow->setWindowIcon(shown != nullptr ? shown->ToIcon() : QIcon());
    }
    return previous;
}

IconHandle CDialogEx::GetIcon(bool bBigIcon) const {
    return bBigIcon ? m_pState->hBigIcon : m_pState->hSmallIcon;
}

bool CDialogEx::IsIconic() const {
    return m_pState->HasWindow() && m_pState->pWindow->isMinimized();
}

const DialogUnits& CDialogEx::GetDialogUnits() const {
    return m_pState->units;
}

std::intptr_t CDialogEx::SendMessage(std::uint32_t message, std::uintptr_t wParam,
                                     std::intptr_t lParam) {
    switch (message) {
    case WM_COMMAND:
        // A wParam of 0x0003000A gives id 10 and notification code 3.
        OnCommand(static_cast<int>(wParam & WPARAM_WORD_MASK),
                  static_cast<std::uint32_t>((wParam >> WPARAM_WORD_BITS) & WPARAM_WORD_MASK));
        return 0;
    case WM_SYSCOMMAND:
        OnSysCommand(static_cast<std::uint32_t>(wParam), lParam);
        return 0;
    case WM_CLOSE:
        OnClose();
        return 0;
    case WM_ICONERASEBKGND: {
        CPaintDC* dc = CPaintDC::FromHandle(static_cast<std::uintptr_t>(wParam));
        // QPainter draws only while active. Returning 0 reports that no background was painted, 1
        // that it was.
        if (dc == nullptr || dc->GetPainter() == nullptr || !dc->GetPainter()->isActive() ||
            !m_pState->HasWindow()) {
            return 0;
        }
        dc->GetPainter()->fillRect(m_pState->pWindow->rect(),
                                   m_pState->pWindow->palette().window());
        return 1;
    }
    default:
        return CWnd::SendMessage(message, wParam, lParam);
    }
}

bool CDialogEx::OnCommand(int nID, std::uint32_t nCode) {
    m_pState->EnsureMessageMap();
    // The map comes first, so an entry for IDOK or IDCANCEL replaces the default OnOK or OnCancel.
    // Past it, only clicks have a default.
    if (m_pState->messageMap.Dispatch(nCode, nID)) {
        return true;
    }
    if (nCode != BN_CLICKED) {
        return false;
    }
    if (nID == IDOK) {
        OnOK();
        return true;
    }
    if (nID == IDCANCEL) {
        OnCancel();
        return true;
    }
    if (nID == static_cast<int>(ID_HELP) && AfxGetApp() != nullptr) {
        return AfxGetApp()->OnCmdMsg(ID_HELP);
    }
    return false;
}

// With nothing to exchange, UpdateData succeeds and OnOK goes straight on to EndDialog.
void CDialogEx::DoDataExchange(CDataExchange* /*pDX*/) {}

void CDialogEx::DeclareMessageMap(CMessageMap& /*map*/) {}

int CDialogEx::OnCreate() {
    return 0;
}

bool CDialogEx::OnInitDialog() {
    // Loads the controls from the members, so an override has to set its members before calling
    // this, or call UpdateData(false) again afterwards.
    UpdateData(false);
    return true;
}

void CDialogEx::OnOK() {
    // A failed save leaves the dialog open, with the focus already moved to the field in question.
    if (!UpdateData(true)) {
        return;
    }
    EndDialog(IDOK);
}

void CDialogEx::OnCancel() {
    EndDialog(IDCANCEL);
}

void CDialogEx::OnClose() {
    // Closing goes out as a Cancel command instead of calling EndDialog here, so it ends the
    // dialog the way Cancel does.
    m_pState->SendCommandIfEnabled(IDCANCEL);
}

void CDialogEx::OnTimer(std::uintptr_t /*nIDEvent*/) {}

void CDialogEx::OnSysCommand(std::uint32_t nID, std::intptr_t /*lParam*/) {
    // An id of 0xF063 is compared as 0xF060. Ids without a case are ignored.
    switch (nID & SYSCOMMAND_MASK) {
    case SC_CLOSE:
        SendMessage(WM_CLOSE);
        break;
    case SC_MINIMIZE:
        ShowWindow(SW_MINIMIZE);
        break;
    case SC_RESTORE:
        ShowWindow(SW_RESTORE);
        break;
    default:
        break;
    }
}

void CDialogEx::OnPaint() {}

IconHandle CDialogEx::OnQueryDragIcon() {
    return nullptr;
}

// A scroll bar stays where its handler puts it, so a dialog that scrolls has to override this and
// set the position itself.
void CDialogEx::OnHScroll(std::uint32_t /*nSBCode*/, std::uint32_t /*nPos*/,
                          CScrollBar* /*pScrollBar*/) {}
