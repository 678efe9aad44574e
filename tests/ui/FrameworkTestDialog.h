/*
 * Environment starts Qt once per test program, writes solid-colour pictures to a temporary folder
 * and registers them with the dialog templates under the ids below. After that, FrameworkDialog
 * creates a CTestDlg from such a template for a test and waits until its window is active.
 * CTestDlg ties controls to its fields through the data exchange and appends what its handlers
 * receive to public vectors and counters, which tests read directly. Because those handlers run
 * from the Qt event loop, a test that acts on a control uses Pump or WaitFor before it checks the
 * records.
 */
#pragma once
// Shared by the framework tests: the Qt application, test pictures, a small dialog template
// that holds one control of every kind, and a dialog that records what reaches its handlers.

#include "platform/ui/Framework.h"
#include "platform/ui/ScriptedModalHost.h"
#include "tests/support/Wait.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace frameworktest {

// Resource ids of the test pictures.
inline constexpr unsigned IDB_GREEN = 5001; // 24x24 bitmap
inline constexpr unsigned IDB_RED = 5002;   // 24x24 bitmap
inline constexpr unsigned IDI_BLUE = 5003;  // 32x32 icon
inline constexpr unsigned IDI_YELLOW = 5004;
inline constexpr unsigned IDI_APP = 5005; // 48x48 and 64x64
inline constexpr int BITMAP_SIZE = 24;
inline constexpr int ICON_SIZE = 32;
inline const QColor GREEN(0, 200, 0);
inline const QColor RED(220, 0, 0);
inline const QColor BLUE(0, 0, 255);
inline const QColor YELLOW(255, 255, 0);
inline const QColor MAGENTA(255, 0, 255);

// Template ids and control ids of the test dialogs.
inline constexpr unsigned IDD_TEST = 9000;
inline constexpr unsigned IDD_CHILD = 9001;
inline constexpr unsigned IDD_NO_SYSMENU = 9002;
inline constexpr unsigned IDD_BIG_FONT = 9003;
// The ids from here to IDC_UNDER (100 to 201) are the range whose clicks CTestDlg records. A new
// control numbered above 201, as IDC_DESTROY is, stays out of that record.
inline constexpr int IDC_NUMBER = 100;
inline constexpr int IDC_RANGED = 101;
inline constexpr int IDC_LATER = 102;
inline constexpr int IDC_A = 110;
inline constexpr int IDC_B = 111;
inline constexpr int IDC_C = 112;
inline constexpr int IDC_X = 120;
inline constexpr int IDC_Y = 121;
inline constexpr int IDC_ICON_BUTTON = 130;
inline constexpr int IDC_CONNECT = 131;
inline constexpr int IDC_PUSH = 140;
inline constexpr int IDC_BITMAP = 150;
inline constexpr int IDC_ICON_STATIC = 151;
inline constexpr int IDC_ADDRESS = 160;
inline constexpr int IDC_BAR = 170;
inline constexpr int IDC_SCROLL = 180;
inline constexpr int IDC_TEXT = 190;
inline constexpr int IDC_TOP = 200; // overlaps IDC_UNDER
inline constexpr int IDC_UNDER = 201;
inline constexpr int IDC_DESTROY = 210; // its handler destroys the window
inline constexpr std::uint32_t RANGED_MAX = 1023;
inline constexpr std::uint32_t IDM_TEST_ABOUT = 0x0010;
// CTestDlg starts this timer in OnCreate; ticks of other timers are counted in ticksById but not
// in nTicks.
inline constexpr std::uintptr_t TICK_TIMER = 7;
inline constexpr std::uint32_t TICK_MS = 5;
inline constexpr int SCROLL_MAX = 1023;
inline constexpr int PAGE = 10;

