// "Set" and "Get" through the real window: the record the simulated board stores for what the
// "Settings" group holds, and the group as a record from the board leaves it.

#include "sim/BoardModel.h"
#include "tests/ui/CommandsFixture.h"
#include "ui/StringFormat.h"

#include <algorithm>
#include <functional>
#include <ostream>
#include <utility>

namespace {

using namespace commandstest;

using Record = sim::ConfigRecord;

// The record of the window as it starts.
constexpr Record DEFAULT_RECORD = {0x00, 0x08, 0xDC, 0xAB, 0xCD, 0xEF, // MAC
                                   0xC0, 0xA8, 0x6E, 0x4D,             // IP 192.168.110.77
                                   0xFF, 0xFF, 0xFF, 0x00,             // mask 255.255.255.0
                                   0xC0, 0xA8, 0x6E, 0x01,             // gateway 192.168.110.1
                                   0x88, 0x13,                         // port 5000
                                   0x00, 0x00,                         // outputs at power-up
                                   0x00, 0x00, 0x00, 0x00,             // PWM start-up values
                                   0xFF, 0x03};                        // AI1..AI10 enabled

// Byte offsets into the 28-byte record, each the sum of the fields before it: 6 MAC bytes put the
// IP at 6, then three 4-byte addresses put the port at 6 + 12 = 18. The port and the outputs take
// two bytes each and the two PWM values four together, so the analog mask fills bytes 26 and 27.
// They must move together with DEFAULT_RECORD.
constexpr std::size_t OFFSET_IP = 6;
constexpr std::size_t OFFSET_PORT = 18;
constexpr std::size_t OFFSET_OUTPUT_INIT = 20;
constexpr std::size_t OFFSET_PWM_INIT = 22;
constexpr std::size_t OFFSET_ANALOG_ENABLE = 26;
// A "Set" frame is the header and one whole record, with nothing after it.
constexpr std::size_t SET_CONFIG_FRAME_SIZE = FRAME_HEADER_SIZE + BOARD_CONFIG_SIZE;

// Every control of the "Settings" group that the record maps onto.
std::vector<int> SettingsIds() {
    // The loops count from the first to the last id of a row, so the ids within a row must be
    // consecutive. The outputs take two loops, which leaves their two rows free to have a gap
    // between them. The address controls are left out because View() reads them as numbers, not as
    // text.
    std::vector<int> ids;
    for (int id = IDC_DO_INIT1; id <= IDC_DO_INIT8; ++id) {
        ids.push_back(id);
    }
    for (int id = IDC_DO_INIT9; id <= IDC_DO_INIT16; ++id) {
        ids.push_back(id);
    }
    for (int id = IDC_AI_ENABLE1; id <= IDC_AI_ENABLE10; ++id) {
        ids.push_back(id);
    }
    for (int id = IDC_MAC1; id <= IDC_MAC6; ++id) {
        ids.push_back(id);
    }
    ids.insert(ids.end(), {IDC_PWM1_INIT, IDC_PWM2_INIT, IDC_BOARD_PORT});
    return ids;
}

const std::array<int, 3> ADDRESS_IDS = {IDC_IP_BOARD, IDC_IP_MASK, IDC_IP_GATEWAY};

// What the operator sees of the group: texts, check states and the three addresses.
struct SettingsView {
    std::vector<windowtest::ControlState> controls;
    std::vector<std::uint32_t> addresses;
    // Compares element by element, so order counts. Two views match up because View() fills both
    // in the order of SettingsIds() and ADDRESS_IDS.
    bool operator==(const SettingsView&) const = default;
};

// The helpers are public because the edit functions of the "Set" table and UncheckAiExcept() drive
// the window from outside the class.
class ConfigCommands : public CommandsFixture {
public:
    SettingsView View() {
        SettingsView view;
        for (const int id : SettingsIds()) {
            // Text and check state are both taken for edits and check boxes alike, which spares
            // the list a kind for each id.
            view.controls.push_back({id, Text(id), dlg().IsDlgButtonChecked(id)});
        }
        for (const int id : ADDRESS_IDS) {
            std::uint32_t address = 0;
            dlg().GetDlgItemAs<CIPAddressCtrl>(id)->GetAddress(address);
            view.addresses.push_back(address);
        }
        return view;
    }

    void SetAddress(int id, std::uint32_t address) {
        dlg().GetDlgItemAs<CIPAddressCtrl>(id)->SetAddress(address);
    }

    std::uint32_t Address(int id) {
        std::uint32_t address = 0;
        dlg().GetDlgItemAs<CIPAddressCtrl>(id)->GetAddress(address);
        return address;
    }

