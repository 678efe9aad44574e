// What the user does reaches the handlers, and only that: clicks, radio groups, scroll bars,
// keys, the close box, the system menu, Help.

#include "tests/support/ScrollBarHand.h"
#include "tests/ui/FrameworkTestDialog.h"

#include <QAbstractButton>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QStyleOptionSlider>
#include <QWheelEvent>

#include <functional>

namespace frameworktest {
namespace {

using Events = std::vector<CTestDlg::Event>;

// Sends mouse, key, wheel, close and context-menu events to a live dialog and compares what its
// handlers recorded. Notifications land in events, scroll bar codes and positions in scrollCodes
// and scrollPositions, system menu commands in sysCommands, and close requests in nCloses. These
// records grow during a test, so a test either compares the whole list or clears it before the
// next action. Changes made from code are run too, and must leave the records empty. Several tests
// use their own dialog, because they need another template or another close handler.
bool Checked(QWidget* widget) {
    // The cast result is used directly, so the widget must be some kind of button.
    return dynamic_cast<QAbstractButton*>(widget)->isChecked();
}

TEST_F(FrameworkDialog, ControlsSetFromCodeNeverRunAHandler) {
    // One change made from code, paired with a check that it took effect. Without that check, a
    // call that did nothing would pass as one that notified nobody.
    struct Step {
        const char* name;
        std::function<void()> act;
        std::function<bool()> took; // the change really happened
    };
    // The steps share one dialog and build on each other: UpdateData checks the box that SetCheck
    // then clears, and checks radio C, from which CheckRadioButton moves to B.
    const std::vector<Step> steps = {
        {"UpdateData(false)",
         [&] {
             dlg.m_bLater = 1;
             // A radio member is a zero-based index in its group: 2 is C here, and 0 in the next
             // line is X.
             dlg.m_nRadio = 2;
             dlg.m_nXY = 0;
             dlg.m_bIcon = 1;
             dlg.m_bConnect = 1;
             dlg.m_nNumber = 7;
             dlg.UpdateData(false);
         },
         [&] {
             return Checked(W(IDC_LATER)) && Checked(W(IDC_C)) && Checked(W(IDC_X)) &&
                    Checked(W(IDC_ICON_BUTTON)) && Checked(W(IDC_CONNECT));
         }},
        {"SetCheck", [&] { dlg.GetDlgItemAs<CButton>(IDC_LATER)->SetCheck(BST_UNCHECKED); },
         [&] { return !Checked(W(IDC_LATER)); }},
        {"CheckRadioButton", [&] { dlg.CheckRadioButton(IDC_A, IDC_C, IDC_B); },
         [&] { return Checked(W(IDC_B)) && !Checked(W(IDC_C)); }},
        {"SetDlgItemText", [&] { dlg.SetDlgItemText(IDC_NUMBER, "9"); },
         [&] { return dlg.GetDlgItemText(IDC_NUMBER) == "9"; }},
        {"SetScrollPos", [&] { dlg.m_scrollBar.SetScrollPos(100); },
         [&] { return dlg.m_scrollBar.GetScrollPos() == 100; }},
        {"SetPos", [&] { dlg.m_progBar.SetPos(5); }, [&] { return dlg.m_progBar.GetPos() == 5; }},
        {"SetAddress", [&] { dlg.m_ipAddress.SetAddress(10, 0, 0, 5); },
         [&] { return dlg.m_ipAddress.GetWindowText() == "10.0.0.5"; }},
        {"SetIcon",
         [&] { dlg.GetDlgItemAs<CButton>(IDC_ICON_BUTTON)->SetIcon(LoadIcon(IDI_BLUE)); },
         [&] { return dlg.GetDlgItemAs<CButton>(IDC_ICON_BUTTON)->GetIcon() != nullptr; }},
    };
    for (const Step& step : steps) {
        step.act();
        // Lets queued events run first, so a notification that arrives late is caught as well.
        Pump();
        EXPECT_TRUE(step.took()) << step.name;
        EXPECT_TRUE(dlg.events.empty()) << step.name;
        EXPECT_TRUE(dlg.scrollCodes.empty()) << step.name;
    }
}

// The second comparison holds both entries, so it also shows that the space key added exactly one.
TEST_F(FrameworkDialog, AClickOrTheSpaceKeyNotifiesOnce) {
    QTest::mouseClick(W(IDC_LATER), Qt::LeftButton);
    EXPECT_EQ(dlg.events, (Events{{IDC_LATER, BN_CLICKED}}));
    QTest::keyClick(W(IDC_LATER), Qt::Key_Space);
    EXPECT_EQ(dlg.events, (Events{{IDC_LATER, BN_CLICKED}, {IDC_LATER, BN_CLICKED}}));
}

TEST_F(FrameworkDialog, TypingInAnEditNotifiesAChange) {
    QTest::keyClick(W(IDC_NUMBER), Qt::Key_1);
    EXPECT_EQ(dlg.events, (Events{{IDC_NUMBER, EN_CHANGE}}));
}

// The handler notes the check state it sees. Toggling after the handler would turn the list round,
// to unchecked and then checked.
TEST_F(FrameworkDialog, APushLikeCheckBoxTogglesBeforeItsHandlerRuns) {
    QTest::mouseClick(W(IDC_ICON_BUTTON), Qt::LeftButton);
    QTest::mouseClick(W(IDC_ICON_BUTTON), Qt::LeftButton);
    EXPECT_EQ(dlg.iconCheckSeenByHandler, (std::vector<int>{BST_CHECKED, BST_UNCHECKED}));
}

// The two groups are A, B, C and X, Y. A click in one leaves the other alone, and the members read
// back as indexes: B is 1 and Y is 1.
TEST_F(FrameworkDialog, RadioGroupsRunFromOneGroupStyleToTheNext) {
    ASSERT_TRUE(Checked(W(IDC_A)));
    ASSERT_TRUE(Checked(W(IDC_Y)));

    QTest::mouseClick(W(IDC_B), Qt::LeftButton);
    EXPECT_FALSE(Checked(W(IDC_A)));
    EXPECT_TRUE(Checked(W(IDC_B)));
    EXPECT_TRUE(Checked(W(IDC_Y))) << "the other group is left alone";

    // The checked radio stays checked and still notifies.
    QTest::mouseClick(W(IDC_B), Qt::LeftButton);
    // The second click changes no state, yet the handler must be told, so two events are expected.
    EXPECT_TRUE(Checked(W(IDC_B)));
    EXPECT_EQ(dlg.events, (Events{{IDC_B, BN_CLICKED}, {IDC_B, BN_CLICKED}}));

    ASSERT_TRUE(dlg.UpdateData(true));
    EXPECT_EQ(dlg.m_nRadio, 1);
    EXPECT_EQ(dlg.m_nXY, 1);

    // -1 stands for no radio checked and clears the group, leaving the other group as it was.
    dlg.m_nRadio = -1;
    dlg.UpdateData(false);
    for (int radio : {IDC_A, IDC_B, IDC_C}) {
        EXPECT_FALSE(Checked(W(radio))) << radio;
    }
    EXPECT_TRUE(Checked(W(IDC_Y)));
    // Set to a different value first, so that the -1 below must have been read from the controls.
    dlg.m_nRadio = 2;
    ASSERT_TRUE(dlg.UpdateData(true));
    EXPECT_EQ(dlg.m_nRadio, -1);
}

// The arrows wrap round inside the group: Down from C goes to A, and Up from A goes to C. Focus
// and check move together, and each move notifies once, for the radio it arrives at.
TEST_F(FrameworkDialog, ArrowKeysMoveTheCheckWithinTheGroupAndNotify) {
    QTest::mouseClick(W(IDC_A), Qt::LeftButton);
    ASSERT_EQ(FocusedId(dlg), IDC_A);
    const std::vector<std::pair<Qt::Key, int>> steps = {
        {Qt::Key_Down, IDC_B}, {Qt::Key_Right, IDC_C}, {Qt::Key_Down, IDC_A}, {Qt::Key_Up, IDC_C}};
    // The click that gives A the focus is recorded too, so it opens the list.
    Events expected{{IDC_A, BN_CLICKED}};
    for (const auto& [key, target] : steps) {
        // Each key goes to the radio that has the focus now, since the previous key moved it.
        QTest::keyClick(dlg.GetSafeHwnd()->focusWidget(), key);
        EXPECT_EQ(FocusedId(dlg), target);
        for (int radio : {IDC_A, IDC_B, IDC_C}) {
            EXPECT_EQ(Checked(W(radio)), radio == target) << radio;
        }
        expected.push_back({target, BN_CLICKED});
    }
    EXPECT_EQ(dlg.events, expected);
    EXPECT_TRUE(Checked(W(IDC_Y)));
}

using testsupport::SendMouse;
using testsupport::ThumbRect;

// Where the bar stands before each action, away from 0 so that a jump back to the start would
// show.
constexpr int START = 500;
// Length of the drag in pixels, not in scroll positions.
constexpr int DRAG = 40;

struct ScrollCase {
    const char* name;
    // Whether the dialog's scroll handler moves the bar itself. When it does not, the bar has to
    // go back to where it was.
    bool bHandlerMoves;
    friend void PrintTo(const ScrollCase& c, std::ostream* os) { *os << c.name; }
};

// Runs each scroll test twice, with a handler that moves the bar and with one that does not. The
// codes must be the same in both runs; the final position differs.
class ScrollBarActions : public FrameworkDialog, public ::testing::WithParamInterface<ScrollCase> {
protected:
    void SetUp() override {
        // Comes first, because the lines below use the dialog's controls.
        FrameworkDialog::SetUp();
        dlg.m_scrollBar.SetScrollPos(START);
        dlg.bScrollHandlerMoves = GetParam().bHandlerMoves;
        bar = dynamic_cast<QScrollBar*>(W(IDC_SCROLL));
        // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests can use bar
        // without checking it.
        ASSERT_NE(bar, nullptr);
    }
    // Where the bar should be after a move the handler makes (or does not make).
    int After(int moved) const { return GetParam().bHandlerMoves ? moved : START; }
    QScrollBar* bar = nullptr;
};

TEST_P(ScrollBarActions, ArrowAndPageClicksGiveTheirCodesThenEndScroll) {
    const int middle = bar->height() / 2;
    // Two pixels from the right edge, which hits the right arrow.
    QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(bar->width() - 2, middle));
    EXPECT_EQ(dlg.scrollCodes, (std::vector<std::uint32_t>{SB_LINERIGHT, SB_ENDSCROLL}));
    EXPECT_EQ(dlg.m_scrollBar.GetScrollPos(), After(START + 1));
    // The thumb on screen and the position the dialog reads must agree, also when the handler left
    // the bar alone.
    EXPECT_EQ(bar->sliderPosition(), dlg.m_scrollBar.GetScrollPos());

