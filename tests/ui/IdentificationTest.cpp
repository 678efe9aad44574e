// "Identification" through the real window: the message box the operator sees for the
// simulated board's texts, answered through the modal seam, and when none is shown.

#include "sim/BoardModel.h"
#include "tests/ui/CommandsFixture.h"

#include <ostream>

namespace {

using namespace commandstest;

// Clicks the Identification button of the real window against a simulated board and checks the
// message box that follows, or that none does. Each case stores its texts in the board model,
// connects over TCP and clicks, then reads the boxes recorded in m_host and the identify frames
// the server received. The silent cases queue a reply fault between connecting and clicking, then
// click again without one to show that the exchange recovers.
constexpr const char* CAPTION = "Identification";

class Identification : public CommandsFixture {};

// ---- The box -------------------------------------------------------------------------------

struct TextCase {
    const char* name;
    std::string firmware; // as the board stores it (zero padded to 12 characters)
    std::string hardware; // (zero padded to 40 characters)
    std::string shown;
};

void PrintTo(const TextCase& c, std::ostream* os) {
    *os << c.name;
}

class IdentificationShows : public Identification, public testing::WithParamInterface<TextCase> {};

TEST_P(IdentificationShows, EachTextUpToItsFirstZero) {
    model().SetFirmwareText(GetParam().firmware);
    model().SetHardwareText(GetParam().hardware);
    ASSERT_NE(ConnectTcp(), nullptr);
    Click(IDC_IDENTIFICATION);

    // The test runs no tick of its own between the click and this check, so the box must be there
    // when Click returns.
    ASSERT_EQ(m_host.messageBoxes.size(), 1u);
    EXPECT_EQ(m_host.messageBoxes[0].text, GetParam().shown);
    EXPECT_EQ(m_host.messageBoxes[0].caption, CAPTION);
    EXPECT_EQ(m_host.messageBoxes[0].nType, MB_OK);
    // One click, one request: a repeated request would make this 2.
    EXPECT_EQ(server.FramesOfType(wiretest::IDENTIFY_TYPE).size(), 1u);
}

const std::string FULL_FIRMWARE = "FW-123456789";                             // 12 characters
const std::string FULL_HARDWARE = "HW-0123456789-0123456789-0123456789-0123"; // 40 characters

// ZeroInside gives std::string explicit lengths, because the literal alone would end at its first
// zero: the five characters AB, zero, CD must show as AB. FullLength leaves no padding zero to end
// either text.
INSTANTIATE_TEST_SUITE_P(
    Cases, IdentificationShows,
    testing::Values(TextCase{"ZeroPadded", "FW01", "HW-REV-B", "FW: FW01  ,  HW: HW-REV-B"},
                    TextCase{"FullLength", FULL_FIRMWARE, FULL_HARDWARE,
                             "FW: " + FULL_FIRMWARE + "  ,  HW: " + FULL_HARDWARE},
                    TextCase{"ZeroInside", std::string("AB\0CD", 5), std::string("X\0Y", 3),
                             "FW: AB  ,  HW: X"},
                    TextCase{"Empty", "", "", "FW:   ,  HW: "}),
    [](const testing::TestParamInfo<TextCase>& info) { return std::string(info.param.name); });

// ---- No box --------------------------------------------------------------------------------

struct SilentCase {
    const char* name;
    sim::ReplyFault fault;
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
    fault.delay = 150ms; // past the link's 100 ms wait
    return fault;
}
sim::ReplyFault ConfigurationInstead() {
    sim::ReplyFault fault;
    fault.otherKind = true;
    return fault;
}

class IdentificationWithoutReply : public Identification,
                                   public testing::WithParamInterface<SilentCase> {};

TEST_P(IdentificationWithoutReply, ShowsNothing) {
    model().SetFirmwareText("FW02");
    model().SetHardwareText("HW-NEXT");
    ASSERT_NE(ConnectTcp(), nullptr);
    // Queued after the connection is up and for identify replies alone, so the status polling does
    // not use it up.
    server.QueueFault(sim::ReplyKind::Identify, GetParam().fault);
    Click(IDC_IDENTIFICATION);
    EXPECT_EQ(server.FramesOfType(wiretest::IDENTIFY_TYPE).size(), 1u);
    // False is the wanted result: no box appeared during the whole watch, not even when the late
    // reply came in.
    EXPECT_FALSE(TickUntil([&] { return !m_host.messageBoxes.empty(); }, QUIET_WATCH));

    // The next request is answered in time and shows the board's texts, not a stale reply.
    Click(IDC_IDENTIFICATION);
    // The count covers both clicks, so the box can only belong to the second.
    ASSERT_EQ(m_host.messageBoxes.size(), 1u);
    EXPECT_EQ(m_host.messageBoxes[0].text, "FW: FW02  ,  HW: HW-NEXT");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IdentificationWithoutReply,
    testing::Values(SilentCase{"Withheld", Withheld()}, SilentCase{"Late", Late()},
                    SilentCase{"ConfigurationInstead", ConfigurationInstead()}),
    [](const testing::TestParamInfo<SilentCase>& info) { return std::string(info.param.name); });

} // namespace
