#pragma once
// CDialogEx: a dialog built from a template, run modally (DoModal) or, for tests, created
// without blocking (Create).
//
// How a dialog declares itself:
//
//   // templates (data, registered once before the dialog is created)
//   Resources::RegisterDialog({IDD_MY_DIALOG, "Caption", 200, 100, "MS Shell Dlg", 8,
//       WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX,
//       {{ControlKind::Edit, IDC_PORT, "", 10, 10, 40, 13, WS_TABSTOP | WS_BORDER |
//       ES_AUTOHSCROLL},
//        {ControlKind::RadioButton, IDC_USB, "USB", 10, 30, 40, 10, WS_GROUP},
//        {ControlKind::RadioButton, IDC_TCP, "TCP", 60, 30, 40, 10},
//        {ControlKind::Static, IDC_STATIC, "Port", 60, 12, 30, 8, WS_GROUP},
//        {ControlKind::PushButton, IDOK, "OK", 140, 80, 50, 14, WS_TABSTOP | BS_DEFPUSHBUTTON}}});
//
//   class CMyDlg : public CDialogEx {
//   public:
//       CMyDlg() : CDialogEx(IDD_MY_DIALOG) {}
//   protected:
//       void DoDataExchange(CDataExchange* pDX) override {
//           CDialogEx::DoDataExchange(pDX);
//           DDX_Text(pDX, IDC_PORT, m_nPort);
//           DDV_MinMaxUInt(pDX, m_nPort, 1, 65535);
//           DDX_Radio(pDX, IDC_USB, m_nLink);
//       }
//       void DeclareMessageMap(CMessageMap& map) override {
//           map.On(BN_CLICKED, IDC_TCP, this, &CMyDlg::OnOptionChanged)
//              .On(BN_CLICKED, IDC_USB, [this] { OnOptionChanged(); });
//       }
//       bool OnInitDialog() override {
//           CDialogEx::OnInitDialog(); // runs UpdateData(false)
//           return true;               // the framework focuses the first tab stop
//       }
//       void OnTimer(std::uintptr_t nIDEvent) override;   // window messages are overrides
//       void OnHScroll(std::uint32_t nSBCode, std::uint32_t nPos, CScrollBar* pBar) override;
//   private:
//       void OnOptionChanged() { UpdateData(true); }
//       std::uint32_t m_nPort = 5000;
//       int m_nLink = 0;
//   };
//
// Creation order (DoModal or Create): widgets from the template, OnCreate, OnInitDialog, then
// the window shows. Keys: Enter clicks the focused push button, else sends the default
// button's id (IDOK when there is none); Esc sends IDCANCEL; the close box sends WM_CLOSE
// (OnClose), whose default sends IDCANCEL. Nothing else ends the dialog. IDOK and IDCANCEL
// without a map entry run OnOK and OnCancel. F1 sends ID_HELP, which goes to the
// application's command map when the dialog's map has no entry.

#include "platform/ui/Button.h"
#include "platform/ui/DataExchange.h"
#include "platform/ui/DialogTemplate.h"
#include "platform/ui/DialogUnits.h"
#include "platform/ui/Menu.h"
#include "platform/ui/MessageMap.h"
#include "platform/ui/Resources.h"
#include "platform/ui/ScrollBar.h"
#include "platform/ui/Wnd.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class QFont;
struct DialogState;

class CDialogEx : public CWnd {
public:
    explicit CDialogEx(unsigned nIDTemplate, CWnd* pParentWnd = nullptr);
    ~CDialogEx() override;

    // Runs the dialog modally through the modal seam; returns what EndDialog was given, or -1
    // when the window could not be created (no template, OnCreate returned -1).
    virtual std::intptr_t DoModal();
    // Creates and shows the dialog without blocking (tests, and the modal seam's real side).
    bool Create();
    // Framework use: creates, runs a modal loop until EndDialog, destroys; the real DoModal.
    std::intptr_t RunModalLoop();
    bool DestroyWindow();
    void EndDialog(int nResult);
    bool IsDialogEnded() const;
    int GetDialogResult() const;
    unsigned GetTemplateID() const { return m_nIDTemplate; }

