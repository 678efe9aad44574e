/*
 * One process-wide pointer names the installed host; while it is null, requests go to a Qt host
 * that lives as long as the program. A scoped host saves the pointer and puts it back, so nested
 * scopes must end in the reverse of the order they began.
 */
#include "platform/ui/ModalHost.h"

#include "platform/ui/Constants.h"
#include "platform/ui/ControlWidgets.h"
#include "platform/ui/QtModalHost.h"

namespace {
IModalHost*& InstalledHost() {
    static IModalHost* host = nullptr;
    return host;
}
constexpr unsigned DEFBUTTON_SHIFT = 8;
} // namespace

std::vector<int> MessageBoxAnswers(std::uint32_t nType) {
    switch (nType & MB_TYPEMASK) {
    case MB_OKCANCEL:
        return {IDOK, IDCANCEL};
    case MB_ABORTRETRYIGNORE:
        return {IDABORT, IDRETRY, IDIGNORE};
    case MB_YESNOCANCEL:
        return {IDYES, IDNO, IDCANCEL};
    case MB_YESNO:
        return {IDYES, IDNO};
    case MB_RETRYCANCEL:
        return {IDRETRY, IDCANCEL};
    default:
        return {IDOK};
    }
}

std::size_t DefaultButtonIndex(std::uint32_t nType) {
    const std::size_t index = (nType & MB_DEFMASK) >> DEFBUTTON_SHIFT;
    // With MB_YESNO, a third-button default gives index 2, but there are only two answers, so it
    // becomes 0.
    return index < MessageBoxAnswers(nType).size() ? index : 0;
}

IModalHost& GetModalHost() {
    static QtModalHost realHost;
    return InstalledHost() != nullptr ? *InstalledHost() : realHost;
}

IModalHost& OpenModalHost() {
    uiwidgets::LetGoOfTheMouse();
    return GetModalHost();
}

void SetModalHost(IModalHost* pHost) {
    InstalledHost() = pHost;
}

ScopedModalHost::ScopedModalHost(IModalHost& host) : m_pPrevious(InstalledHost()) {
    SetModalHost(&host);
}

ScopedModalHost::~ScopedModalHost() {
    SetModalHost(m_pPrevious);
}