    // "Set", and the record the board stored from it.
    Record SetAndStore() {
        // The count is taken before the click, so the wait below is for this "Set" even when the
        // board has stored records before.
        const std::uint64_t writes = model().ConfigWrites();
        Click(IDC_SET);
        // The board stores the record some time after the click, hence the wait. It is an EXPECT
        // because gtest's ASSERT macros need a function returning void; after a timeout the caller
        // gets whatever record the model holds then.
        EXPECT_TRUE(TickUntil([&] { return model().ConfigWrites() == writes + 1; }));
        return model().Config();
    }
};

// ---- "Set" -----------------------------------------------------------------------------------

struct SetCase {
    // Becomes the last part of the gtest test name, so it must be unique in its table and hold no
    // spaces or punctuation.
    const char* name;
    // Runs on the connected window, which still holds its defaults.
    std::function<void(ConfigCommands&)> edit; // what the operator changes before "Set"
    std::size_t offset;                        // where the record differs from the defaults
    std::vector<std::uint8_t> bytes;           // and what it holds there
};

// gtest finds this by argument-dependent lookup, so it must stay in the namespace of SetCase.
// Without it a failure would print the raw bytes of the struct.
void PrintTo(const SetCase& c, std::ostream* os) {
    *os << c.name;
}

class SetSends : public ConfigCommands, public testing::WithParamInterface<SetCase> {};

// The expected record is the default one with the bytes of the case laid over it. Comparing all 28
// bytes also catches an edit that spills into a neighbouring field.
TEST_P(SetSends, TheRecordOfTheSettingsGroup) {
    ASSERT_NE(ConnectTcp(), nullptr);
    GetParam().edit(*this);
    Record expected = DEFAULT_RECORD;
    // Empty bytes leave the defaults as they are. Offset plus length must stay within the record:
    // the longest case writes 12 bytes from 6 and ends just before the port at 18.
    std::copy(GetParam().bytes.begin(), GetParam().bytes.end(),
              expected.begin() + static_cast<std::ptrdiff_t>(GetParam().offset));

    EXPECT_EQ(SetAndStore(), expected);
    const auto frames = server.FramesOfType(wiretest::SET_CONFIG_TYPE);
    // Must stop the test on a mismatch, since the next line indexes the first frame.
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].bytes.size(), SET_CONFIG_FRAME_SIZE);
    EXPECT_TRUE(m_host.messageBoxes.empty());
}

// A click toggles, so this works only while all ten boxes are checked, as they are in the window's
// defaults. The list to keep holds control ids, not channel numbers.
void UncheckAiExcept(ConfigCommands& t, std::vector<int> keep) {
    for (int id = IDC_AI_ENABLE1; id <= IDC_AI_ENABLE10; ++id) {
        if (std::find(keep.begin(), keep.end(), id) == keep.end()) {
            t.Click(id);
        }
    }
}