    bool UpdateData(bool bSaveAndValidate = true);

    // The dialog's object for the control: the member bound with DDX_Control if there is
    // one, else the framework's own object of the control's kind (CStatic, CButton, CEdit,
    // CIPAddressCtrl, CProgressCtrl, CScrollBar). Null for an unknown id.
    CWnd* GetDlgItem(int nID) const;
    template <class T> T* GetDlgItemAs(int nID) const { return dynamic_cast<T*>(GetDlgItem(nID)); }
    void SetDlgItemText(int nID, const std::string& text);
    std::string GetDlgItemText(int nID) const;
    // Signed: the value is shown as a 32-bit signed number.
    void SetDlgItemInt(int nID, std::uint32_t nValue, bool bSigned = true);
    std::uint32_t GetDlgItemInt(int nID, bool* pTranslated = nullptr, bool bSigned = true) const;
    void CheckDlgButton(int nID, int nCheck);
    int IsDlgButtonChecked(int nID) const;
    void CheckRadioButton(int nIDFirstButton, int nIDLastButton, int nIDCheckButton);
    // Controls with an id, in creation order.
    std::vector<int> GetControlIds() const;

    // Ticks arrive as OnTimer(nIDEvent), also while a modal box is open. Setting an id again
    // restarts it. Returns a non-zero value on success (0 when the window does not exist).
    std::uintptr_t SetTimer(std::uintptr_t nIDEvent, std::uint32_t nElapse);
    bool KillTimer(std::uintptr_t nIDEvent);

    // The system menu (null when the template has no WS_SYSMENU). bRevert resets it.
    CMenu* GetSystemMenu(bool bRevert);
    // Framework and tests: shows the system menu as a context menu at the global position.
    void ShowSystemMenu(int globalX, int globalY);
    IconHandle SetIcon(IconHandle hIcon, bool bBigIcon);
    IconHandle GetIcon(bool bBigIcon) const;
    bool IsIconic() const;
    // The pixels per dialog unit of this dialog's font (valid once the window exists).
    const DialogUnits& GetDialogUnits() const;
    // Framework and tests: WM_QUERYDRAGICON.
    IconHandle QueryDragIcon() { return OnQueryDragIcon(); }

    std::intptr_t SendMessage(std::uint32_t message, std::uintptr_t wParam = 0,
                              std::intptr_t lParam = 0) override;
    // WM_COMMAND: the message map, else OnOK/OnCancel for IDOK/IDCANCEL, else ID_HELP to the
    // application. Returns true when something handled it.
    bool OnCommand(int nID, std::uint32_t nCode = BN_CLICKED);

protected:
    virtual void DoDataExchange(CDataExchange* pDX);
    virtual void DeclareMessageMap(CMessageMap& map);
    // WM_CREATE: return -1 to fail the creation.
    virtual int OnCreate();
    virtual bool OnInitDialog();
    virtual void OnOK();
    virtual void OnCancel();
    // WM_CLOSE: the default sends IDCANCEL.
    virtual void OnClose();
    virtual void OnTimer(std::uintptr_t nIDEvent);
    // WM_SYSCOMMAND: the default minimizes, restores or closes (SC_ codes), else nothing.
    virtual void OnSysCommand(std::uint32_t nID, std::intptr_t lParam);
    // WM_PAINT: the default paints nothing of its own (the controls paint themselves).
    virtual void OnPaint();
    virtual IconHandle OnQueryDragIcon();
    virtual void OnHScroll(std::uint32_t nSBCode, std::uint32_t nPos, CScrollBar* pScrollBar);

private:
    friend struct DialogState;
    friend void DDX_Control(CDataExchange*, int, CWnd&);
    friend void DDX_Radio(CDataExchange*, int, int&);
    void BindControl(int nID, CWnd& rControl);
    bool CreateWindowFromTemplate();

    unsigned m_nIDTemplate;
    CWnd* m_pParentWnd;
    std::unique_ptr<DialogState> m_pState;
};
