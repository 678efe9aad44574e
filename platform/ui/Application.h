#pragma once
// CWinApp: the one application object. AfxWinMain creates the Qt application, runs
// InitInstance and ends the program when it returns false (or, when it returns true, after
// the event loop ends).

#include "platform/ui/MessageMap.h"
#include "platform/ui/Resources.h"

#include <cstdint>
#include <string>

class CWnd;

class CWinApp {
public:
    // No name: string AFX_IDS_APP_TITLE names the application, else the program's file name.
    explicit CWinApp(const char* pszAppName = nullptr);
    virtual ~CWinApp();
    CWinApp(const CWinApp&) = delete;
    CWinApp& operator=(const CWinApp&) = delete;

    virtual bool InitInstance();
    virtual int ExitInstance();
    // Runs the event loop (only when InitInstance returned true).
    virtual int Run();

    // The application's icon loader.
    IconHandle LoadIcon(unsigned nIDResource) const;
    // Records the name only; nothing is stored anywhere.
    void SetRegistryKey(const std::string& key);
    const std::string& GetRegistryKey() const { return m_strRegistryKey; }
    const std::string& GetAppName() const;

    // Routes a command through the application's command map; false when nothing handles it.
    bool OnCmdMsg(unsigned nID);
    // The default help handler: there is no help file, so it only counts the request.
    void OnHelp();
    int GetHelpRequestCount() const { return m_nHelpRequests; }

    // Restart Manager support flags: recorded, nothing registers.
    std::uint32_t m_dwRestartManagerSupportFlags = 0;
    CWnd* m_pMainWnd = nullptr;

protected:
    // The command map: e.g. map.On(BN_CLICKED, ID_HELP, this, &CWinApp::OnHelp).
    virtual void DeclareCommandMap(CMessageMap& map);

private:
    mutable std::string m_strAppName;
    std::string m_strRegistryKey;
    int m_nHelpRequests = 0;
    CMessageMap m_commandMap;
    bool m_bCommandMapBuilt = false;
};

CWinApp* AfxGetApp();
CWnd* AfxGetMainWnd();
// The application's name (empty before there is an application or a Qt application).
std::string AfxGetAppName();

// Exit status of a program whose window system cannot be reached (no display, or one that
// refuses the connection): AfxWinInit says so in one line and ends the program with it.
inline constexpr int NO_DISPLAY_EXIT_STATUS = 1;

// Creates the Qt application (once); AfxWinTerm destroys it. Tests call these around their
// run; AfxWinMain calls them itself.
void AfxWinInit(int& argc, char** argv);
void AfxWinTerm();
int AfxWinMain(int argc, char** argv);

// A message box captioned with the application's name, through the modal seam.
int AfxMessageBox(const std::string& text, std::uint32_t nType = MB_OK, unsigned nIDHelp = 0);
int AfxMessageBox(unsigned nIDPrompt, std::uint32_t nType = MB_OK, unsigned nIDHelp = 0);

// Control containment: nothing to enable here.
void AfxEnableControlContainer();

struct CommonControlsInit {
    std::uint32_t dwSize = 0;
    std::uint32_t dwICC = 0;
};
// Nothing to register with Qt: succeeds and records the class set asked for.
bool InitCommonControlsEx(const CommonControlsInit& init);
std::uint32_t GetInitializedCommonControls();
