#include "platform/ui/ModalHost.h"

#include "platform/ui/QtModalHost.h"

namespace {
IModalHost*& InstalledHost() {
    static IModalHost* host = nullptr;
    return host;
}
} // namespace

IModalHost& GetModalHost() {
    static QtModalHost realHost;
    return InstalledHost() != nullptr ? *InstalledHost() : realHost;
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
