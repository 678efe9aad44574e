/*
 * Runs the program's life around one registered application object and one Qt application.
 * AfxWinMain has AfxWinInit make the Qt application if there is none, calls InitInstance on the
 * registered object, then Run or ExitInstance, and has AfxWinTerm destroy the Qt application only
 * if there was none at the start. The CWinApp constructor does the registering, so the object must
 * exist before AfxWinMain is called; without one the result is 0. State shared by the free
 * functions sits in function-local statics.
 */
#include "platform/ui/Application.h"

#include "platform/ui/CachedPanelStyle.h"
#include "platform/ui/ModalHost.h"
#include "platform/ui/Wnd.h"

#include <QApplication>
#include <QFileInfo>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

// Made at first use, so a CWinApp that is itself a global can register before main, whatever the
// order in which source files are initialized.
CWinApp*& TheApp() {
    static CWinApp* app = nullptr;
    return app;
}

std::unique_ptr<QApplication>& TheQtApplication() {
    static std::unique_ptr<QApplication> application;
    return application;
}

std::string& ProgramName() {
    static std::string name;
    return name;
}

QtMessageHandler& PreviousHandler() {
    static QtMessageHandler handler = nullptr;
    return handler;
}

// While the Qt application is made, a fatal message can only mean that no window system could
// be reached; Qt's own warnings before it say which and why.
void EndWithoutDisplay(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type != QtFatalMsg) {
        if (PreviousHandler() != nullptr) {
            PreviousHandler()(type, context, text);
        } else {
            std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
        }
        return;
    }
    std::fprintf(stderr, "%s: cannot open the display\n", ProgramName().c_str());
    std::fflush(stderr);
    // _Exit skips exit handlers and static destructors, which would otherwise run while the
    // QApplication is still half constructed. It need not flush streams either, hence the fflush
    // before it.
    std::_Exit(NO_DISPLAY_EXIT_STATUS);
}

std::uint32_t& InitializedCommonControls() {
    static std::uint32_t classes = 0;
    return classes;
}

} // namespace

CWinApp::CWinApp(const char* pszAppName) : m_strAppName(pszAppName != nullptr ? pszAppName : "") {
    TheApp() = this;
}

CWinApp::~CWinApp() {
    // A later CWinApp replaces an earlier one in the constructor; the earlier one's end must not
    // unregister its successor.
    if (TheApp() == this) {
        TheApp() = nullptr;
    }
}

bool CWinApp::InitInstance() {
    return true;
}

int CWinApp::ExitInstance() {
    return 0;
}

int CWinApp::Run() {
    if (QCoreApplication::instance() != nullptr) {
        // AfxWinInit turns off Qt's own quitting on the last window, so this connection ends the
        // loop instead. It is cut after exec so that it lasts for this run only.
        const QMetaObject::Connection ending = QObject::connect(
            qApp, &QGuiApplication::lastWindowClosed, qApp, &QCoreApplication::quit);
        QApplication::exec();
        QObject::disconnect(ending);
    }
    // The event loop's own result is dropped; the exit status comes from ExitInstance.
    return ExitInstance();
}

IconHandle CWinApp::LoadIcon(unsigned nIDResource) const {
    return ::LoadIcon(nIDResource);
}

void CWinApp::SetRegistryKey(const std::string& key) {
    m_strRegistryKey = key;
}

const std::string& CWinApp::GetAppName() const {
    // Looked up on demand and then kept. While neither source gives a name it stays empty, and the
    // next call tries again.
    if (m_strAppName.empty()) {
        std::string title;
        if (LoadString(AFX_IDS_APP_TITLE, title) && !title.empty()) {
            m_strAppName = title;
        } else if (QCoreApplication::instance() != nullptr) {
            // The program's file name, once Qt knows it.
            m_strAppName = QCoreApplication::applicationName().toStdString();
        }
    }
    return m_strAppName;
}

bool CWinApp::OnCmdMsg(unsigned nID) {
    // Built at the first command, not in the constructor, where the virtual call would not reach a
    // derived class's DeclareCommandMap.
    if (!m_bCommandMapBuilt) {
        m_bCommandMapBuilt = true;
        DeclareCommandMap(m_commandMap);
    }
    return m_commandMap.Dispatch(BN_CLICKED, static_cast<int>(nID));
}

void CWinApp::OnHelp() {
    ++m_nHelpRequests;
}

void CWinApp::DeclareCommandMap(CMessageMap& /*map*/) {}

CWinApp* AfxGetApp() {
    return TheApp();
}

CWnd* AfxGetMainWnd() {
    return TheApp() != nullptr ? TheApp()->m_pMainWnd : nullptr;
}

std::string AfxGetAppName() {
    if (TheApp() != nullptr) {
        return TheApp()->GetAppName();
    }
    return QCoreApplication::instance() != nullptr
               ? QCoreApplication::applicationName().toStdString()
               : std::string();
}

// Qt keeps referring to argc and argv, so both must outlive the Qt application. AfxWinMain meets
// this by calling AfxWinTerm before its own argc goes out of scope.
void AfxWinInit(int& argc, char** argv) {
    if (QCoreApplication::instance() == nullptr) {
        // Qt ends a program whose window system it cannot reach with an abort (status 134 and
        // advice to reinstall); the program says what is wrong and ends with its own status.
        ProgramName() = argc > 0 && argv[0] != nullptr
                            ? QFileInfo(QString::fromLocal8Bit(argv[0])).fileName().toStdString()
                            : std::string();
        PreviousHandler() = qInstallMessageHandler(EndWithoutDisplay);
        TheQtApplication() = std::make_unique<QApplication>(argc, argv);
        // Only construction is guarded: from here on a fatal message is no longer reported as a
        // missing display.
        qInstallMessageHandler(PreviousHandler());
        // QApplication takes ownership of the style. A Qt application that existed before keeps
        // its own style.
        QApplication::setStyle(new CachedPanelStyle);
    }
    // The dialogs decide when the program ends, never the last window closing.
    QApplication::setQuitOnLastWindowClosed(false);
}

void AfxWinTerm() {
    TheQtApplication().reset();
}

int AfxWinMain(int argc, char** argv) {
    // A Qt application made by someone else (a test) is theirs to end.
    const bool ownsQt = QCoreApplication::instance() == nullptr;
    AfxWinInit(argc, argv);
    int result = 0;
    if (CWinApp* app = AfxGetApp()) {
        // CWinApp::Run ends with ExitInstance itself, so the direct call is only for a failed
        // InitInstance.
        result = app->InitInstance() ? app->Run() : app->ExitInstance();
    }
    if (ownsQt) {
        AfxWinTerm();
    }
    return result;
}

int AfxMessageBox(const std::string& text, std::uint32_t nType, unsigned /*nIDHelp*/) {
    return OpenModalHost().MessageBox(AfxGetMainWnd(), text, AfxGetAppName(), nType);
}

int AfxMessageBox(unsigned nIDPrompt, std::uint32_t nType, unsigned nIDHelp) {
    std::string text;
    LoadString(nIDPrompt, text);
    return AfxMessageBox(text, nType, nIDHelp);
}

void AfxEnableControlContainer() {}

bool InitCommonControlsEx(const CommonControlsInit& init) {
    // Requests add up over calls: 0x1 and then 0x4 leave 0x5. dwSize is not looked at.
    InitializedCommonControls() |= init.dwICC;
    return true;
}

std::uint32_t GetInitializedCommonControls() {
    return InitializedCommonControls();
}
