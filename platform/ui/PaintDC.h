#pragma once
// CPaintDC: drawing on a dialog inside OnPaint (over a QPainter on the dialog's widget).

#include "platform/ui/Resources.h"

#include <cstdint>
#include <memory>

class CWnd;
class QPainter;

class CPaintDC {
public:
    explicit CPaintDC(CWnd* pWnd);
    ~CPaintDC();
    CPaintDC(const CPaintDC&) = delete;
    CPaintDC& operator=(const CPaintDC&) = delete;

    // A value that names this context in WM_ICONERASEBKGND.
    std::uintptr_t GetSafeHdc() const;
    // Draws the icon at the system icon size, top left at (x, y).
    bool DrawIcon(int x, int y, IconHandle hIcon);

    // Framework use: the context named by GetSafeHdc, or null.
    static CPaintDC* FromHandle(std::uintptr_t hDC);
    QPainter* GetPainter() const { return m_pPainter.get(); }

private:
    std::unique_ptr<QPainter> m_pPainter;
};

// SM_CXICON and SM_CYICON: 32.
int GetSystemMetrics(int nIndex);
