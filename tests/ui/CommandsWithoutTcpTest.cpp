// The TCP commands without a TCP link that carries them, one table over command and the ways of
// having no such link: nothing is sent, stored or shown. The window's simulator listens where
// the connection controls point all the while and has never been connected to, so a handler
// that connects anyway, or sends over any link, is seen there. (A lost link's own board has
// stopped listening: the link's worker would reconnect to it otherwise.)

#include "tests/ui/CommandsFixture.h"

#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace commandstest;

struct WithoutTcpCase {
    int command;
    NoTcpLink kind;
    bool rejectedEntry = false; // "PWM1: Init value" holds 2000, which the window rejects
};

std::string NameOf(const WithoutTcpCase& c) {
    return commandstest::NameOf(c.kind) + "Button" + std::to_string(c.command) +
           (c.rejectedEntry ? "RejectedEntry" : "");
}

void PrintTo(const WithoutTcpCase& c, std::ostream* os) {
    *os << NameOf(c);
}

std::vector<WithoutTcpCase> Cases() {
    std::vector<WithoutTcpCase> cases;
    for (const NoTcpLink kind : {NoTcpLink::None, NoTcpLink::Usb, NoTcpLink::DisconnectedTcp}) {
        for (const int command : TCP_COMMAND_IDS) {
            cases.push_back({command, kind});
        }
    }
    // Without any link "Set" does nothing at all: it does not even read the controls, so a
    // rejected entry shows no box either.
    cases.push_back({IDC_SET, NoTcpLink::None, true});
    return cases;
}

class CommandWithoutTcp : public CommandsFixture,
                          public testing::WithParamInterface<WithoutTcpCase> {};

TEST_P(CommandWithoutTcp, SendsStoresAndShowsNothing) {
    const WithoutTcpCase& c = GetParam();
    // A record that "Get" would put into the window if it ran.
    model().SetConfig({1,  2, 3, 4,   5,    6,    10,   0,    0,    1,    255,  0,    0,    0,
                       10, 0, 0, 254, 0x39, 0x30, 0xFF, 0xFF, 0x10, 0x00, 0x20, 0x00, 0x01, 0x00});
    MakeNoTcpLink(c.kind);
    if (HasFatalFailure()) {
        return;
    }
    Click(IDC_CAL_CHANNEL4);
    if (c.rejectedEntry) {
        Type(IDC_PWM1_INIT, "2000");
    }
    const std::string port = Text(IDC_BOARD_PORT);
    const std::string mac = Text(IDC_MAC1);
    server.ClearFrames();

    ASSERT_EQ(server.AcceptedCount(), 0u);
    Click(c.command);
    EXPECT_FALSE(TickUntil([&] { return server.AcceptedCount() > 0 || !server.Frames().empty(); },
                           QUIET_WATCH));
    EXPECT_EQ(server.AcceptedCount(), 0u);
    EXPECT_TRUE(m_host.messageBoxes.empty());
    EXPECT_TRUE(model().CalibrationLog().empty());
    EXPECT_EQ(model().ConfigWrites(), 0u);
    EXPECT_EQ(Text(IDC_BOARD_PORT), port);
    EXPECT_EQ(Text(IDC_MAC1), mac);
}

INSTANTIATE_TEST_SUITE_P(Table, CommandWithoutTcp, testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<WithoutTcpCase>& info) {
                             return NameOf(info.param);
                         });

} // namespace