// Numbers wider than a byte are stored low byte first, and values too big for their field lose the
// high bits. A MAC entry of 300 leaves 300 - 256 = 44; port 70000 leaves 70000 - 65536 = 4464 =
// 0x1170, stored as 0x70, 0x11. AI10 is bit 9 of the mask, 0x0200, stored as 0x00, 0x02.
INSTANTIATE_TEST_SUITE_P(
    Cases, SetSends,
    testing::Values(
        SetCase{"WindowDefaults", [](ConfigCommands&) {}, 0, {}},
        SetCase{"OnlyAi10",
                [](ConfigCommands& t) { UncheckAiExcept(t, {IDC_AI_ENABLE10}); },
                OFFSET_ANALOG_ENABLE,
                {0x00, 0x02}},
        SetCase{"Ai1AndAi9",
                [](ConfigCommands& t) {
                    // Bit 0 of each mask byte: AI1 opens the first byte and AI9 the second, which
                    // gives 0x01, 0x01.
                    UncheckAiExcept(t, {IDC_AI_ENABLE1, IDC_AI_ENABLE9});
                },
                OFFSET_ANALOG_ENABLE,
                {0x01, 0x01}},
        SetCase{"MacByteAbove255Cut", [](ConfigCommands& t) { t.Type(IDC_MAC1, "300"); }, 0, {44}},
        SetCase{"LastMacByte", [](ConfigCommands& t) { t.Type(IDC_MAC6, "255"); }, 5, {0xFF}},
        SetCase{"PortAbove16BitsCut",
                [](ConfigCommands& t) { t.Type(IDC_BOARD_PORT, "70000"); },
                OFFSET_PORT,
                {0x70, 0x11}},
        SetCase{"OutputStartUpBothRows",
                [](ConfigCommands& t) {
                    // The first and last output of both rows: bits 0 and 7 give 0x81, once for
                    // outputs 1 to 8 and once for 9 to 16. The single-row case after this one has
                    // output 11 at bit 2 of the second byte, 0x04.
                    t.Click(IDC_DO_INIT1);
                    t.Click(IDC_DO_INIT8);
                    t.Click(IDC_DO_INIT9);
                    t.Click(IDC_DO_INIT16);
                },
                OFFSET_OUTPUT_INIT,
                {0x81, 0x81}},
        SetCase{"OutputStartUpTransistorRowOnly",
                [](ConfigCommands& t) { t.Click(IDC_DO_INIT11); },
                OFFSET_OUTPUT_INIT,
                {0x00, 0x04}},
        SetCase{"PwmStartUpValues",
                [](ConfigCommands& t) {
                    // 1023 is 0x03FF and the highest value accepted; 513 is 0x0201. Their bytes
                    // differ, so swapped bytes or swapped channels would show.
                    t.Type(IDC_PWM1_INIT, "1023");
                    t.Type(IDC_PWM2_INIT, "513");
                },
                OFFSET_PWM_INIT,
                {0xFF, 0x03, 0x01, 0x02}},
        SetCase{"AddressesFromTheirControls",
                [](ConfigCommands& t) {
                    // Addresses are stored in the order they are written, first octet first,
                    // unlike the port and the PWM values. The three fields are adjacent, so one
                    // run of 12 bytes covers them.
                    t.SetAddress(IDC_IP_BOARD, MakeIpAddress(10, 1, 2, 3));
                    t.SetAddress(IDC_IP_MASK, MakeIpAddress(255, 255, 0, 0));
                    t.SetAddress(IDC_IP_GATEWAY, MakeIpAddress(10, 1, 0, 254));
                },
                OFFSET_IP,
                {10, 1, 2, 3, 255, 255, 0, 0, 10, 1, 0, 254}}),
    [](const testing::TestParamInfo<SetCase>& info) { return std::string(info.param.name); });

// A rejected entry: the framework's message, and no record reaches the board.
struct RejectCase {
    const char* name;
    int id;
    const char* text;
    // A std::string, not a pointer like the other texts, because the range messages are built by
    // StringFormat() and must outlive that call.
    std::string message;
};

void PrintTo(const RejectCase& c, std::ostream* os) {
    *os << c.name;
}

class SetRejects : public ConfigCommands, public testing::WithParamInterface<RejectCase> {};

// The absence of a frame is shown without a timed wait: a good "Set" follows on the same
// connection, and TCP keeps order, so a frame from the rejected one would have arrived first and
// been counted.
TEST_P(SetRejects, AnEntryAndSendsNothing) {
    ASSERT_NE(ConnectTcp(), nullptr);
    Type(GetParam().id, GetParam().text);
    Click(IDC_SET);
    // Stops the test when no box came up, as the next line reads the first one.
    ASSERT_EQ(m_host.messageBoxes.size(), 1u);
    EXPECT_EQ(m_host.messageBoxes[0].text, GetParam().message);

    // A good "Set" after it is the first record on the connection: the rejected one sent none.
    Type(GetParam().id, "7");
    // Called for its wait; the record itself does not matter here. "7" is a valid entry for all
    // the controls in the table.
    SetAndStore();
    EXPECT_EQ(server.FramesOfType(wiretest::SET_CONFIG_TYPE).size(), 1u);
    EXPECT_EQ(model().ConfigWrites(), 1u);
}

// 1024 is the first value past the limit. "x1" and "-1" fail earlier, when the text is read as an
// unsigned number, and so bring the other message.
INSTANTIATE_TEST_SUITE_P(
    Cases, SetRejects,
    testing::Values(RejectCase{"Pwm1InitAbove1023", IDC_PWM1_INIT, "1024",
                               StringFormat(DDV_MSG_RANGE, 0u, 1023u)},
                    RejectCase{"Pwm2InitAbove1023", IDC_PWM2_INIT, "5000",
                               StringFormat(DDV_MSG_RANGE, 0u, 1023u)},
                    RejectCase{"MacNotANumber", IDC_MAC3, "x1", DDX_MSG_UNSIGNED},
                    RejectCase{"BoardPortSigned", IDC_BOARD_PORT, "-1", DDX_MSG_UNSIGNED}),
    [](const testing::TestParamInfo<RejectCase>& info) { return std::string(info.param.name); });

// ---- "Get" -----------------------------------------------------------------------------------

