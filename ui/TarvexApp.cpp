/*
 * Starts the framework's services and the sockets, runs the main dialog modally and ends with it.
 * The start options must be set before InitInstance, which hands them to the dialog ahead of
 * DoModal.
 */
#include "ui/TarvexApp.h"

#include "platform/net/Socket.h"
#include "platform/ui/Framework.h"
#include "ui/TarvexDlg.h"
#include "ui/TarvexResources.h"
#include "ui/resource.h"

#include <memory>

namespace {
// The key the framework is given; the program stores nothing under it.
constexpr const char* REGISTRY_KEY = "Local AppWizard-Generated Applications";
// The structure size the common-control start-up is given.
constexpr std::uint32_t COMMON_CONTROLS_INIT_SIZE = 8;
} // namespace

CTarvexApp::CTarvexApp() {
    m_dwRestartManagerSupportFlags = AFX_RESTART_MANAGER_SUPPORT_RESTART;
}

void CTarvexApp::DeclareCommandMap(CMessageMap& map) {
    map.On(BN_CLICKED, static_cast<int>(ID_HELP), static_cast<CWinApp*>(this), &CWinApp::OnHelp);
}

bool CTarvexApp::InitInstance() {
    RegisterTarvexResources();

    CommonControlsInit initCtrls;
    initCtrls.dwSize = COMMON_CONTROLS_INIT_SIZE;
    initCtrls.dwICC = ICC_WIN95_CLASSES;
    InitCommonControlsEx(initCtrls);

    CWinApp::InitInstance();

    // Without sockets the program reports the failure and ends before any main window is made.
    if (!net::SocketStartup()) {
        AfxMessageBox(IDP_SOCKETS_INIT_FAILED, MB_OK, 0);
        return false;
    }

    AfxEnableControlContainer();

    auto pShellManager = std::make_unique<CShellManager>();

    CMFCVisualManager::SetDefaultManager<CMFCVisualManagerWindows>();

    SetRegistryKey(REGISTRY_KEY);

    CTarvexDlg dlg;
    dlg.SetStartOptions(m_startOptions);
    // The main window is a local object, so the pointer is cleared again as soon as DoModal
    // returns and never outlives it.
    m_pMainWnd = &dlg;
    dlg.DoModal();
    m_pMainWnd = nullptr;

    // The shell manager is kept for the whole modal run and released only after the window has
    // closed.
    pShellManager.reset();
    return false;
}
