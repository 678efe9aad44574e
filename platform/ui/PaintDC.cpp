/*
 * Opens a painter on a window's widget and lists each context for as long as it lives, so that the
 * number handed out for it can be turned back into the object. The list has no lock and relies on
 * painting staying on one thread.
 */
#include "platform/ui/PaintDC.h"

#include "platform/ui/Picture.h"
#include "platform/ui/Wnd.h"

#include <QPainter>
#include <QWidget>

#include <algorithm>
#include <vector>

namespace {
// The contexts open now (painting is on the window thread only).
std::vector<CPaintDC*>& OpenContexts() {
    static std::vector<CPaintDC*> contexts;
    return contexts;
}
} // namespace

CPaintDC::CPaintDC(CWnd* pWnd) {
    // Without a created window there is no painter; the context is still listed, and DrawIcon
    // returns false.
    if (pWnd != nullptr && pWnd->GetSafeHwnd() != nullptr) {
        m_pPainter = std::make_unique<QPainter>(pWnd->GetSafeHwnd());
    }
    OpenContexts().push_back(this);
}

CPaintDC::~CPaintDC() {
    auto& contexts = OpenContexts();
    contexts.erase(std::remove(contexts.begin(), contexts.end(), this), contexts.end());
}

std::uintptr_t CPaintDC::GetSafeHdc() const {
    return reinterpret_cast<std::uintptr_t>(this);
}

// The number is compared with the open contexts and not cast back to a pointer, so zero or an
// unknown value gives null.
CPaintDC* CPaintDC::FromHandle(std::uintptr_t hDC) {
    for (CPaintDC* context : OpenContexts()) {
        if (context->GetSafeHdc() == hDC) {
            return context;
        }
    }
    return nullptr;
}

bool CPaintDC::DrawIcon(int x, int y, IconHandle hIcon) {
    if (hIcon == nullptr || m_pPainter == nullptr || !m_pPainter->isActive()) {
        return false;
    }
    const QPixmap pixmap = hIcon->ToPixmap();
    // A destroyed icon gives a null pixmap.
    if (pixmap.isNull()) {
        return false;
    }
    m_pPainter->drawPixmap(x, y, pixmap);
    return true;
}

int GetSystemMetrics(int nIndex) {
    switch (nIndex) {
    case SM_CXICON:
    case SM_CYICON:
        return SYSTEM_ICON_SIZE;
    default:
        return 0;
    }
}