// Each entry gives kind, id, text, x, y, width, height and style, then a picture id where there is
// one. WS_GROUP starts a new group, so A, B and C form one radio group, the "after" label ends it,
// and X starts the next; dropping one of these flags would merge groups. IDC_TOP spans x 200 to
// 230 and IDC_UNDER 210 to 240 on the same row, so they share 20 units.
inline std::vector<ControlTemplate> TestControls() {
    const std::uint32_t edit = WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL;
    return {
        {ControlKind::Static, IDC_STATIC, "&Number", 5, 7, 30, 8, WS_GROUP},
        {ControlKind::Edit, IDC_NUMBER, "", 40, 5, 40, 13, edit},
        {ControlKind::Edit, IDC_RANGED, "", 85, 5, 40, 13, edit},
        {ControlKind::CheckBox, IDC_LATER, "Later", 130, 5, 40, 10, WS_TABSTOP},
        {ControlKind::RadioButton, IDC_A, "A", 10, 30, 30, 10, WS_GROUP},
        {ControlKind::RadioButton, IDC_B, "B", 10, 42, 30, 10, 0},
        {ControlKind::RadioButton, IDC_C, "C", 10, 54, 30, 10, 0},
        {ControlKind::Static, IDC_STATIC, "after", 45, 30, 20, 8, WS_GROUP},
        {ControlKind::RadioButton, IDC_X, "X", 70, 30, 30, 10, WS_GROUP},
        {ControlKind::RadioButton, IDC_Y, "Y", 70, 42, 30, 10, 0},
        // Created after the radios it frames: still drawn below them.
        {ControlKind::GroupBox, IDC_STATIC, "Box", 5, 20, 100, 50, 0},
        {ControlKind::CheckBox, IDC_ICON_BUTTON, "O", 110, 30, 21, 19,
         WS_TABSTOP | BS_PUSHLIKE | BS_ICON},
        {ControlKind::CheckBox, IDC_CONNECT, "Connect", 135, 30, 36, 12, WS_TABSTOP | BS_PUSHLIKE},
        {ControlKind::PushButton, IDC_PUSH, "Do", 175, 30, 36, 12, WS_TABSTOP},
        {ControlKind::BitmapStatic, IDC_BITMAP, "", 110, 55, 15, 13, 0, IDB_GREEN},
        {ControlKind::IconStatic, IDC_ICON_STATIC, "", 130, 55, 20, 20, 0, IDI_BLUE},
        {ControlKind::IpAddress, IDC_ADDRESS, "", 5, 75, 80, 13, WS_TABSTOP},
        {ControlKind::Progress, IDC_BAR, "", 160, 55, 24, 58,
         WS_BORDER | PBS_VERTICAL | PBS_SMOOTH},
        {ControlKind::ScrollBar, IDC_SCROLL, "", 5, 95, 150, 9, 0},
        {ControlKind::Edit, IDC_TEXT, "", 5, 108, 100, 12, edit | ES_READONLY},
        {ControlKind::Static, IDC_TOP, "top", 200, 80, 30, 8, WS_GROUP},
        {ControlKind::Static, IDC_UNDER, "under", 210, 80, 30, 8, WS_GROUP},
        {ControlKind::PushButton, IDC_DESTROY, "Destroy", 200, 100, 36, 12, WS_TABSTOP},
    };
}

// A dialog that records every notification, scroll code, tick and command that reaches it.
class CTestDlg : public CDialogEx {
public:
    // The template id also changes behaviour: with IDD_CHILD the data exchange stops early and OK
    // and Cancel get no recording handlers.
    explicit CTestDlg(unsigned nIDTemplate = IDD_TEST, CWnd* pParent = nullptr)
        : CDialogEx(nIDTemplate, pParent) {}

    // The defaulted comparison lets a test compare the whole recorded list with an expected one.
    struct Event {
        int nID;
        std::uint32_t nCode;
        bool operator==(const Event&) const = default;
    };

    // These values are what the first data exchange puts into the controls, so a freshly created
    // dialog shows them. Radio values are zero-based positions in their group: m_nRadio 0 selects
    // A and m_nXY 1 selects Y.
    std::uint32_t m_nNumber = 5000;
    std::uint32_t m_nRanged = 0;
    int m_bLater = 0;
    int m_nRadio = 0;
    int m_nXY = 1;
    int m_bIcon = 0;
    int m_bConnect = 0;
    std::string m_strText = "hello";
    // These four have no window until DDX_Control attaches them in DoDataExchange, and with the
    // child template they never get one.
    CStatic m_stBitmap;
    CIPAddressCtrl m_ipAddress;
    CProgressCtrl m_progBar;
    CScrollBar m_scrollBar;

    std::vector<Event> events;
    // Check state of the icon button as read inside its click handler, one entry per click, which
    // shows whether the state had already changed when the notification arrived.
    std::vector<int> iconCheckSeenByHandler;
    std::vector<std::uint32_t> scrollCodes;
    // Filled together with scrollCodes, so the same index in both describes one scroll message.
    std::vector<std::uint32_t> scrollPositions;
    std::vector<std::uint32_t> sysCommands;
    std::vector<std::string> lifecycle;
    // Set to false, OnHScroll still records the message but leaves the bar where it is.
    bool bScrollHandlerMoves = true;
    // Overwritten in OnCreate, so the initial true says nothing until the window has been created.
    bool bControlsExistedAtCreate = true;
    int nTicks = 0;
    std::map<std::uintptr_t, int> ticksById;
    int nCloses = 0;
    int nIconicPaints = 0;
    // Drawn by OnPaint while the window is minimized and returned by OnQueryDragIcon; it stays
    // null unless a test assigns it.
    IconHandle hIcon = nullptr;