TEST_F(ConfigCommands, SetThenGetLeavesEveryControlOfTheGroupAsItWas) {
    ASSERT_NE(ConnectTcp(), nullptr);
    // Values off the defaults in every kind of control, all within their field widths.
    Type(IDC_MAC2, "17");
    // 6001 fits 16 bits. A value such as 70000 would be cut by "Set", and "Get" would then rightly
    // show another number.
    Type(IDC_BOARD_PORT, "6001");
    Type(IDC_PWM1_INIT, "12");
    Type(IDC_PWM2_INIT, "1023");
    Click(IDC_DO_INIT3);
    Click(IDC_DO_INIT14);
    Click(IDC_AI_ENABLE5);
    SetAddress(IDC_IP_BOARD, MakeIpAddress(10, 0, 0, 9));
    const SettingsView before = View();

    // Waits for the store, so that "Get" cannot read the record from before it.
    SetAndStore();
    Click(IDC_GET);
    // The window already shows the expected values, so the comparison below would also pass if
    // "Get" had done nothing. The count shows that a record was sent back.
    EXPECT_EQ(server.RepliesSent(sim::ReplyKind::Config), 1u);
    EXPECT_EQ(View(), before);
}

TEST_F(ConfigCommands, GetPutsBackWhatSetStored) {
    ASSERT_NE(ConnectTcp(), nullptr);
    // Turns output 2 on, and the next click turns AI10 off.
    Click(IDC_DO_INIT2);
    Click(IDC_AI_ENABLE10);
    Type(IDC_MAC4, "1");
    const SettingsView sent = View();
    SetAndStore();

    // The operator changes the group; "Get" shows what the board holds again.
    Type(IDC_MAC4, "99");
    Type(IDC_PWM1_INIT, "300");
    // Clicks toggle: output 2 goes off again and AI10, below, on again, both against the stored
    // record. Output 9 was never on, so "Get" has to clear it.
    Click(IDC_DO_INIT2);
    Click(IDC_DO_INIT9);
    Click(IDC_AI_ENABLE10);
    SetAddress(IDC_IP_GATEWAY, MakeIpAddress(1, 2, 3, 4));
    // Guards the final comparison, which would prove nothing if the edits had left the group as it
    // was sent.
    ASSERT_NE(View(), sent);

    Click(IDC_GET);
    EXPECT_EQ(View(), sent);
}

TEST_F(ConfigCommands, GetShowsEveryFieldOfTheBoardsRecord) {
    // Put straight into the model, not through "Set", so a mistake made alike in writing and
    // reading cannot cancel out.
    model().SetConfig({1,    2,    3,    4,    5, 250, // MAC
                       10,   20,   30,   40,           // IP
                       255,  255,  254,  0,            // mask
                       10,   20,   30,   1,            // gateway
                       0x39, 0x30,                     // port 12345
                       0xA5, 0x3C,                     // outputs 1, 3, 6, 8 and 11, 12, 13, 14
                       0xFF, 0x03, 0x07, 0x00,         // PWM 1023, 7
                       0x81, 0x01});                   // AI1, AI8, AI9
    ASSERT_NE(ConnectTcp(), nullptr);
    Click(IDC_GET);

    // The view is read straight after the click, so "Get" must have filled the controls by the
    // time its handler returns.
    const std::array<const char*, 6> mac = {"1", "2", "3", "4", "5", "250"};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(Text(IDC_MAC1 + i), mac[static_cast<std::size_t>(i)]) << i;
    }
    EXPECT_EQ(Address(IDC_IP_BOARD), MakeIpAddress(10, 20, 30, 40));
    EXPECT_EQ(Address(IDC_IP_MASK), MakeIpAddress(255, 255, 254, 0));
    EXPECT_EQ(Address(IDC_IP_GATEWAY), MakeIpAddress(10, 20, 30, 1));
    EXPECT_EQ(Text(IDC_BOARD_PORT), "12345");
    // The lowest bit is the lowest output: 0xA5 is 1010 0101, bits 0, 2, 5 and 7, so outputs 1, 3,
    // 6 and 8. 0x3C has bits 2 to 5, which in the second byte are outputs 11 to 14.
    const std::array<bool, 16> outputs = {true,  false, true, false, false, true, false, true,
                                          false, false, true, true,  true,  true, false, false};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(Checked(IDC_DO_INIT1 + i), outputs[static_cast<std::size_t>(i)]) << i;
        EXPECT_EQ(Checked(IDC_DO_INIT9 + i), outputs[static_cast<std::size_t>(8 + i)]) << i;
    }
    EXPECT_EQ(Text(IDC_PWM1_INIT), "1023");
    EXPECT_EQ(Text(IDC_PWM2_INIT), "7");
    // 0x81 has bits 0 and 7, AI1 and AI8; bit 0 of the second byte is AI9.
    const std::array<bool, 10> analog = {true,  false, false, false, false,
                                         false, false, true,  true,  false};
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(Checked(IDC_AI_ENABLE1 + i), analog[static_cast<std::size_t>(i)]) << i;
    }
    // The connection's own address and port take no part in the record.
    std::uint32_t connect = 0;
    dlg().GetDlgItemAs<CIPAddressCtrl>(IDC_IP_CONNECT)->GetAddress(connect);
    EXPECT_EQ(connect, MakeIpAddress(127, 0, 0, 1));
    EXPECT_EQ(Text(IDC_PORT), std::to_string(server.Port()));
}

