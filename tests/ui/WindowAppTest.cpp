// The application object: start-up steps, the socket start-up failure, the modal main window,
// the Help command.

#include "platform/net/Socket.h"
#include "tests/ui/WindowTestFixture.h"
#include "ui/TarvexApp.h"

namespace {

class WindowApp : public testing::Test {
protected:
    // The switch is set through a free function and would outlive the fixture, so it is reset here
    // even when a test has failed half-way.
    void TearDown() override { net::SetSocketStartupFailsForTest(false); }

    ScriptedModalHost m_host;
    // Must stay declared after m_host: it is built from it, and members are destroyed in reverse
    // order, so it goes first.
    ScopedModalHost m_scopedHost{m_host};
};

TEST_F(WindowApp, ConstructionDeclaresRestartSupportOnly) {
    CTarvexApp app;
    EXPECT_EQ(AfxGetApp(), &app);
    EXPECT_EQ(app.m_dwRestartManagerSupportFlags, AFX_RESTART_MANAGER_SUPPORT_RESTART);
    EXPECT_EQ(app.m_pMainWnd, nullptr);
}

TEST_F(WindowApp, RunsTheMainWindowModallyAndReturnsFalse) {
    CTarvexApp app;
    bool mainWindowWasTheDialog = false;
    std::vector<int> ids;
    m_host.onDoModal = [&](CDialogEx& dialog) -> std::intptr_t {
        // Noted inside the callback because the main window pointer is expected to be null again
        // once InitInstance() has returned.
        mainWindowWasTheDialog = AfxGetMainWnd() == &dialog;
        if (!dialog.Create()) {
            return -1;
        }
        ids = dialog.GetControlIds();
        dialog.SendMessage(WM_CLOSE);
        return dialog.GetDialogResult();
    };

    // False is the MFC way to end the program without entering the main message loop; the dialog
    // has already run by then.
    EXPECT_FALSE(app.InitInstance());

    EXPECT_EQ(m_host.modalDialogs, std::vector<unsigned>{IDD_TARVEX_DIALOG});
    EXPECT_TRUE(mainWindowWasTheDialog);
    EXPECT_FALSE(ids.empty());
    EXPECT_TRUE(m_host.messageBoxes.empty());
    EXPECT_EQ(app.GetRegistryKey(), "Local AppWizard-Generated Applications");
    EXPECT_EQ(CMFCVisualManager::GetDefaultManagerName(), CMFCVisualManagerWindows::CLASS_NAME);
    // Masked, so further classes may be initialised as well, but no bit of this set may be
    // missing.
    EXPECT_EQ(GetInitializedCommonControls() & ICC_WIN95_CLASSES, ICC_WIN95_CLASSES);
    // The dialog is gone once InitInstance has returned.
    EXPECT_EQ(AfxGetMainWnd(), nullptr);
}

TEST_F(WindowApp, SocketStartupFailureShowsTheMessageAndNoWindow) {
    CTarvexApp app;
    net::SetSocketStartupFailsForTest(true);

    EXPECT_FALSE(app.InitInstance());

    ASSERT_EQ(m_host.messageBoxes.size(), 1u);
    EXPECT_EQ(m_host.messageBoxes[0].text, "Windows sockets initialization failed.");
    EXPECT_EQ(m_host.messageBoxes[0].nType, MB_OK);
    EXPECT_TRUE(m_host.modalDialogs.empty());
    // The empty key shows that start-up stopped before the registry step.
    EXPECT_EQ(app.GetRegistryKey(), "");
}

TEST_F(WindowApp, HelpCommandGoesToTheDefaultHelpHandler) {
    CTarvexApp app;
    EXPECT_TRUE(app.OnCmdMsg(ID_HELP));
    EXPECT_EQ(app.GetHelpRequestCount(), 1);
    // An id without a handler must be reported as not handled.
    EXPECT_FALSE(app.OnCmdMsg(ID_HELP + 1));
}

TEST_F(WindowApp, StringsOfTheProgram) {
    RegisterTarvexResources();
    std::string text;
    EXPECT_TRUE(LoadString(IDS_ABOUTBOX, text));
    EXPECT_EQ(text, "&About Tarvex...");
    EXPECT_TRUE(LoadString(IDP_SOCKETS_INIT_FAILED, text));
    EXPECT_EQ(text, "Windows sockets initialization failed.");
}

} // namespace