    // Tests reach the protected overrides through these.
    void CallOnSysCommand(std::uint32_t nID) { OnSysCommand(nID, 0); }

protected:
    // The same calls serve both directions: pDX decides whether fields go to controls or controls
    // to fields.
    void DoDataExchange(CDataExchange* pDX) override {
        CDialogEx::DoDataExchange(pDX);
        if (GetDlgItem(IDC_NUMBER) == nullptr) {
            return; // the child template has none of these
        }
        DDX_Text(pDX, IDC_NUMBER, m_nNumber);
        DDX_Text(pDX, IDC_RANGED, m_nRanged);
        // The range check must directly follow the exchange of the same control, since a failure
        // is reported against the control exchanged last. 1023 passes and 1024 fails.
        DDV_MinMaxUInt(pDX, m_nRanged, 0, RANGED_MAX);
        DDX_Check(pDX, IDC_LATER, m_bLater);
        // Just the first radio of a group is named; the rest are found through the group that its
        // WS_GROUP style starts.
        DDX_Radio(pDX, IDC_A, m_nRadio);
        DDX_Radio(pDX, IDC_X, m_nXY);
        DDX_Check(pDX, IDC_ICON_BUTTON, m_bIcon);
        DDX_Check(pDX, IDC_CONNECT, m_bConnect);
        DDX_Control(pDX, IDC_BITMAP, m_stBitmap);
        DDX_Control(pDX, IDC_ADDRESS, m_ipAddress);
        DDX_Control(pDX, IDC_BAR, m_progBar);
        DDX_Control(pDX, IDC_SCROLL, m_scrollBar);
        DDX_Text(pDX, IDC_TEXT, m_strText);
    }

    void DeclareMessageMap(CMessageMap& map) override {
        // One handler covers ids 100 to 201, so clicks on check boxes, radios and push buttons
        // land in a single list in the order they arrive.
        map.OnRange(BN_CLICKED, IDC_NUMBER, IDC_UNDER, [this](int nID) {
            events.push_back({nID, BN_CLICKED});
            if (nID == IDC_ICON_BUTTON) {
                iconCheckSeenByHandler.push_back(IsDlgButtonChecked(IDC_ICON_BUTTON));
            }
        });
        map.On(EN_CHANGE, IDC_NUMBER, [this] { events.push_back({IDC_NUMBER, EN_CHANGE}); });
        // The window goes away while its own click is still being handled. This click leaves no
        // entry in events, as 210 is outside the range above.
        map.On(BN_CLICKED, IDC_DESTROY, [this] { DestroyWindow(); });
        if (GetTemplateID() == IDD_CHILD) {
            return; // the framework's own OK and Cancel
        }
        // OK is recorded and nothing more, whereas Cancel is recorded first and then passed on to
        // the base class.
        map.On(BN_CLICKED, IDOK, [this] { events.push_back({IDOK, BN_CLICKED}); });
        map.On(BN_CLICKED, IDCANCEL, [this] {
            events.push_back({IDCANCEL, BN_CLICKED});
            CDialogEx::OnCancel();
        });
    }

    int OnCreate() override {
        lifecycle.push_back("create");
        // Looked up before the base OnCreate runs, so the flag tells whether the controls were
        // already there when this handler was entered.
        bControlsExistedAtCreate = GetDlgItem(IDC_NUMBER) != nullptr;
        SetTimer(TICK_TIMER, TICK_MS);
        return CDialogEx::OnCreate();
    }

    bool OnInitDialog() override {
        // The base call has to come first: it runs the data exchange that attaches m_scrollBar,
        // and the handle test below would otherwise find no window and skip the range.
        CDialogEx::OnInitDialog();
        lifecycle.push_back("init");
        if (m_scrollBar.GetSafeHwnd() != nullptr) {
            m_scrollBar.SetScrollRange(0, SCROLL_MAX, false);
        }
        // True leaves the initial focus to the dialog; false would mean that this handler had set
        // it.
        return true;
    }

    void OnTimer(std::uintptr_t nIDEvent) override {
        if (nIDEvent == TICK_TIMER) {
            ++nTicks;
        }
        ++ticksById[nIDEvent];
        CDialogEx::OnTimer(nIDEvent);
    }

