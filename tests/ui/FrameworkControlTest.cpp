// The data exchange and the controls' own operations: numbers in edits, validation, the IP
// address control, progress bars, texts.

#include "tests/ui/FrameworkTestDialog.h"

#include <QLineEdit>
#include <QLocale>
#include <QProgressBar>

namespace frameworktest {
namespace {

// Works a dialog's controls from both sides: a test acts on the dialog's own objects and reads the
// Qt widgets behind them, or changes a widget and reads the dialog back. UpdateData(true) carries
// the controls into the members and returns false when a field is refused; UpdateData(false)
// carries the members out to the controls. The host keeps the message boxes that a refused field
// raises, so a test can read their text and caption. Two tables of typed texts, one for numbers
// and one for addresses, each run through a single test body.
QLineEdit* Edit(QWidget* widget) {
    // Gives null for a widget that is no QLineEdit, and callers use the result directly, so pass
    // the id of an edit.
    return dynamic_cast<QLineEdit*>(widget);
}

// What m_nNumber holds before an exchange. It is not 0, so a refused field that still stored 0
// would show.
constexpr std::uint32_t UNTOUCHED = 5000;

// One text typed into the number field; value counts only when bValid is true.
struct NumberCase {
    const char* text;
    bool bValid;
    std::uint32_t value;
    // GoogleTest finds this friend by argument-dependent lookup and prints the text in quotes, so
    // blanks stay visible in a failure.
    friend void PrintTo(const NumberCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }
};

// FrameworkDialog is already a test fixture, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second Test base.
class UnsignedText : public FrameworkDialog, public ::testing::WithParamInterface<NumberCase> {};

// "42" must return true, store 42 and go on to the later member. "4294967296" must return false,
// leave 5000 in place, raise one message box and put the focus on the field with its text
// selected.
TEST_P(UnsignedText, ParsesPlainDigitsOrStopsTheExchangeAtTheField) {
    const NumberCase& c = GetParam();
    ASSERT_EQ(dlg.m_nNumber, UNTOUCHED);
    Edit(W(IDC_NUMBER))->setText(QString::fromUtf8(c.text));
    // The box is checked so that m_bLater turns 1 if the exchange gets that far; unchecked, it
    // would read 0 either way.
    dlg.GetDlgItemAs<CButton>(IDC_LATER)->SetCheck(BST_CHECKED);
    // The focus starts elsewhere, so finding it on the number field afterwards proves the refusal
    // moved it there.
    dlg.GetDlgItem(IDC_PUSH)->SetFocus();

    EXPECT_EQ(dlg.UpdateData(true), c.bValid);

    EXPECT_EQ(dlg.m_nNumber, c.bValid ? c.value : UNTOUCHED);
    // A member later in the exchange is read only when the exchange went on.
    EXPECT_EQ(dlg.m_bLater, c.bValid ? 1 : 0);
    if (c.bValid) {
        EXPECT_TRUE(host.messageBoxes.empty());
        return;
    }
    // Fatal on purpose: the lines below index the first box.
    ASSERT_EQ(host.messageBoxes.size(), 1U);
    // It says what the field accepts: 0 too.
    EXPECT_EQ(host.messageBoxes[0].text, "Please enter a whole number from 0 to 4294967295.");
    EXPECT_EQ(host.messageBoxes[0].caption, AfxGetAppName());
    // Without this, two empty strings would satisfy the comparison above.
    EXPECT_FALSE(host.messageBoxes[0].caption.empty());
    EXPECT_EQ(FocusedId(dlg), IDC_NUMBER);
    // The whole text is selected, so the next key typed replaces the refused entry. For the empty
    // case both sides are empty.
    EXPECT_EQ(Edit(W(IDC_NUMBER))->selectedText(), Edit(W(IDC_NUMBER))->text());
}

// 4294967295 is the largest 32-bit unsigned value and 4294967296 the first one past it; the twenty
// nines do not fit in 64 bits either. If "5,000" were read as 5000, m_nNumber would look
// untouched, so for that text the return value and the message box are what catch it.
INSTANTIATE_TEST_SUITE_P(
    Framework, UnsignedText,
    ::testing::Values(
        NumberCase{"42", true, 42}, NumberCase{" 42 ", true, 42}, NumberCase{"\t9\t", true, 9},
        NumberCase{"007", true, 7}, NumberCase{"0", true, 0},
        NumberCase{"4294967295", true, 4294967295U}, NumberCase{"", false, 0},
        NumberCase{"   ", false, 0}, NumberCase{"-1", false, 0}, NumberCase{"+1", false, 0},
        NumberCase{"5,000", false, 0}, NumberCase{"5.000", false, 0}, NumberCase{"5 000", false, 0},
        NumberCase{"12abc", false, 0}, NumberCase{"abc", false, 0}, NumberCase{"0x10", false, 0},
        NumberCase{"4294967296", false, 0}, NumberCase{"99999999999999999999", false, 0},
        NumberCase{"\xd9\xa3", false, 0}));

// The limit is inclusive: 1023 passes and 1024 is refused. The number field comes earlier in the
// exchange and is stored even when the ranged field then fails, so a failed exchange is not rolled
// back.
TEST_F(FrameworkDialog, ARangeCheckFailureStopsTheExchangeAtItsField) {
    struct Case {
        const char* text;
        bool bValid;
    };
    for (const Case& c : {Case{"1023", true}, Case{"1024", false}, Case{"0", true}}) {
        // The passes share one dialog and host. Without these resets the box raised by "1024"
        // would still be there for "0", and m_bLater would still be 1 from "1023" when "1024"
        // expects 0.
        host.messageBoxes.clear();
        dlg.m_bLater = 0;
        dlg.m_nRanged = 7;
        // A valid number, so that the exchange gets past this field and reaches the ranged one.
        Edit(W(IDC_NUMBER))->setText("12");
        Edit(W(IDC_RANGED))->setText(c.text);
        dlg.GetDlgItemAs<CButton>(IDC_LATER)->SetCheck(BST_CHECKED);

        EXPECT_EQ(dlg.UpdateData(true), c.bValid) << c.text;
        EXPECT_EQ(dlg.m_nNumber, 12U) << "an earlier member is read all the same";
        EXPECT_EQ(dlg.m_bLater, c.bValid ? 1 : 0) << c.text;
        if (!c.bValid) {
            ASSERT_EQ(host.messageBoxes.size(), 1U);
            EXPECT_EQ(host.messageBoxes[0].text, "Please enter a whole number between 0 and 1023.");
            EXPECT_EQ(FocusedId(dlg), IDC_RANGED);
            EXPECT_EQ(Edit(W(IDC_RANGED))->selectedText(), QString(c.text));
        } else {
            EXPECT_TRUE(host.messageBoxes.empty()) << c.text;
        }
    }
}

// QLineEdit::setText moves the caret to the end even for the same text, so an unconditional write
// would take the caret from 2 to 4 in "5000" and from 1 to 5 in "hello". The last step makes sure
// the write is skipped for equal text only.
TEST_F(FrameworkDialog, LoadingTheTextAnEditAlreadyShowsLeavesItAlone) {
    QLineEdit* edit = Edit(W(IDC_NUMBER));
    ASSERT_EQ(edit->text(), "5000");
    edit->setCursorPosition(2);
    dlg.UpdateData(false);
    EXPECT_EQ(edit->cursorPosition(), 2);

    QLineEdit* text = Edit(W(IDC_TEXT));
    ASSERT_EQ(text->text(), "hello");
    text->setCursorPosition(1);
    dlg.UpdateData(false);
    EXPECT_EQ(text->cursorPosition(), 1);

    // A different value does reach the edit.
    dlg.m_nNumber = 6001;
    dlg.UpdateData(false);
    EXPECT_EQ(edit->text(), "6001");
}

TEST_F(FrameworkDialog, NumbersIgnoreTheLocaleEitherWay) {
    // Holds the current default locale. The checks below are EXPECTs, which do not leave the test,
    // so the line that puts it back is reached; otherwise later tests would run in German.
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    dlg.m_nNumber = 1234567;
    dlg.UpdateData(false);
    EXPECT_EQ(Edit(W(IDC_NUMBER))->text(), "1234567");
    // German groups digits with dots, so a parser that followed the locale would accept this as
    // 1234567.
    Edit(W(IDC_NUMBER))->setText("1.234.567");
    EXPECT_FALSE(dlg.UpdateData(true));
    QLocale::setDefault(previous);
}

TEST_F(FrameworkDialog, TextExchangeCarriesTheTextBothWays) {
    // setText works on a read-only edit too; that property stops the user, not code. The non-ASCII
    // bytes must come back unchanged in the member's UTF-8 text.
    Edit(W(IDC_TEXT))->setText(QString::fromUtf8("/tmp/f\xc3\xbc.hex"));
    ASSERT_TRUE(dlg.UpdateData(true));
    EXPECT_EQ(dlg.m_strText, "/tmp/f\xc3\xbc.hex");
    dlg.m_strText = "other";
    dlg.UpdateData(false);
    EXPECT_EQ(dlg.GetDlgItemText(IDC_TEXT), "other");
}

// The value travels as a 32-bit pattern and the flag decides how it is shown: 0xFFFFFFFF is "-1"
// signed and "4294967295" unsigned. Reading with the same flag gives the pattern back. 65535 stays
// 65535 when signed, so nothing is cut to 16 bits.
TEST_F(FrameworkDialog, SetDlgItemIntShowsSignedOrUnsignedAndGetDlgItemIntReadsIt) {
    struct Case {
        std::uint32_t value;
        bool bSigned;
        const char* text;
    };
    for (const Case& c : {Case{5000, true, "5000"}, Case{0xFFFFFFFFU, true, "-1"},
                          Case{0xFFFFFFFFU, false, "4294967295"},
                          Case{0x80000000U, true, "-2147483648"}, Case{65535, true, "65535"}}) {
        dlg.SetDlgItemInt(IDC_TEXT, c.value, c.bSigned);
        EXPECT_EQ(dlg.GetDlgItemText(IDC_TEXT), c.text);
        bool translated = false;
        EXPECT_EQ(dlg.GetDlgItemInt(IDC_TEXT, &translated, c.bSigned), c.value) << c.text;
        EXPECT_TRUE(translated) << c.text;
    }
    dlg.SetDlgItemText(IDC_TEXT, "-1");
    // Starts true so that the false below has to come from the call. A refused text returns 0,
    // which is also a valid number, so the flag alone tells them apart.
    bool translated = true;
    EXPECT_EQ(dlg.GetDlgItemInt(IDC_TEXT, &translated, false), 0U);
    EXPECT_FALSE(translated);
}

// The return value is the state before the call, true meaning disabled: the first call finds the
// button enabled and returns false, the second finds it disabled and returns true.
TEST_F(FrameworkDialog, EnableWindowReportsWhetherTheControlWasDisabled) {
    CWnd* push = dlg.GetDlgItem(IDC_PUSH);
    EXPECT_FALSE(push->EnableWindow(false));
    EXPECT_FALSE(push->IsWindowEnabled());
    EXPECT_TRUE(push->EnableWindow(true));
    EXPECT_TRUE(push->IsWindowEnabled());
}

// Looking up a bound control must give the member's own address, not a second wrapper. Asking for
// the wrong type gives null, as do the static's id and an id the dialog does not have.
TEST_F(FrameworkDialog, ABoundMemberIsTheDialogsObjectForItsControl) {
    EXPECT_EQ(dlg.GetDlgItem(IDC_SCROLL), &dlg.m_scrollBar);
    EXPECT_EQ(dlg.GetDlgItem(IDC_ADDRESS), &dlg.m_ipAddress);
    EXPECT_EQ(dlg.m_scrollBar.GetDlgCtrlID(), IDC_SCROLL);
    EXPECT_NE(dlg.GetDlgItemAs<CButton>(IDC_PUSH), nullptr);
    EXPECT_EQ(dlg.GetDlgItemAs<CEdit>(IDC_PUSH), nullptr);
    EXPECT_EQ(dlg.GetDlgItem(IDC_STATIC), nullptr);
    EXPECT_EQ(dlg.GetDlgItem(4242), nullptr);
}

// ---- IP address control

std::vector<QLineEdit*> Fields(QWidget* address) {
    std::vector<QLineEdit*> fields;
    // Tests index the result as first to fourth field, so they depend on findChildren listing the
    // fields from left to right.
    for (QLineEdit* field : address->findChildren<QLineEdit*>()) {
        fields.push_back(field);
    }
    return fields;
}

std::vector<QString> FieldTexts(QWidget* address) {
    std::vector<QString> texts;
    for (QLineEdit* field : Fields(address)) {
        texts.push_back(field->text());
    }
    return texts;
}

TEST_F(FrameworkDialog, SetAddressFillsAllFourFieldsFirstFieldInTheHighByte) {
    dlg.m_ipAddress.SetAddress(0xC0A86E4DU);
    EXPECT_EQ(FieldTexts(W(IDC_ADDRESS)), (std::vector<QString>{"192", "168", "110", "77"}));
    std::uint32_t address = 0;
    EXPECT_EQ(dlg.m_ipAddress.GetAddress(address), 4);
    EXPECT_EQ(address, 0xC0A86E4DU);
    std::uint8_t f[4] = {};
    dlg.m_ipAddress.SetAddress(255, 255, 255, 0);
    EXPECT_EQ(dlg.m_ipAddress.GetAddress(f[0], f[1], f[2], f[3]), 4);
    // Widened to int because a failure would otherwise print the bytes as characters.
    EXPECT_EQ(std::vector<int>(f, f + 4), (std::vector<int>{255, 255, 255, 0}));
}

TEST_F(FrameworkDialog, ABlankFieldReadsZero) {
    dlg.m_ipAddress.ClearAddress();
    EXPECT_TRUE(dlg.m_ipAddress.IsBlank());
    // Starts at 1 so that the 0 below must have been written by the call.
    std::uint32_t address = 1;
    EXPECT_EQ(dlg.m_ipAddress.GetAddress(address), 0);
    EXPECT_EQ(address, 0U);
    const auto fields = Fields(W(IDC_ADDRESS));
    fields[0]->setText("10");
    fields[2]->setText("3");
    EXPECT_FALSE(dlg.m_ipAddress.IsBlank());
    EXPECT_EQ(dlg.m_ipAddress.GetAddress(address), 2);
    EXPECT_EQ(address, 0x0A000300U);
}

struct TypingCase {
    const char* name;
    bool bStartBlank; // else the address starts as 192.168.110.77, first field selected
    const char* typed;
    std::vector<QString> fields;
    // Counted from 0: the field that has the focus after the last key.
    int nFocusedField;
    friend void PrintTo(const TypingCase& c, std::ostream* os) { *os << c.name; }
};

class AddressTyping : public FrameworkDialog, public ::testing::WithParamInterface<TypingCase> {};

TEST_P(AddressTyping, FieldsTakeDigitsDotsMoveOnAndLargeValuesAreCorrected) {
    const TypingCase& c = GetParam();
    if (c.bStartBlank) {
        dlg.m_ipAddress.ClearAddress();
    } else {
        dlg.m_ipAddress.SetAddress(192, 168, 110, 77);
    }
    const auto fields = Fields(W(IDC_ADDRESS));
    dlg.m_ipAddress.SetFocus();
    // The first digit then replaces the old "192" instead of being added to it.
    fields[0]->selectAll();
    for (const char* p = c.typed; *p != '\0'; ++p) {
        // The focus widget is asked for again at each key, because a key can move the focus to the
        // next field.
        QTest::keyClick(dlg.GetSafeHwnd()->focusWidget(), *p);
    }
    EXPECT_EQ(FieldTexts(W(IDC_ADDRESS)), c.fields);
    EXPECT_EQ(dlg.GetSafeHwnd()->focusWidget(), fields[static_cast<std::size_t>(c.nFocusedField)]);
}

INSTANTIATE_TEST_SUITE_P(
    Framework, AddressTyping,
    ::testing::Values(
        TypingCase{"OverAnOldAddress", false, "10.0.0.5", {"10", "0", "0", "5"}, 3},
        TypingCase{"ThreeDigitsMoveOnAndTheDotIsSwallowed",
                   true,
                   "192.168.1.1",
                   {"192", "168", "1", "1"},
                   3},
        TypingCase{"AboveTwoFiftyFiveBecomesTwoFiftyFive", true, "300", {"255", "", "", ""}, 1},
        TypingCase{"NeverWrapped", true, "999.7", {"255", "7", "", ""}, 1},
        TypingCase{"ADotInAnEmptyFieldStays", true, ".", {"", "", "", ""}, 0},
        TypingCase{"TwoDotsMoveOnce", true, "1..2", {"1", "2", "", ""}, 1},
        TypingCase{"LettersAreRefused", true, "1a2", {"12", "", "", ""}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// Field three is half typed, with "1" in place of "110". Neither direction of the exchange may
// rewrite the fields, move the focus or shift the caret.
TEST_F(FrameworkDialog, TheDataExchangeNeverTouchesTheAddressControl) {
    dlg.m_ipAddress.SetAddress(192, 168, 110, 77);
    const auto fields = Fields(W(IDC_ADDRESS));
    fields[2]->setFocus();
    fields[2]->selectAll();
    QTest::keyClick(fields[2], '1');
    ASSERT_EQ(fields[2]->text(), "1");
    ASSERT_TRUE(dlg.UpdateData(true));
    dlg.UpdateData(false);
    EXPECT_EQ(FieldTexts(W(IDC_ADDRESS)), (std::vector<QString>{"192", "168", "1", "77"}));
    EXPECT_EQ(dlg.GetSafeHwnd()->focusWidget(), fields[2]);
    EXPECT_EQ(fields[2]->cursorPosition(), 1);
}

// ---- Progress bar

TEST_F(FrameworkDialog, AProgressBarClampsItsPositionAndShowsNoText) {
    auto* bar = dynamic_cast<QProgressBar*>(W(IDC_BAR));
    ASSERT_NE(bar, nullptr);
    EXPECT_FALSE(bar->isTextVisible());
    EXPECT_EQ(bar->orientation(), Qt::Vertical);
    dlg.m_progBar.SetRange(0, 10000);
    struct Case {
        int set;
        int shown;
    };
    // SetPos returns the position before the call, after clamping: setting 12000 stores 10000, and
    // the next call returns 10000. The cases therefore depend on their order.
    int previous = 0;
    for (const Case& c : {Case{5000, 5000}, Case{12000, 10000}, Case{10000, 10000}, Case{-3, 0}}) {
        EXPECT_EQ(dlg.m_progBar.SetPos(c.set), previous);
        EXPECT_EQ(dlg.m_progBar.GetPos(), c.shown) << c.set;
        EXPECT_EQ(bar->value(), c.shown) << c.set;
        previous = c.shown;
    }
    int low = -1;
    int high = -1;
    dlg.m_progBar.GetRange(low, high);
    EXPECT_EQ(low, 0);
    EXPECT_EQ(high, 10000);
}

// The third step goes from 8 to 12, which is 2 past the end of 10, so the bar starts over at 2 and
// not at 0.
TEST_F(FrameworkDialog, AProgressBarStepsAndStartsOverPastTheEnd) {
    dlg.m_progBar.SetRange(0, 10);
    dlg.m_progBar.SetPos(0);
    dlg.m_progBar.SetStep(4);
    std::vector<int> positions;
    for (int i = 0; i < 3; ++i) {
        dlg.m_progBar.StepIt();
        positions.push_back(dlg.m_progBar.GetPos());
    }
    EXPECT_EQ(positions, (std::vector<int>{4, 8, 2}));
}

// Each call returns the colour set before it, with CLR_DEFAULT standing for none set.
TEST_F(FrameworkDialog, AProgressBarTakesItsBarColour) {
    auto* bar = dynamic_cast<QProgressBar*>(W(IDC_BAR));
    EXPECT_EQ(dlg.m_progBar.SetBarColor(RGB(255, 0, 10)), CLR_DEFAULT);
    EXPECT_EQ(bar->palette().color(QPalette::Highlight), QColor(255, 0, 10));
    EXPECT_EQ(dlg.m_progBar.SetBarColor(CLR_DEFAULT), RGB(255, 0, 10));
}

// QProgressBar shows a busy animation when minimum and maximum are both 0, so the widget must be
// given a real range and rest at its minimum.
TEST_F(FrameworkDialog, AnEmptyProgressRangeShowsAnEmptyBarNotABusyOne) {
    auto* bar = dynamic_cast<QProgressBar*>(W(IDC_BAR));
    dlg.m_progBar.SetRange(0, 0);
    dlg.m_progBar.SetPos(5);
    EXPECT_LT(bar->minimum(), bar->maximum());
    EXPECT_EQ(bar->value(), bar->minimum());
}

// ---- Edits

TEST_F(FrameworkDialog, AReadOnlyEditRefusesTyping) {
    QTest::keyClicks(W(IDC_TEXT), "xyz");
    EXPECT_EQ(dlg.GetDlgItemText(IDC_TEXT), "hello");
}

// The two edits have the same size and differ in ES_AUTOHSCROLL alone, so the style explains why
// one stops short of 30 digits and the other takes them all.
TEST(FrameworkControl, AnEditWithoutAutoScrollTakesOnlyWhatFits) {
    constexpr unsigned IDD_NARROW = 9100;
    constexpr int IDC_NARROW = 300;
    constexpr int IDC_WIDE = 301;
    Resources::RegisterDialog(
        {IDD_NARROW,
         "Narrow",
         100,
         40,
         "MS Shell Dlg",
         8,
         WS_CAPTION,
         {{ControlKind::Edit, IDC_NARROW, "", 5, 5, 20, 13, WS_TABSTOP | WS_BORDER},
          {ControlKind::Edit, IDC_WIDE, "", 5, 20, 20, 13,
           WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL}}});
    // Declared before the dialog, so both are destroyed after it.
    ScriptedModalHost host;
    ScopedModalHost scoped(host);
    CTestDlg dlg(IDD_NARROW);
    ASSERT_TRUE(dlg.Create());
    const QString typed(30, QLatin1Char('8'));
    QTest::keyClicks(Widget(dlg, IDC_NARROW), typed);
    QTest::keyClicks(Widget(dlg, IDC_WIDE), typed);
    const std::string narrow = dlg.GetDlgItemText(IDC_NARROW);
    EXPECT_FALSE(narrow.empty());
    EXPECT_LT(narrow.size(), 30U);
    EXPECT_EQ(dlg.GetDlgItemText(IDC_WIDE).size(), 30U);
}

TEST_F(FrameworkDialog, SetSelSelectsAndGetSelReadsTheSelection) {
    auto* edit = dlg.GetDlgItemAs<CEdit>(IDC_TEXT);
    ASSERT_NE(edit, nullptr);
    edit->SetSel(1, 3);
    int start = -1;
    int end = -1;
    edit->GetSel(start, end);
    EXPECT_EQ(start, 1);
    EXPECT_EQ(end, 3);
    // An end of -1 means the end of the text, which GetSel reports as 5 for "hello".
    edit->SetSel(0, -1);
    edit->GetSel(start, end);
    EXPECT_EQ(end, 5);
}

} // namespace
} // namespace frameworktest