// Ten channels use just the two low bits of byte 27. The six above them belong to no control and
// must not reach other boxes.
TEST_F(ConfigCommands, GetWithByte27AllOnesChecksOnlyAi9AndAi10) {
    Record record = DEFAULT_RECORD;
    record[OFFSET_ANALOG_ENABLE] = 0x00;
    record[OFFSET_ANALOG_ENABLE + 1] = 0xFF;
    model().SetConfig(record);
    ASSERT_NE(ConnectTcp(), nullptr);
    Click(IDC_GET);
    // AI9 and AI10 are checked in the starting window too, so the last two checks mean something
    // only once a reply has gone out.
    ASSERT_EQ(server.RepliesSent(sim::ReplyKind::Config), 1u);
    for (int id = IDC_AI_ENABLE1; id <= IDC_AI_ENABLE8; ++id) {
        EXPECT_FALSE(Checked(id)) << id;
    }
    EXPECT_TRUE(Checked(IDC_AI_ENABLE9));
    EXPECT_TRUE(Checked(IDC_AI_ENABLE10));
}

// A board whose reply does not come in time, or is not a whole configuration.
struct SilentCase {
    const char* name;
    sim::ReplyFault fault;
    // Set for the case whose reply is whole but too late; the test then also checks that it was
    // really sent.
    bool comesLater; // the reply arrives after the wait is over
};

void PrintTo(const SilentCase& c, std::ostream* os) {
    *os << c.name;
}

sim::ReplyFault Withheld() {
    sim::ReplyFault fault;
    fault.withhold = true;
    return fault;
}
sim::ReplyFault Late() {
    sim::ReplyFault fault;
    fault.delay = 150ms; // past the link's 100 ms wait, inside the watch below
    return fault;
}
// A configuration reply one byte short of the 28-byte record: no record, whatever it holds.
sim::ReplyFault CutShort() {
    sim::ReplyFault fault;
    fault.cutTo = 27;
    return fault;
}
// An answer in time, but of another kind than the request asked for.
sim::ReplyFault OtherKind() {
    sim::ReplyFault fault;
    fault.otherKind = true;
    return fault;
}

class GetWithoutReply : public ConfigCommands, public testing::WithParamInterface<SilentCase> {};

// Checks the window twice: right after the click, when the wait for the reply has ended, and then
// over a quiet watch in which a late reply has time to arrive.
TEST_P(GetWithoutReply, LeavesTheWindowUnchanged) {
    model().SetConfig(Record{}); // would show as zeros everywhere
    ASSERT_NE(ConnectTcp(), nullptr);
    // Has to be queued before the click, or the request could be answered normally.
    server.QueueFault(sim::ReplyKind::Config, GetParam().fault);
    const SettingsView before = View();

    Click(IDC_GET);
    // Shows that "Get" did ask, so the unchanged window comes from the reply and not from a
    // request that was never made.
    EXPECT_EQ(server.FramesOfType(wiretest::GET_CONFIG_TYPE).size(), 1u);
    EXPECT_EQ(View(), before);
    // Whatever comes later fills nothing by itself.
    EXPECT_FALSE(TickUntil([&] { return View() != before; }, QUIET_WATCH));
    if (GetParam().comesLater) {
        // Without this the late case could pass with no reply sent at all, which is what the
        // withheld case covers.
        EXPECT_EQ(server.RepliesSent(sim::ReplyKind::Config), 1u);
    }
    EXPECT_TRUE(m_host.messageBoxes.empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, GetWithoutReply,
                         testing::Values(SilentCase{"Withheld", Withheld(), false},
                                         SilentCase{"Late", Late(), true},
                                         SilentCase{"IdentificationInstead", OtherKind(), false},
                                         SilentCase{"RecordCutShort", CutShort(), false}),
                         [](const testing::TestParamInfo<SilentCase>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