    void OnClose() override {
        ++nCloses;
        CDialogEx::OnClose();
    }

    // Records the command before the base class acts on it, so the entry exists even if that
    // action closes the window. CallOnSysCommand arrives here too, with lParam 0.
    void OnSysCommand(std::uint32_t nID, std::intptr_t lParam) override {
        sysCommands.push_back(nID);
        CDialogEx::OnSysCommand(nID, lParam);
    }

    // The normal case is handed to the base before any CPaintDC exists, because a paint cycle may
    // be opened once per paint message. When minimized, this method opens the cycle itself, has
    // the background erased and draws the icon.
    void OnPaint() override {
        if (!IsIconic()) {
            CDialogEx::OnPaint();
            return;
        }
        ++nIconicPaints;
        CPaintDC dc(this);
        SendMessage(WM_ICONERASEBKGND, dc.GetSafeHdc(), 0);
        CRect rect;
        GetClientRect(&rect);
        // Centres the icon, with the + 1 rounding an odd remainder up: a client width of 37 and an
        // icon width of 32 give (37 - 32 + 1) / 2 = 3.
        dc.DrawIcon((rect.Width() - GetSystemMetrics(SM_CXICON) + 1) / 2,
                    (rect.Height() - GetSystemMetrics(SM_CYICON) + 1) / 2, hIcon);
    }

    IconHandle OnQueryDragIcon() override { return hIcon; }

    // Plays the part of an application's scroll handler: it works out the new position from the
    // code and writes it back to the bar. Without a bar, the message is recorded and nothing
    // moves.
    void OnHScroll(std::uint32_t nSBCode, std::uint32_t nPos, CScrollBar* pScrollBar) override {
        scrollCodes.push_back(nSBCode);
        scrollPositions.push_back(nPos);
        if (!bScrollHandlerMoves || pScrollBar == nullptr) {
            return;
        }
        int low = 0;
        int high = 0;
        pScrollBar->GetScrollRange(&low, &high);
        int pos = pScrollBar->GetScrollPos();
        switch (nSBCode) {
        case SB_LINELEFT:
            pos = std::max(low, pos - 1);
            break;
        case SB_LINERIGHT:
            pos = std::min(high, pos + 1);
            break;
        case SB_PAGELEFT:
            // Steps are clamped to the range: with 0 to 1023, a page left from 5 gives max(0, -5)
            // = 0, and a page right from 1020 gives min(1023, 1030) = 1023.
            pos = std::max(low, pos - PAGE);
            break;
        case SB_PAGERIGHT:
            pos = std::min(high, pos + PAGE);
            break;
        case SB_THUMBPOSITION:
        case SB_THUMBTRACK:
            // nPos is used for the position just for the thumb codes; the other codes start from
            // the bar's current position.
            pos = static_cast<int>(nPos);
            break;
        case SB_LEFT:
            pos = low;
            break;
        case SB_RIGHT:
            pos = high;
            break;
        default:
            // Other codes, such as the end of a scroll, write the current position back unchanged.
            break;
        }
        pScrollBar->SetScrollPos(pos, true);
    }
};

// Returns the path of the written file, which exists only as long as dir does.
inline QString MakeImage(const QTemporaryDir& dir, const QString& name, int size, QColor colour) {
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(colour);
    const QString path = dir.filePath(name);
    image.save(path, "PNG");
    return path;
}

