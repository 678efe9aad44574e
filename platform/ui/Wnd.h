#pragma once
// CWnd: a handle to one window of the framework, a control or a dialog. Handles do not own
// their widget: a dialog creates the widgets from its template, and a member bound with
// DDX_Control becomes the dialog's object for that control. All state of a control lives in
// its widget, so any handle to it sees the same thing; a handle whose widget is gone does
// nothing and reads defaults.

#include "platform/ui/Constants.h"
#include "platform/ui/Rect.h"

#include <QPointer>

#include <cstdint>
#include <string>

class QWidget;

class CWnd {
public:
    CWnd() = default;
    virtual ~CWnd();
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;

    // The Qt widget behind the handle (null before creation or after destruction).
    QWidget* GetSafeHwnd() const;
    int GetDlgCtrlID() const { return m_nID; }

    // Returns true when the window was disabled before the call, as the platform does.
    bool EnableWindow(bool bEnable = true);
    bool IsWindowEnabled() const;
    bool ShowWindow(int nCmdShow);
    bool IsWindowVisible() const;
    // Setting a text that the window already shows leaves it alone (no caret jump, no
    // repaint). Setting from code never notifies.
    void SetWindowText(const std::string& text);
    std::string GetWindowText() const;
    void GetWindowText(std::string& text) const { text = GetWindowText(); }
    void SetFocus();
    void GetClientRect(CRect* pRect) const;
    void Invalidate();

    // A message box owned by this window, shown through the modal seam. An empty caption
    // shows "Error". Returns the answer (IDOK, IDCANCEL, IDYES, ...).
    int MessageBox(const std::string& text, const std::string& caption = {},
                   std::uint32_t nType = MB_OK);

    // WM_COMMAND, WM_SYSCOMMAND, WM_CLOSE and WM_ICONERASEBKGND to a dialog; other
    // messages are ignored and give 0.
    virtual std::intptr_t SendMessage(std::uint32_t message, std::uintptr_t wParam = 0,
                                      std::intptr_t lParam = 0);

    // Framework use: binds the handle to a widget.
    void Attach(QWidget* pWidget, int nID);
    void Detach();

protected:
    QPointer<QWidget> m_hWnd;
    int m_nID = 0;
};
