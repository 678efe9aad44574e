// The window's data exchange: the order of its steps, where it stops on a bad entry, the three
// radio groups, and that controls set from code run no handler.

#include "sim/SimServer.h"
#include "tests/ui/AnalogIds.h"
#include "tests/ui/WindowTestFixture.h"
#include "ui/StringFormat.h"

#include <QRadioButton>

#include <functional>
#include <limits>
#include <ostream>

namespace {

using windowtest::WindowFixture;

// One member and its control: how to put a new value into the control from code, and what the
// member then reads as text.
struct Item {
    // For a radio group this is the id of its first button. The stop tests look fields up by this
    // id, and failure messages print it.
    int id;
    std::function<std::string(const CTarvexDlg&)> member;
    std::function<void(CTarvexDlg&)> setControl;
    // Compared as text with what `member` returns, so it must be spelled exactly as the member
    // prints: "11", never "011".
    std::string newValue;
};

// Changes this one button only; the rest of a radio group is left to the caller.
void SetCheck(CTarvexDlg& d, int id, int check) {
    d.GetDlgItemAs<CButton>(id)->SetCheck(check);
}

// Checks `id` and clears the other radios of its group.
void SetRadio(CTarvexDlg& d, const std::vector<int>& group, int id) {
    for (const int other : group) {
        SetCheck(d, other, other == id ? BST_CHECKED : BST_UNCHECKED);
    }
}

// A button's position in its list is the value its member takes, so the order matters and need not
// follow the ids: 1072 stands at index 2. The first entry is the button checked when the window
// opens, which the click test relies on.
const std::vector<int> DO_MODE_GROUP = {1053, 1078, 1072, 1073, 1074, 1075, 1076, 1077};
const std::vector<int> LINK_GROUP = {1088, 1099};
const std::vector<int> CAL_GROUP = {1104, 1105, 1106, 1107, 1108, 1109, 1110, 1111, 1112, 1113};

// The lambdas capture by value, so an item stays usable after the loop variables and strings it
// was built from are gone.
Item TextItem(int id, std::function<std::uint32_t(const CTarvexDlg&)> member, std::string text) {
    return {id, [member](const CTarvexDlg& d) { return std::to_string(member(d)); },
            [id, text](CTarvexDlg& d) { d.SetDlgItemText(id, text); }, text};
}

Item CheckItem(int id, std::function<int(const CTarvexDlg&)> member, int check) {
    return {id, [member](const CTarvexDlg& d) { return std::to_string(member(d)); },
            [id, check](CTarvexDlg& d) { SetCheck(d, id, check); }, std::to_string(check)};
}

// `index` picks the button to check and is also the expected member value: index 4 of
// DO_MODE_GROUP checks 1074 and expects "4". It isn't range checked, so it must be below the
// group's size.
Item RadioItem(const std::vector<int>& group, std::function<int(const CTarvexDlg&)> member,
               int index) {
    return {group.front(), [member](const CTarvexDlg& d) { return std::to_string(member(d)); },
            [group, index](CTarvexDlg& d) {
                SetRadio(d, group, group[static_cast<std::size_t>(index)]);
            },
            std::to_string(index)};
}

// Every exchanged member in the window's exchange order, each with a value unlike its default.
std::vector<Item> ExchangeOrder() {
    // The stop tests take a position in this list as the point where the exchange ends. A new
    // field has to be inserted where the window exchanges it, not appended, or the before and
    // after checks compare the wrong members.
    std::vector<Item> items;
    items.push_back(RadioItem(
        DO_MODE_GROUP, [](const CTarvexDlg& d) { return d.m_nDoMode; }, 4));
    for (std::uint32_t i = 0; i < DIGITAL_OUTPUTS; ++i) {
        items.push_back(CheckItem(
            CTarvexDlg::DoControlId(i), [i](const CTarvexDlg& d) { return d.m_bOut[i]; }, 1));
    }
    for (std::uint32_t i = 0; i < ANALOG_INPUTS; ++i) {
        // Each input gets its own number, 11 for the first and 20 for the tenth, so two swapped
        // fields would be noticed.
        items.push_back(TextItem(
            windowtest::AI_EDITS[i], [i](const CTarvexDlg& d) { return d.m_nAi[i]; },
            std::to_string(11 + i)));
    }
    items.push_back(RadioItem(
        LINK_GROUP, [](const CTarvexDlg& d) { return d.m_nLink; }, 1));
    items.push_back(TextItem(
        IDC_PORT, [](const CTarvexDlg& d) { return d.m_nPort; }, "6001"));
    items.push_back(CheckItem(
        IDC_CONNECT, [](const CTarvexDlg& d) { return d.m_bConnect; }, 1));
    for (std::uint32_t i = 0; i < DIGITAL_OUTPUTS; ++i) {
        // The ids form two separate runs: i = 7 gives IDC_DO_INIT1 + 7, while i = 8 starts again
        // at IDC_DO_INIT9 + 0.
        const int id =
            i < 8 ? IDC_DO_INIT1 + static_cast<int>(i) : IDC_DO_INIT9 + static_cast<int>(i - 8);
        items.push_back(CheckItem(
            id, [i](const CTarvexDlg& d) { return d.m_bDoInit[i]; }, 1));
    }
    for (std::uint32_t i = 0; i < ANALOG_INPUTS; ++i) {
        // These boxes start out checked, so 0 is the value that shows a change.
        items.push_back(CheckItem(
            IDC_AI_ENABLE1 + static_cast<int>(i),
            [i](const CTarvexDlg& d) { return d.m_bAiEnable[i]; }, 0));
    }
    for (std::uint32_t i = 0; i < 6; ++i) {
        items.push_back(TextItem(
            IDC_MAC1 + static_cast<int>(i), [i](const CTarvexDlg& d) { return d.m_nMac[i]; },
            std::to_string(i + 1)));
    }
    items.push_back(TextItem(
        IDC_BOARD_PORT, [](const CTarvexDlg& d) { return d.m_nBoardPort; }, "7001"));
    items.push_back(RadioItem(
        CAL_GROUP, [](const CTarvexDlg& d) { return d.m_nCalChannel; }, 6));
    items.push_back(CheckItem(
        IDC_ONLY_MONITORING, [](const CTarvexDlg& d) { return d.m_bOnlyMonitoring; }, 1));
    items.push_back(TextItem(
        IDC_EDIT_PWM1, [](const CTarvexDlg& d) { return d.m_nPwm[0]; }, "100"));
    items.push_back(TextItem(
        IDC_EDIT_PWM2, [](const CTarvexDlg& d) { return d.m_nPwm[1]; }, "200"));
    // Built by hand because TextItem takes a numeric member and this one is already a string.
    items.push_back({IDC_HEX_PATH, [](const CTarvexDlg& d) { return d.m_strHexPath; },
                     [](CTarvexDlg& d) { d.SetDlgItemText(IDC_HEX_PATH, "/tmp/fw.hex"); },
                     "/tmp/fw.hex"});
    items.push_back(CheckItem(
        IDC_LOADER_CONNECT, [](const CTarvexDlg& d) { return d.m_bLoaderConnect; }, 1));
    // This field and the next are range checked, so their values must stay within 0 to 1023 or the
    // test with valid entries would stop here.
    items.push_back(TextItem(
        IDC_PWM1_INIT, [](const CTarvexDlg& d) { return d.m_nPwmInit[0]; }, "300"));
    items.push_back(TextItem(
        IDC_PWM2_INIT, [](const CTarvexDlg& d) { return d.m_nPwmInit[1]; }, "400"));
    items.push_back(CheckItem(
        IDC_BLINK_ONCE, [](const CTarvexDlg& d) { return d.m_bBlinkOnce; }, 1));
    return items;
}

using WindowDataExchange = WindowFixture<>;

TEST_F(WindowDataExchange, ReadsEveryMemberWhenEveryEntryIsValid) {
    const std::vector<Item> items = ExchangeOrder();
    for (const Item& item : items) {
        // A member that already held the new value would pass below without ever being read, so
        // such an item ends the test here.
        ASSERT_NE(item.member(dlg()), item.newValue) << item.id;
        item.setControl(dlg());
    }
    // `true` copies controls into members, `false` copies members into controls.
    EXPECT_TRUE(dlg().UpdateData(true));
    for (const Item& item : items) {
        EXPECT_EQ(item.member(dlg()), item.newValue) << item.id;
    }
    EXPECT_TRUE(m_host.messageBoxes.empty());
}

// Decides two expectations: which message shows, and whether the member at the bad field keeps its
// default or already holds the refused number.
enum class Rejection { NotANumber, OutOfRange };

// One bad entry among otherwise valid ones. `id` must occur in ExchangeOrder, and for OutOfRange
// `text` must be plain decimal, since it is compared with the member printed as text.
struct StopCase {
    const char* name;
    int id;
    const char* text;
    Rejection rejection;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name instead of the raw
// bytes of the struct.
void PrintTo(const StopCase& c, std::ostream* os) {
    *os << c.name;
}

class WindowDataExchangeStops : public WindowFixture<>,
                                public testing::WithParamInterface<StopCase> {};

// A bad entry stops the exchange at its field: everything before it is read, nothing after it;
// the framework's message shows, the field has the focus, UpdateData gives false.
TEST_P(WindowDataExchangeStops, AtTheBadFieldWithMessageAndFocus) {
    const StopCase& c = GetParam();
    const std::vector<Item> items = ExchangeOrder();
    std::vector<std::string> defaults;
    for (const Item& item : items) {
        // Setting a control leaves the member alone until UpdateData runs, so defaults can be
        // recorded in the same loop that fills the controls.
        defaults.push_back(item.member(dlg()));
        item.setControl(dlg());
    }
    // Has to follow the loop, which would otherwise overwrite the bad text with the valid value.
    dlg().SetDlgItemText(c.id, c.text);

    EXPECT_FALSE(dlg().UpdateData(true));

    // Starts one past the end, so an id that isn't in the list fails the assertion below instead
    // of passing as a stop at some field.
    std::size_t stop = items.size();
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (items[i].id == c.id) {
            stop = i;
        }
    }
    ASSERT_LT(stop, items.size());
    // For FirstPwmInit1024 the hex path and the loader box before it hold their new values,
    // m_nPwmInit[0] reads "1024", and m_nPwmInit[1] and m_bBlinkOnce after it keep their defaults.
    for (std::size_t i = 0; i < items.size(); ++i) {
        SCOPED_TRACE("control " + std::to_string(items[i].id));
        if (i < stop) {
            EXPECT_EQ(items[i].member(dlg()), items[i].newValue);
        } else if (i == stop && c.rejection == Rejection::OutOfRange) {
            // The number itself was read; its range check stopped the exchange.
            EXPECT_EQ(items[i].member(dlg()), c.text);
        } else {
            EXPECT_EQ(items[i].member(dlg()), defaults[i]);
        }
    }
    // Exactly one message, since later fields aren't reached. The assertion also guards the
    // front() call below against an empty list.
    ASSERT_EQ(m_host.messageBoxes.size(), 1u);
    // The bounds can be fixed at 0 and 1023 because the OutOfRange cases all use the two PWM start
    // fields.
    const std::string expected = c.rejection == Rejection::NotANumber
                                     ? std::string(DDX_MSG_UNSIGNED)
                                     : StringFormat(DDV_MSG_RANGE, 0u, 1023u);
    EXPECT_EQ(m_host.messageBoxes.front().text, expected);
    EXPECT_EQ(windowtest::ControlOf(dlg(), QApplication::focusWidget()), c.id);
}

// 1024 is the first value above the range and is still read as a number. 99999999999 exceeds
// 4294967295, so it fails as a number before any range check and its member stays at the default.
// Case names become part of the test names, so they must be unique and free of blanks and
// punctuation.
INSTANTIATE_TEST_SUITE_P(
    BadEntries, WindowDataExchangeStops,
    testing::Values(
        StopCase{"FirstAnalogValue", windowtest::AI_EDITS[0], "x", Rejection::NotANumber},
        StopCase{"LastAnalogValue", windowtest::AI_EDITS[9], "12a", Rejection::NotANumber},
        StopCase{"PortEmpty", IDC_PORT, "", Rejection::NotANumber},
        StopCase{"PortSigned", IDC_PORT, "-5", Rejection::NotANumber},
        StopCase{"PortWord", IDC_PORT, "abc", Rejection::NotANumber},
        StopCase{"FirstMacTrailingText", IDC_MAC1, "1 2", Rejection::NotANumber},
        StopCase{"FourthMacPlusSign", IDC_MAC4, "+1", Rejection::NotANumber},
        StopCase{"BoardPortWord", IDC_BOARD_PORT, "port", Rejection::NotANumber},
        StopCase{"FirstPwmValue", IDC_EDIT_PWM1, "x", Rejection::NotANumber},
        StopCase{"SecondPwmValue", IDC_EDIT_PWM2, "x", Rejection::NotANumber},
        StopCase{"FirstPwmInit1024", IDC_PWM1_INIT, "1024", Rejection::OutOfRange},
        StopCase{"FirstPwmInitWord", IDC_PWM1_INIT, "abc", Rejection::NotANumber},
        StopCase{"SecondPwmInit1024", IDC_PWM2_INIT, "1024", Rejection::OutOfRange},
        StopCase{"SecondPwmInitAbove32Bits", IDC_PWM2_INIT, "99999999999", Rejection::NotANumber}),
    [](const testing::TestParamInfo<StopCase>& info) { return std::string(info.param.name); });

struct AcceptedCase {
    const char* text;
    std::uint32_t value;
};

// 4294967295 is the largest 32-bit value and passes, so the exchange itself puts no limit of 65535
// on the port. Blanks are accepted around the digits only; the stop case "1 2" shows that one
// between them is refused.
TEST_F(WindowDataExchange, PortTakesUnsignedNumbersWithSurroundingBlanks) {
    const AcceptedCase cases[] = {
        {" 42 ", 42}, {"0", 0}, {"65535", 65535}, {"4294967295", 4294967295u}};
    for (const AcceptedCase& c : cases) {
        dlg().SetDlgItemText(IDC_PORT, c.text);
        EXPECT_TRUE(dlg().UpdateData(true)) << c.text;
        EXPECT_EQ(dlg().m_nPort, c.value) << c.text;
    }
    EXPECT_TRUE(m_host.messageBoxes.empty());
}

// The value typed by the user, not only text set from code, is what the exchange reads.
TEST_F(WindowDataExchange, TypedPwmInitAbove1023IsRefused) {
    Type(IDC_PWM1_INIT, "1024");
    Type(IDC_PWM2_INIT, "5");
    // The last user action is on another control, so focus on the first PWM field afterwards comes
    // from the refusal. The valid 5 and the checked box stay unread because both come after that
    // field.
    Click(IDC_BLINK_ONCE);
    EXPECT_FALSE(dlg().UpdateData(true));
    EXPECT_EQ(dlg().m_nPwmInit[1], 0u);
    EXPECT_EQ(dlg().m_bBlinkOnce, 0);
    EXPECT_EQ(windowtest::ControlOf(dlg(), QApplication::focusWidget()), IDC_PWM1_INIT);
}

// The opposite direction. It favours the last element of each array and the ends of value ranges,
// where an index or id offset that is off by one would show.
TEST_F(WindowDataExchange, MembersToControls) {
    CTarvexDlg& d = dlg();
    d.m_nDoMode = 2;
    d.m_bOut[15] = 1;
    d.m_nAi[9] = 65535;
    d.m_nLink = 1;
    d.m_nPort = 5001;
    // Index 8 is the first of the second id run, so it must land on IDC_DO_INIT9.
    d.m_bDoInit[8] = 1;
    d.m_bAiEnable[9] = 0;
    d.m_nMac = {1, 2, 3, 4, 5, 255};
    d.m_nBoardPort = 80;
    // The member counts from zero, so 9 selects IDC_CAL_CHANNEL10.
    d.m_nCalChannel = 9;
    d.m_nPwm = {1023, 7};
    d.m_strHexPath = "/opt/fw/board.hex";
    d.m_nPwmInit = {512, 1};
    d.m_bBlinkOnce = 1;
    d.UpdateData(false);

    EXPECT_EQ(d.IsDlgButtonChecked(IDC_MODE_BLINK_100MS), BST_CHECKED);
    EXPECT_EQ(d.IsDlgButtonChecked(IDC_MODE_ON_OFF), BST_UNCHECKED);
    EXPECT_EQ(d.IsDlgButtonChecked(IDC_DO16), BST_CHECKED);
    EXPECT_EQ(d.GetDlgItemText(windowtest::AI_EDITS[9]), "65535");
    EXPECT_EQ(d.IsDlgButtonChecked(IDC_LINK_TCP), BST_CHECKED);
    EXPECT_EQ(d.IsDlgButtonChecked(IDC_LINK_USB), BST_UNCHECKED);
    EXPECT_EQ(d.GetDlgItemText(IDC_PORT), "5001");
    EXPECT_EQ(d.IsDlgButtonChecked(IDC_DO_INIT9), BST_CHECKED);
    EXPECT_EQ(d.IsDlgButtonChecked(IDC_AI_ENABLE10), BST_UNCHECKED);
    EXPECT_EQ(d.GetDlgItemText(IDC_MAC6), "255");
    EXPECT_EQ(d.GetDlgItemText(IDC_BOARD_PORT), "80");
    EXPECT_EQ(d.IsDlgButtonChecked(IDC_CAL_CHANNEL10), BST_CHECKED);
    EXPECT_EQ(d.IsDlgButtonChecked(IDC_CAL_CHANNEL1), BST_UNCHECKED);
    EXPECT_EQ(d.GetDlgItemText(IDC_EDIT_PWM1), "1023");
    EXPECT_EQ(d.GetDlgItemText(IDC_EDIT_PWM2), "7");
    EXPECT_EQ(d.GetDlgItemText(IDC_HEX_PATH), "/opt/fw/board.hex");
    EXPECT_EQ(d.GetDlgItemText(IDC_PWM1_INIT), "512");
    EXPECT_EQ(d.GetDlgItemText(IDC_PWM2_INIT), "1");
    EXPECT_EQ(d.IsDlgButtonChecked(IDC_BLINK_ONCE), BST_CHECKED);
}

// Holds the group by pointer, so the click test can recognise its own group by comparing
// addresses; `member` lets the same test body serve all three groups.
struct GroupCase {
    const char* name;
    const std::vector<int>* group;
    int CTarvexDlg::*member;
};

void PrintTo(const GroupCase& c, std::ostream* os) {
    *os << c.name;
}

class WindowRadioGroups : public WindowFixture<>, public testing::WithParamInterface<GroupCase> {};

TEST_P(WindowRadioGroups, NoneCheckedReadsMinusOne) {
    const GroupCase& c = GetParam();
    // Needed because each group starts with its first button checked.
    for (const int id : *c.group) {
        SetCheck(dlg(), id, BST_UNCHECKED);
    }
    EXPECT_TRUE(dlg().UpdateData(true));
    EXPECT_EQ(dlg().*c.member, -1);
}

// The counterpart of the test above: -1 must also clear the button that was checked by default,
// not leave the controls as they were.
TEST_P(WindowRadioGroups, MinusOneClearsTheWholeGroup) {
    const GroupCase& c = GetParam();
    dlg().*c.member = -1;
    dlg().UpdateData(false);
    for (const int id : *c.group) {
        EXPECT_EQ(dlg().IsDlgButtonChecked(id), BST_UNCHECKED) << id;
    }
}

// A click checks its radio, clears the rest of its group and leaves the other groups alone.
TEST_P(WindowRadioGroups, AClickChangesOnlyItsOwnGroup) {
    const GroupCase& c = GetParam();
    const std::vector<const std::vector<int>*> all = {&DO_MODE_GROUP, &LINK_GROUP, &CAL_GROUP};
    // The last button is never the one checked at the start, so the click has to move the check
    // mark.
    const int target = c.group->back();
    Click(target);
    for (const std::vector<int>* group : all) {
        for (const int id : *group) {
            // In the clicked group only the target may be checked; the others still show their
            // first button. For Link, clicking 1099 clears 1088, while 1053 and 1104 stay checked.
            const bool expected = group == c.group ? id == target : id == group->front();
            EXPECT_EQ(dlg().IsDlgButtonChecked(id), expected ? BST_CHECKED : BST_UNCHECKED) << id;
        }
    }
    EXPECT_TRUE(dlg().UpdateData(true));
    // The last index of the group: 7 for DoMode, 1 for Link, 9 for CalibrationChannel.
    EXPECT_EQ(dlg().*c.member, static_cast<int>(c.group->size()) - 1);
}

INSTANTIATE_TEST_SUITE_P(
    Groups, WindowRadioGroups,
    testing::Values(GroupCase{"DoMode", &DO_MODE_GROUP, &CTarvexDlg::m_nDoMode},
                    GroupCase{"Link", &LINK_GROUP, &CTarvexDlg::m_nLink},
                    GroupCase{"CalibrationChannel", &CAL_GROUP, &CTarvexDlg::m_nCalChannel}),
    [](const testing::TestParamInfo<GroupCase>& info) { return std::string(info.param.name); });

// Counts every click and scroll notification before any handler of the window could see it.
class CountingDlg : public CTarvexDlg {
public:
    int m_nClicks = 0;
    int m_nScrolls = 0;

protected:
    void DeclareMessageMap(CMessageMap& map) override {
        // Registered ahead of the base class entries and over ids 0 to 65535, so no entry of the
        // window can take a click before it is counted.
        map.OnRange(BN_CLICKED, 0, std::numeric_limits<std::uint16_t>::max(),
                    [this](int) { ++m_nClicks; });
        CTarvexDlg::DeclareMessageMap(map);
    }
    // Doesn't call the base class, so a scroll is counted without running the window's own
    // reaction to it.
    void OnHScroll(std::uint32_t, std::uint32_t, CScrollBar*) override { ++m_nScrolls; }
    // Keeps the live view and the loader line out of the count.
    void OnTimer(std::uintptr_t) override {}
};

using WindowSetFromCode = WindowFixture<CountingDlg>;

TEST_F(WindowSetFromCode, NeverNotifies) {
    CountingDlg& d = dlg();
    d.m_nDoMode = 3;
    d.m_bOut.fill(1);
    d.m_nLink = 1;
    d.m_bConnect = 1;
    d.m_bDoInit.fill(1);
    d.m_bAiEnable.fill(0);
    d.m_nCalChannel = 5;
    d.m_bOnlyMonitoring = 1;
    d.m_bLoaderConnect = 1;
    d.m_bBlinkOnce = 1;
    d.UpdateData(false);
    // The second pass covers the clearing direction: -1 unchecks the buttons the first pass had
    // checked.
    d.m_nDoMode = -1;
    d.m_nLink = -1;
    d.m_nCalChannel = -1;
    d.UpdateData(false);
    // Goes over all controls whatever their kind, calling the setters directly instead of through
    // UpdateData.
    for (const int id : d.GetControlIds()) {
        d.CheckDlgButton(id, BST_UNCHECKED);
        d.SetDlgItemText(id, "1");
    }
    d.m_scrollPwm[0].SetScrollPos(500);
    d.m_scrollPwm[1].SetScrollPos(1023);
    d.m_ipConnect.SetAddress(MakeIpAddress(127, 0, 0, 1));
    // The counters are read only after this, so that notifications still waiting in the event
    // queue would be included.
    windowtest::Pump();
    EXPECT_EQ(d.m_nClicks, 0);
    EXPECT_EQ(d.m_nScrolls, 0);

    // The count does see the user.
    Click(IDC_ONLY_MONITORING);
    // Shows that the zeros above mean silence and not a counter that never matches.
    EXPECT_EQ(d.m_nClicks, 1);
}

// With the window's own handlers: checking both "Connect" boxes from code creates neither a link
// nor a loader, so nothing reaches the simulator the controls point at.
TEST_F(WindowDataExchange, ConnectBoxesCheckedFromCodeConnectNothing) {
    sim::SimServer server;
    // Without a listening server, an accepted count of zero would prove nothing.
    ASSERT_TRUE(server.Listening());
    dlg().m_ipConnect.SetAddress(MakeIpAddress(127, 0, 0, 1));
    dlg().m_nLink = LINK_TCP;
    dlg().m_nPort = server.Port();
    dlg().m_strHexPath = "/nonexistent/fw.hex";
    dlg().m_bConnect = 1;
    dlg().m_bLoaderConnect = 1;
    dlg().UpdateData(false);
    // UpdateData has already checked the box, so it is cleared first to make the next call a real
    // change from unchecked to checked.
    dlg().CheckDlgButton(IDC_CONNECT, BST_UNCHECKED);
    dlg().CheckDlgButton(IDC_CONNECT, BST_CHECKED);
    windowtest::Pump();
    EXPECT_EQ(dlg().IsDlgButtonChecked(IDC_CONNECT), BST_CHECKED);
    EXPECT_EQ(dlg().IsDlgButtonChecked(IDC_LOADER_CONNECT), BST_CHECKED);
    // The boxes show as checked while both pointers stay null: the state of a box alone doesn't
    // create the object behind it.
    EXPECT_EQ(dlg().m_pBoard, nullptr);
    EXPECT_EQ(dlg().m_pLoader, nullptr);
    EXPECT_EQ(server.AcceptedCount(), 0u);
    EXPECT_TRUE(m_host.fileDialogs.empty());
}

} // namespace