    // Drops the arrow's codes so that the next comparison sees the page click alone.
    dlg.scrollCodes.clear();
    const int position = dlg.m_scrollBar.GetScrollPos();
    // Measured after the arrow click, which may have moved the thumb.
    const QRect thumb = ThumbRect(bar);
    // Halfway between the thumb and the bar's right end, so the click lands beyond the thumb and
    // asks for a page.
    QTest::mouseClick(bar, Qt::LeftButton, {},
                      QPoint(thumb.right() + (bar->width() - thumb.right()) / 2, middle));
    EXPECT_EQ(dlg.scrollCodes, (std::vector<std::uint32_t>{SB_PAGERIGHT, SB_ENDSCROLL}));
    // With a moving handler the position is START + 1 from the arrow plus PAGE; otherwise it is
    // still START.
    EXPECT_EQ(dlg.m_scrollBar.GetScrollPos(), GetParam().bHandlerMoves ? position + PAGE : START);
}

// The drag is built from single events, so the bar can be examined while the button is still down.
// Until the release nothing but SB_THUMBTRACK may arrive.
TEST_P(ScrollBarActions, DraggingTracksThenGivesThePositionThenEndScroll) {
    const QPoint grip = ThumbRect(bar).center();
    SendMouse(bar, QEvent::MouseButtonPress, grip, Qt::LeftButton);
    SendMouse(bar, QEvent::MouseMove, grip + QPoint(DRAG / 2, 0), Qt::LeftButton);
    SendMouse(bar, QEvent::MouseMove, grip + QPoint(DRAG, 0), Qt::LeftButton);
    ASSERT_FALSE(dlg.scrollCodes.empty());
    for (std::uint32_t code : dlg.scrollCodes) {
        EXPECT_EQ(code, SB_THUMBTRACK);
    }
    // The last position reported while dragging, which the release must repeat.
    const std::uint32_t tracked = dlg.scrollPositions.back();
    EXPECT_GT(tracked, static_cast<std::uint32_t>(START));
    // If the handler ignores the codes, the thumb is back at START even in the middle of the drag.
    EXPECT_EQ(bar->sliderPosition(), After(static_cast<int>(tracked)));

    // Released where the last move ended, so the position has no reason to change. No button is
    // held any more, hence NoButton.
    SendMouse(bar, QEvent::MouseButtonRelease, grip + QPoint(DRAG, 0), Qt::NoButton);
    const std::size_t n = dlg.scrollCodes.size();
    // At least one track code, then the position code and the end code; this also keeps n - 2 in
    // range.
    ASSERT_GE(n, 3U);
    EXPECT_EQ(dlg.scrollCodes[n - 2], SB_THUMBPOSITION);
    // Holds in both runs: the code carries the dragged position even when the bar itself returns
    // to START.
    EXPECT_EQ(dlg.scrollPositions[n - 2], tracked);
    EXPECT_EQ(dlg.scrollCodes[n - 1], SB_ENDSCROLL);
    EXPECT_EQ(dlg.m_scrollBar.GetScrollPos(), After(static_cast<int>(tracked)));
    EXPECT_EQ(bar->value(), dlg.m_scrollBar.GetScrollPos());
}

TEST_P(ScrollBarActions, TheWheelDoesNotScroll) {
    // An angle of -120 is one notch of a common mouse wheel.
    QWheelEvent wheel(QPointF(5, 5), QPointF(bar->mapToGlobal(QPoint(5, 5))), QPoint(),
                      QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(bar, &wheel);
    EXPECT_TRUE(dlg.scrollCodes.empty());
    EXPECT_EQ(dlg.m_scrollBar.GetScrollPos(), START);
}

INSTANTIATE_TEST_SUITE_P(Framework, ScrollBarActions,
                         ::testing::Values(ScrollCase{"HandlerMoves", true},
                                           ScrollCase{"HandlerStays", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// One key pressed with a given control focused, the command it must cause, and whether the dialog
// ends.
struct KeyCase {
    const char* name;
    int nFocusID;
    Qt::Key key;
    int nExpectedCommand; // what reaches the message map
    bool bEnds;
    friend void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }
};

class Keys : public FrameworkDialog, public ::testing::WithParamInterface<KeyCase> {};

// Each key must give exactly one command. Escape sends IDCANCEL and ends the dialog; Enter sends
// the focused push button's own id, or IDOK from any other control in the table.
TEST_P(Keys, EnterEscapeAndTheFocusedControl) {
    const KeyCase& c = GetParam();
    dlg.GetDlgItem(c.nFocusID)->SetFocus();
    ASSERT_EQ(FocusedId(dlg), c.nFocusID);
    // Null for the edit and the address control, which have no check state to compare.
    auto* focused = dynamic_cast<QAbstractButton*>(W(c.nFocusID));
    const bool checkedBefore = focused != nullptr && focused->isChecked();

    QTest::keyClick(dlg.GetSafeHwnd()->focusWidget(), c.key);

    EXPECT_EQ(dlg.events, (Events{{c.nExpectedCommand, BN_CLICKED}}));
    EXPECT_EQ(dlg.IsDialogEnded(), c.bEnds);
    // A dialog that has ended is hidden as well.
    EXPECT_EQ(dlg.IsWindowVisible(), !c.bEnds);
    if (c.bEnds) {
        EXPECT_EQ(dlg.GetDialogResult(), IDCANCEL);
    }
    if (focused != nullptr) {
        EXPECT_EQ(focused->isChecked(), checkedBefore) << "Enter never toggles a check box";
    }
}

// IDOK reaches the message map but leaves this dialog open, so a false in the last column does not
// mean that the key was ignored.
INSTANTIATE_TEST_SUITE_P(
    Framework, Keys,
    ::testing::Values(KeyCase{"EnterInAnEdit", IDC_NUMBER, Qt::Key_Return, IDOK, false},
                      KeyCase{"KeypadEnterInAnEdit", IDC_NUMBER, Qt::Key_Enter, IDOK, false},
                      KeyCase{"EnterInAnAddress", IDC_ADDRESS, Qt::Key_Return, IDOK, false},
                      KeyCase{"EnterOnACheckBox", IDC_LATER, Qt::Key_Return, IDOK, false},
                      KeyCase{"EnterOnAPushLikeCheckBox", IDC_CONNECT, Qt::Key_Return, IDOK, false},
                      KeyCase{"EnterOnAnIconCheckBox", IDC_ICON_BUTTON, Qt::Key_Return, IDOK,
                              false},
                      KeyCase{"EnterOnAPushButton", IDC_PUSH, Qt::Key_Return, IDC_PUSH, false},
                      KeyCase{"EscapeInAnEdit", IDC_NUMBER, Qt::Key_Escape, IDCANCEL, true},
                      KeyCase{"EscapeOnAPushButton", IDC_PUSH, Qt::Key_Escape, IDCANCEL, true}),
    [](const auto& info) { return std::string(info.param.name); });

// One close gives one WM_CLOSE, whose default sends IDCANCEL through the message map, and that
// ends the dialog with IDCANCEL as its result.
TEST_F(FrameworkDialog, TheCloseBoxSendsWmCloseWhoseDefaultIsCancel) {
    dlg.GetSafeHwnd()->close();
    EXPECT_EQ(dlg.nCloses, 1);
    EXPECT_EQ(dlg.events, (Events{{IDCANCEL, BN_CLICKED}}));
    EXPECT_TRUE(dlg.IsDialogEnded());
    EXPECT_EQ(dlg.GetDialogResult(), IDCANCEL);
}

// A dialog whose WM_CLOSE does nothing: then nothing closes it.
class CStubbornDlg : public CTestDlg {
protected:
    // Counts the request and does not call the base, so no IDCANCEL follows.
    void OnClose() override { ++nCloses; }
};

// Closing the window must go no further than the handler: it ran once, and the dialog is neither
// ended nor hidden. Enter does not end it either.
TEST(FrameworkInput, NothingButTheDialogItselfEndsIt) {
    ScriptedModalHost host;
    ScopedModalHost scoped(host);
    CStubbornDlg dlg;
    ASSERT_TRUE(dlg.Create());
    dlg.GetSafeHwnd()->close();
    QTest::keyClick(Widget(dlg, IDC_NUMBER), Qt::Key_Return);
    Pump();
    EXPECT_EQ(dlg.nCloses, 1);
    EXPECT_FALSE(dlg.IsDialogEnded());
    EXPECT_TRUE(dlg.IsWindowVisible());
}

// Opens the context menu on the dialog's background; the menu shown, or null.
QMenu* OpenBackgroundMenu(CDialogEx& dlg) {
    QWidget* window = dlg.GetSafeHwnd();
    // Three pixels in from the bottom right corner. The check below fails if a control ever covers
    // this point, since the menu belongs to the background.
    const QPoint at(window->width() - 3, window->height() - 3);
    EXPECT_EQ(window->childAt(at), nullptr) << "not the background";
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, window->mapToGlobal(at));
    QApplication::sendEvent(window, &event);
    Pump();
    // Null when no popup opened, which is the expected result for a dialog without a system menu.
    return dynamic_cast<QMenu*>(QApplication::activePopupWidget());
}

// Compares the full text, including the & that marks the shortcut letter; null if no item matches.
QAction* ActionNamed(QMenu* menu, const QString& text) {
    for (QAction* action : menu->actions()) {
        if (action->text() == text) {
            return action;
        }
    }
    return nullptr;
}

// Items added through GetSystemMenu must show up in the menu opened on the background, and
// choosing one must send its id as a system command without ending the dialog.
TEST_F(FrameworkDialog, SystemMenuItemsAppearOnTheBackgroundAndSendTheirCommand) {
    CMenu* menu = dlg.GetSystemMenu(false);
    ASSERT_NE(menu, nullptr);
    menu->AppendMenu(MF_SEPARATOR);
    menu->AppendMenu(MF_STRING, IDM_TEST_ABOUT, "&About Test...");

    QMenu* popup = OpenBackgroundMenu(dlg);
    ASSERT_NE(popup, nullptr);
    QAction* about = ActionNamed(popup, QStringLiteral("&About Test..."));
    ASSERT_NE(about, nullptr);
    about->trigger();
    popup->close();
    // Waits because the command may arrive after trigger has returned.
    EXPECT_TRUE(WaitFor([&] { return !dlg.sysCommands.empty(); }));
    EXPECT_EQ(dlg.sysCommands, (std::vector<std::uint32_t>{IDM_TEST_ABOUT}));
    EXPECT_FALSE(dlg.IsDialogEnded());
}

// Choosing Close sends SC_CLOSE, which leads to one WM_CLOSE and from there to IDCANCEL, the same
// end as the close box.
TEST_F(FrameworkDialog, TheSystemMenusCloseItemClosesLikeTheCloseBox) {
    QMenu* popup = OpenBackgroundMenu(dlg);
    ASSERT_NE(popup, nullptr);
    QAction* close = ActionNamed(popup, QStringLiteral("&Close"));
    ASSERT_NE(close, nullptr);
    close->trigger();
    popup->close();
    EXPECT_TRUE(WaitFor([&] { return dlg.IsDialogEnded(); }));
    EXPECT_EQ(dlg.sysCommands, (std::vector<std::uint32_t>{SC_CLOSE}));
    EXPECT_EQ(dlg.nCloses, 1);
    EXPECT_EQ(dlg.GetDialogResult(), IDCANCEL);
}

// Without the style there is no menu object to extend and nothing opens on the background.
TEST(FrameworkInput, ADialogWithoutSystemMenuStyleHasNone) {
    ScriptedModalHost host;
    ScopedModalHost scoped(host);
    CTestDlg dlg(IDD_NO_SYSMENU);
    ASSERT_TRUE(dlg.Create());
    EXPECT_EQ(dlg.GetSystemMenu(false), nullptr);
    EXPECT_EQ(OpenBackgroundMenu(dlg), nullptr);
}

// An application that handles ID_HELP or not, as the constructor argument says.
class CHelpApp : public CWinApp {
public:
    explicit CHelpApp(bool bRouteHelp) : m_bRouteHelp(bRouteHelp) {}

protected:
    void DeclareCommandMap(CMessageMap& map) override {
        // Without this entry the help command finds no handler, and the request count must stay at
        // 0.
        if (m_bRouteHelp) {
            map.On(BN_CLICKED, static_cast<int>(ID_HELP), [this] { OnHelp(); });
        }
    }

private:
    bool m_bRouteHelp;
};

TEST_F(FrameworkDialog, F1SendsTheHelpCommandToTheApplicationsCommandMap) {
    // Each pass has its own application, so the 0 expected in the second is not mixed with the 1
    // from the first.
    for (const bool route : {true, false}) {
        CHelpApp app(route);
        QTest::keyClick(W(IDC_NUMBER), Qt::Key_F1);
        EXPECT_EQ(app.GetHelpRequestCount(), route ? 1 : 0);
    }
}

// The template puts a disabled button between two edits and disables OK and Cancel. Tab must skip
// the button, and neither Enter nor Escape may send a command on behalf of a disabled one.
TEST(FrameworkInput, DisabledControlsTakeNoTabNoEnterNoEscape) {
    constexpr unsigned IDD_DISABLED = 9300;
    constexpr int IDC_FIRST = 500;
    constexpr int IDC_OFF = 501;
    constexpr int IDC_LAST = 502;
    const std::uint32_t edit = WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL;
    Resources::RegisterDialog(
        {IDD_DISABLED,
         "Disabled",
         150,
         60,
         "MS Shell Dlg",
         8,
         WS_CAPTION | WS_SYSMENU,
         {{ControlKind::Edit, IDC_FIRST, "", 5, 5, 40, 13, edit},
          {ControlKind::PushButton, IDC_OFF, "Off", 50, 5, 40, 13, WS_TABSTOP | WS_DISABLED},
          {ControlKind::Edit, IDC_LAST, "", 95, 5, 40, 13, edit},
          {ControlKind::PushButton, IDOK, "OK", 5, 40, 40, 14,
           WS_TABSTOP | WS_DISABLED | BS_DEFPUSHBUTTON},
          {ControlKind::PushButton, IDCANCEL, "Cancel", 50, 40, 40, 14,
           WS_TABSTOP | WS_DISABLED}}});
    ScriptedModalHost host;
    ScopedModalHost scoped(host);
    CTestDlg dlg(IDD_DISABLED);
    ASSERT_TRUE(dlg.Create());
    EXPECT_FALSE(dlg.GetDlgItem(IDC_OFF)->IsWindowEnabled());
    ASSERT_EQ(FocusedId(dlg), IDC_FIRST);
    QTest::keyClick(dlg.GetSafeHwnd()->focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(FocusedId(dlg), IDC_LAST);
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Escape}) {
        QTest::keyClick(dlg.GetSafeHwnd()->focusWidget(), key);
    }
    // The close request still reaches the WM_CLOSE handler, so nCloses is 1, but with Cancel
    // disabled it sends no command and the dialog stays.
    dlg.GetSafeHwnd()->close();
    EXPECT_TRUE(dlg.events.empty());
    EXPECT_EQ(dlg.nCloses, 1);
    EXPECT_FALSE(dlg.IsDialogEnded());
}

// The click handler destroys the window while the click is still being delivered. Afterwards the
// dialog and its bound member have no window, and lookups give null.
TEST_F(FrameworkDialog, AHandlerMayDestroyItsOwnWindow) {
    QTest::mouseClick(W(IDC_DESTROY), Qt::LeftButton);
    EXPECT_EQ(dlg.GetSafeHwnd(), nullptr);
    EXPECT_EQ(dlg.GetDlgItem(IDC_NUMBER), nullptr);
    EXPECT_EQ(dlg.m_scrollBar.GetSafeHwnd(), nullptr);
    Pump(); // the window's deferred deletion
    // The member outlives its control and must still answer, with 0.
    EXPECT_EQ(dlg.m_scrollBar.GetScrollPos(), 0);
}

// An auto check box goes between checked and unchecked on clicks, from whatever state code gave
// it (indeterminate included); only code makes it indeterminate.
TEST_F(FrameworkDialog, ClicksToggleAnAutoCheckBoxBetweenCheckedAndUncheckedOnly) {
    // A state set from code and the states expected after each click that follows.
    struct Case {
        int fromCode;
        std::vector<int> afterEachClick;
    };
    // A box that cycled through three states would turn indeterminate again on the third click
    // from indeterminate, so the rows are long enough to show it.
    for (const Case& c :
         {Case{BST_INDETERMINATE, {BST_CHECKED, BST_UNCHECKED, BST_CHECKED, BST_UNCHECKED}},
          Case{BST_CHECKED, {BST_UNCHECKED, BST_CHECKED, BST_UNCHECKED}},
          Case{BST_UNCHECKED, {BST_CHECKED, BST_UNCHECKED, BST_CHECKED}}}) {
        dlg.CheckDlgButton(IDC_LATER, c.fromCode);
        // Makes sure the starting state was taken; otherwise the row would test a different start.
        ASSERT_EQ(dlg.IsDlgButtonChecked(IDC_LATER), c.fromCode);
        std::vector<int> seen;
        for (std::size_t click = 0; click < c.afterEachClick.size(); ++click) {
            QTest::mouseClick(W(IDC_LATER), Qt::LeftButton);
            seen.push_back(dlg.IsDlgButtonChecked(IDC_LATER));
        }
        EXPECT_EQ(seen, c.afterEachClick) << "from " << c.fromCode;
    }
    // Having been clicked does not stop code from setting the third state again.
    dlg.CheckDlgButton(IDC_LATER, BST_INDETERMINATE);
    EXPECT_EQ(dlg.IsDlgButtonChecked(IDC_LATER), BST_INDETERMINATE) << "code still can";
}

// Typing keeps an undo history only while the edit has the focus: leaving it drops the history
// and leaves the text and the caret, and notifies nothing.
TEST_F(FrameworkDialog, AnEditDropsItsUndoHistoryWhenItLosesTheFocus) {
    auto* edit = qobject_cast<QLineEdit*>(W(IDC_NUMBER));
    ASSERT_NE(edit, nullptr);
    // Arriving by Tab selects the text in a QLineEdit, so the digits typed next replace what was
    // there.
    edit->setFocus(Qt::TabFocusReason);
    QTest::keyClicks(edit, "1234");
    edit->setCursorPosition(2);
    // Proves there is a history to lose; without it the check after the focus change would mean
    // nothing.
    ASSERT_TRUE(edit->isUndoAvailable());
    // Removes the changes notified by the typing, so the empty list below speaks for the focus
    // change alone.
    dlg.events.clear();

    W(IDC_PUSH)->setFocus(Qt::TabFocusReason);
    Pump();
    EXPECT_FALSE(edit->isUndoAvailable());
    EXPECT_EQ(edit->text(), "1234");
    EXPECT_EQ(edit->cursorPosition(), 2);
    EXPECT_TRUE(dlg.events.empty());

    // Back in the edit, typing goes on from the caret.
    edit->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(edit, Qt::Key_9);
    EXPECT_EQ(edit->text(), "12934");
}

} // namespace
} // namespace frameworktest