// The Qt application and the test resources for the whole test program.
class Environment : public ::testing::Environment {
public:
    void SetUp() override {
        // Static because QApplication keeps references to argc and argv, which must stay valid as
        // long as the application lives.
        static int argc = 1;
        static char name[] = "framework_test";
        static char* argv[] = {name, nullptr};
        AfxWinInit(argc, argv);
        m_pDir = std::make_unique<QTemporaryDir>();
        Resources::RegisterBitmap(IDB_GREEN,
                                  MakeImage(*m_pDir, "g.png", BITMAP_SIZE, GREEN).toStdString());
        Resources::RegisterBitmap(IDB_RED,
                                  MakeImage(*m_pDir, "r.png", BITMAP_SIZE, RED).toStdString());
        Resources::RegisterIcon(IDI_BLUE,
                                {MakeImage(*m_pDir, "b.png", ICON_SIZE, BLUE).toStdString()});
        Resources::RegisterIcon(IDI_YELLOW,
                                {MakeImage(*m_pDir, "y.png", ICON_SIZE, YELLOW).toStdString()});
        // One icon id with two sizes, so a test can tell which picture is picked for a given size.
        Resources::RegisterIcon(IDI_APP,
                                {MakeImage(*m_pDir, "a48.png", 48, MAGENTA).toStdString(),
                                 MakeImage(*m_pDir, "a64.png", 64, MAGENTA).toStdString()});
        const std::uint32_t frame = WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
        Resources::RegisterDialog(
            {IDD_TEST, "Test", 260, 130, "MS Shell Dlg", 8, frame, TestControls()});
        // Same controls and same template numbers as IDD_TEST, with the font size doubled from 8
        // to 16; the font is the one thing that can make the layout differ.
        Resources::RegisterDialog(
            {IDD_BIG_FONT, "Big", 260, 130, "MS Shell Dlg", 16, frame, TestControls()});
        Resources::RegisterDialog(
            {IDD_NO_SYSMENU, "Plain", 260, 130, "MS Shell Dlg", 8, WS_CAPTION, TestControls()});
        // Holds no IDC_NUMBER, which is how DoDataExchange recognises it. SS_NOPREFIX makes the
        // label show its ampersand instead of turning it into a mnemonic.
        Resources::RegisterDialog(
            {IDD_CHILD,
             "Child",
             120,
             40,
             "MS Shell Dlg",
             8,
             WS_CAPTION | WS_SYSMENU | DS_MODALFRAME,
             {{ControlKind::IconStatic, IDC_STATIC, "", 5, 5, 20, 20, 0, IDI_APP},
              {ControlKind::Static, IDC_STATIC, "Tarvex & Co", 30, 5, 80, 8, SS_NOPREFIX},
              {ControlKind::PushButton, IDOK, "OK", 65, 20, 50, 14,
               WS_TABSTOP | BS_DEFPUSHBUTTON}}});
    }

    void TearDown() override {
        // Deletes the picture files now rather than when GoogleTest destroys this object.
        m_pDir.reset();
        AfxWinTerm();
    }

private:
    std::unique_ptr<QTemporaryDir> m_pDir;
};

// An inline variable is one object across all sources that include this header, so the environment
// is registered once; a static one would be registered per source and run SetUp repeatedly.
// GoogleTest owns the object and deletes it.
inline ::testing::Environment* const ENVIRONMENT =
    ::testing::AddGlobalTestEnvironment(new Environment);

// Handles the events that are due, a few rounds (posted events may post more).
inline void Pump() {
    // Neither call waits, so an event due later, such as the next timer tick, is left for a later
    // call.
    for (int round = 0; round < 3; ++round) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

// Handles events until the condition holds (or the deadline passes).
template <class Condition> bool WaitFor(Condition&& condition) {
    // The condition is tested after the events of a round are handled, so it sees their effects.
    // The result must be checked, as false means that the wait ended without the condition.
    return testsupport::WaitUntil([&] {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        return condition();
    });
}

// Null when the dialog has no control with this id, so a caller that passes an id from another
// template must test the result.
inline QWidget* Widget(CDialogEx& dlg, int nID) {
    CWnd* control = dlg.GetDlgItem(nID);
    return control != nullptr ? control->GetSafeHwnd() : nullptr;
}

// The control id of the widget that has the focus in the dialog (an IP field counts as its
// control), or 0.
inline int FocusedId(CDialogEx& dlg) {
    // This is the window's own focus child, which Qt remembers even while the window is not
    // active.
    QWidget* focused = dlg.GetSafeHwnd()->focusWidget();
    for (int nID : dlg.GetControlIds()) {
        QWidget* widget = Widget(dlg, nID);
        // The ancestor test covers composite controls, where the focus sits on an inner widget and
        // not on the control's own.
        if (widget != nullptr && focused != nullptr &&
            (widget == focused || widget->isAncestorOf(focused))) {
            return nID;
        }
    }
    return 0;
}

// A created, shown and active test dialog, with a scripted modal seam.
class FrameworkDialog : public ::testing::Test {
protected:
    // A failed ASSERT leaves just this function, so a derived SetUp that calls it must test
    // HasFatalFailure before it touches the dialog's window.
    void SetUp() override {
        ASSERT_TRUE(dlg.Create());
        dlg.GetSafeHwnd()->activateWindow();
        ASSERT_TRUE(WaitFor([&] { return dlg.GetSafeHwnd()->isActiveWindow(); }));
    }

    QWidget* W(int nID) { return Widget(dlg, nID); }

    // The order matters: scopedHost refers to host and needs it built first, and destruction runs
    // in reverse, so dlg is gone before either of them.
    ScriptedModalHost host;
    ScopedModalHost scopedHost{host};
    CTestDlg dlg;
};

} // namespace frameworktest
