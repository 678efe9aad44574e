// The USB link against the simulator's HID personality, through the fake hidapi.

#include "board/IOBoardUSB.h"
#include "sim/SimHid.h"
#include "tests/board/ImageSnapshot.h"
#include "tests/board/TestBytes.h"
#include "tests/support/FakeHidapi.h"
#include "tests/support/Wait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using boardtest::Bytes;
using boardtest::Concat;
using boardtest::ImageSnapshot;
using boardtest::NewImage;
using boardtest::Repeat;
using boardtest::Snapshot;
using boardtest::Words;
using testsupport::WaitUntil;

// Generous bound that only catches a hang.
constexpr std::chrono::milliseconds HANG_BOUND{1000};
// Enough steps to see that a state lasts.
constexpr std::size_t MANY_REQUESTS = 30;

// Where the output codes lie in a write request: report id, 82, length, A1 16, the codes.
constexpr std::size_t REQUEST_CODES = 5;
constexpr std::size_t REQUEST_COMMAND = 1;

const Bytes READ_REQUEST = Concat({{0x00, 0x81}, Repeat(0, 63)});

Bytes WriteRequest(const sim::OutputCommands& codes, const sim::PwmValues& pwm) {
    return Concat({{0x00, 0x82, 0x18, 0xA1, 0x10},
                   Bytes(codes.begin(), codes.end()),
                   {0xA5, 0x04},
                   Words({pwm[0], pwm[1]}),
                   Repeat(0, 38)});
}

bool IsWrite(const sim::SimHidRequest& r) {
    return r.bytes.size() > REQUEST_COMMAND && r.bytes[REQUEST_COMMAND] == 0x82;
}

std::size_t Writes(sim::SimHid& hid) {
    const auto requests = hid.Requests();
    return static_cast<std::size_t>(std::count_if(requests.begin(), requests.end(), IsWrite));
}

void StoreOutput(CIOBoard& board, std::size_t index, std::uint8_t code) {
    std::lock_guard<std::mutex> lock(board.m_lock);
    board.m_pOutputSet[index] = code;
}

class UsbLinkTest : public testing::Test {
protected:
    UsbLinkTest() { hid.Model().FreezeInputs(true); }
    ~UsbLinkTest() override { fakehid::SetInitFails(false); }

    // Creates the link and waits until it has decoded its first status.
    std::unique_ptr<CIOBoardUSB> RunningLink(bool monitorOnly = false) {
        auto link = std::make_unique<CIOBoardUSB>(monitorOnly);
        EXPECT_TRUE(WaitUntil([&] { return link->m_bUpdated.load(); }));
        return link;
    }

    sim::SimHid hid;
    fakehid::ScopedInstall installed{hid};
};

TEST_F(UsbLinkTest, LinkTypeIsZeroWhateverTheState) {
    auto link = std::make_unique<CIOBoardUSB>(false);
    EXPECT_EQ(link->GetLinkType(), 0);
    ASSERT_TRUE(WaitUntil([&] { return link->m_bConnected.load(); }));
    EXPECT_EQ(link->GetLinkType(), 0);
    hid.Unplug();
    ASSERT_TRUE(WaitUntil([&] { return !link->m_bConnected; }));
    EXPECT_EQ(link->GetLinkType(), 0);
}

TEST_F(UsbLinkTest, OpensByIdsWithoutSerialAndReadsWithoutWaiting) {
    auto link = RunningLink();
    link.reset();
    const fakehid::Counters c = fakehid::GetCounters();
    EXPECT_EQ(c.open, 1U);
    EXPECT_EQ(c.openWithSerial, 0U);
    EXPECT_EQ(c.setNonblocking, 1U);
    EXPECT_EQ(c.blockingReads, 0U);
    EXPECT_EQ(hid.OpenCount(), 1U);
}

// With a device path the link opens that device only, one of several a machine may hold.
TEST_F(UsbLinkTest, DevicePathPicksTheDevice) {
    {
        CIOBoardUSB elsewhere(true, "/dev/hidraw-other");
        ASSERT_TRUE(WaitUntil([] { return fakehid::GetCounters().openFailed >= 5; }));
        EXPECT_FALSE(elsewhere.m_bConnected);
        EXPECT_EQ(hid.OpenCount(), 0U);
    }
    CIOBoardUSB there(true, fakehid::FAKE_HID_PATH);
    EXPECT_TRUE(WaitUntil([&] { return there.m_bUpdated.load(); }));
    EXPECT_EQ(hid.OpenCount(), 1U);
}

TEST_F(UsbLinkTest, MonitorOnlySendsReadRequestsOnly) {
    auto link = RunningLink(true);
    ASSERT_TRUE(WaitUntil([&] { return hid.RequestCount() >= MANY_REQUESTS; }));
    link.reset();
    for (const sim::SimHidRequest& r : hid.Requests()) {
        ASSERT_EQ(r.bytes, READ_REQUEST);
    }
    EXPECT_EQ(hid.Model().OutputBlocksApplied(), 0U);
}

TEST_F(UsbLinkTest, FirstReadThenWriteRequests) {
    auto link = std::make_unique<CIOBoardUSB>(false);
    ASSERT_TRUE(WaitUntil([&] { return Writes(hid) > 0; }));
    link.reset();

    const auto requests = hid.Requests();
    const auto firstWrite = std::find_if(requests.begin(), requests.end(), IsWrite);
    ASSERT_NE(firstWrite, requests.begin()); // the status comes first
    for (auto r = requests.begin(); r != firstWrite; ++r) {
        EXPECT_EQ(r->bytes, READ_REQUEST);
    }
    // The board reports all outputs off and PWM 0, so the seeded wanted values are the same.
    const Bytes expected = Concat({{0x00, 0x82, 0x18, 0xA1, 0x10},
                                   Repeat(0x01, 16),
                                   {0xA5, 0x04, 0x00, 0x00, 0x00, 0x00},
                                   Repeat(0, 38)});
    ASSERT_EQ(expected.size(), 65U);
    EXPECT_EQ(firstWrite->bytes, expected);
    // Never a read request again.
    EXPECT_TRUE(std::all_of(firstWrite, requests.end(), IsWrite));
}

TEST_F(UsbLinkTest, FirstReplySeedsWantedValues) {
    const sim::OutputCommands reported = {2, 1, 50, 51, 52, 53, 54, 55, 2, 2, 1, 1, 2, 1, 2, 1};
    const sim::PwmValues pwm = {300, 1023};
    hid.Model().SetReportedCommands(reported);
    hid.Model().SetPwm(pwm);

    auto link = std::make_unique<CIOBoardUSB>(false);
    ASSERT_TRUE(WaitUntil([&] { return Writes(hid) > 0; }));
    const ImageSnapshot image = Snapshot(*link);
    link.reset();

    EXPECT_FALSE(image.firstRead);
    EXPECT_TRUE(std::equal(reported.begin(), reported.end(), image.outputSet.begin()));
    EXPECT_TRUE(std::equal(reported.begin(), reported.end(), image.outputActual.begin()));
    EXPECT_EQ(image.pwmSet[0], pwm[0]);
    EXPECT_EQ(image.pwmSet[1], pwm[1]);
    const auto requests = hid.Requests();
    const auto firstWrite = std::find_if(requests.begin(), requests.end(), IsWrite);
    ASSERT_NE(firstWrite, requests.end());
    EXPECT_EQ(firstWrite->bytes, WriteRequest(reported, pwm));
}

TEST_F(UsbLinkTest, ReplyFillsTheImage) {
    sim::BoardModel& model = hid.Model();
    model.SetInputBits(0x800001);
    model.SetAnalogValues({10, 20, 30, 40, 50, 60, 70, 80, 90, 4095});
    model.SetDip(0x5A);
    auto link = RunningLink(true);
    const ImageSnapshot image = Snapshot(*link);
    EXPECT_EQ(image.inputBits, (std::array<std::uint8_t, 3>{0x01, 0x00, 0x80}));
    EXPECT_EQ(image.analog,
              (std::array<std::uint16_t, 10>{10, 20, 30, 40, 50, 60, 70, 80, 90, 4095}));
    EXPECT_EQ(image.dip, 0x5A);
}

// A reply report written out as the board sends it (report id removed): 81, the run's length
// 58, the six records, zeros to 64 bytes.
TEST_F(UsbLinkTest, ReplyReportAsTheBoardSendsItFillsTheImage) {
    fakehid::SetReplyReport(Concat({{0x81, 0x3A},
                                    {0xA0, 0x03, 0x01, 0x00, 0x80},
                                    {0xA1, 0x10, 0x02, 0x01, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37,
                                     0x02, 0x02, 0x01, 0x01, 0x02, 0x01, 0x02, 0x01},
                                    {0xA2, 0x02, 0x05, 0x80},
                                    {0xA3, 0x14},
                                    Words({10, 20, 30, 40, 50, 60, 70, 80, 90, 4095}),
                                    {0xA4, 0x01, 0x5A},
                                    {0xA5, 0x04, 0x2C, 0x01, 0xFF, 0x03},
                                    Repeat(0, 4)}));
    auto link = RunningLink();
    ImageSnapshot expected;
    expected.inputBits = {0x01, 0x00, 0x80};
    expected.outputActual = {2, 1, 50, 51, 52, 53, 54, 55, 2, 2, 1, 1, 2, 1, 2, 1};
    expected.outputSet = expected.outputActual; // the first status seeds the wanted values
    expected.outputBits = {0x05, 0x80};
    expected.analog = {10, 20, 30, 40, 50, 60, 70, 80, 90, 4095};
    expected.dip = 0x5A;
    expected.pwmActual = {300, 1023};
    expected.pwmSet = {300, 1023};
    expected.firstRead = false;
    EXPECT_EQ(Snapshot(*link), expected);
}

TEST_F(UsbLinkTest, BlinkOnceStaysInEveryWriteRequest) {
    constexpr std::size_t OUTPUT_3 = 2;
    constexpr std::uint8_t BLINK_ONCE_250MS = 101;
    auto link = RunningLink();
    ASSERT_TRUE(WaitUntil([&] { return Writes(hid) > 0; }));
    StoreOutput(*link, OUTPUT_3, BLINK_ONCE_250MS);

    const auto carrying = [&] {
        const auto requests = hid.Requests();
        return std::count_if(requests.begin(), requests.end(), [&](const sim::SimHidRequest& r) {
            return IsWrite(r) && r.bytes[REQUEST_CODES + OUTPUT_3] == BLINK_ONCE_250MS;
        });
    };
    ASSERT_TRUE(WaitUntil([&] { return carrying() >= static_cast<long>(MANY_REQUESTS); }));
    const ImageSnapshot image = Snapshot(*link);
    link.reset();

    EXPECT_EQ(image.outputSet[OUTPUT_3], BLINK_ONCE_250MS);
    const auto requests = hid.Requests();
    const auto first = std::find_if(requests.begin(), requests.end(), [&](const auto& r) {
        return r.bytes[REQUEST_CODES + OUTPUT_3] == BLINK_ONCE_250MS;
    });
    for (auto r = first; r != requests.end(); ++r) {
        ASSERT_TRUE(IsWrite(*r));
        ASSERT_EQ(r->bytes[REQUEST_CODES + OUTPUT_3], BLINK_ONCE_250MS);
    }
}

TEST_F(UsbLinkTest, WantedPwmGoesOut) {
    auto link = RunningLink();
    ASSERT_TRUE(link->SetPwm(0, 0x0123));
    ASSERT_TRUE(link->SetPwm(1, 1000));
    ASSERT_TRUE(WaitUntil([&] {
        const auto pwm = hid.Model().Pwm();
        return pwm[0] == 0x0123 && pwm[1] == 1000;
    }));
}

// A command stored through the link before the board's first status is the operator's: the
// status seeds only the outputs and PWM values nothing was stored in.
TEST_F(UsbLinkTest, CommandsStoredBeforeTheFirstStatusAreKept) {
    hid.Model().SetReportedCommands({2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2});
    hid.Model().SetPwm({100, 200});
    hid.SetSilent(true);
    auto link = std::make_unique<CIOBoardUSB>(false);
    ASSERT_TRUE(WaitUntil([&] { return link->m_bConnected.load(); }));
    ASSERT_TRUE(link->SetOutput(3, 1));
    ASSERT_TRUE(link->SetOutput(9, 53));
    ASSERT_TRUE(link->SetPwm(1, 777));
    EXPECT_FALSE(link->SetOutput(16, 2));
    ASSERT_FALSE(link->m_bUpdated) << "the first status came before the commands";
    hid.SetSilent(false);

    ASSERT_TRUE(WaitUntil([&] {
        const auto codes = hid.Model().ReportedCommands();
        return codes[3] == 1 && codes[9] == 53 && hid.Model().Pwm()[1] == 777;
    }));
    const auto codes = hid.Model().ReportedCommands();
    for (const std::size_t i : {0U, 1U, 2U, 4U, 8U, 10U, 15U}) {
        EXPECT_EQ(codes[i], 2) << "output " << i << " keeps the board's state";
    }
    EXPECT_EQ(hid.Model().Pwm()[0], 100);
}

// Replies the link must not decode: the image stays new and the link stays in first read.
struct IgnoredReplyCase {
    std::string name;
    std::function<void(sim::SimHid&)> fault;
};

void PrintTo(const IgnoredReplyCase& c, std::ostream* out) {
    *out << c.name;
}

class IgnoredReplyTest : public UsbLinkTest,
                         public testing::WithParamInterface<IgnoredReplyCase> {};

TEST_P(IgnoredReplyTest, StepSucceedsAndChangesNothing) {
    hid.Model().SetDip(7);
    hid.Model().SetReportedCommands({2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2});
    GetParam().fault(hid);

    auto link = std::make_unique<CIOBoardUSB>(false);
    ASSERT_TRUE(WaitUntil([&] { return hid.RequestCount() >= MANY_REQUESTS; }));
    // Still the first and only open: every step succeeded.
    EXPECT_TRUE(link->m_bConnected);
    EXPECT_EQ(fakehid::GetCounters().open, 1U);
    EXPECT_FALSE(link->m_bUpdated);
    EXPECT_EQ(Snapshot(*link), NewImage());
    for (const sim::SimHidRequest& r : hid.Requests()) {
        ASSERT_EQ(r.bytes, READ_REQUEST);
    }

    // Back to normal replies, the same link decodes them: the faults above were what held it.
    hid.ClearFaults();
    ASSERT_TRUE(WaitUntil([&] { return link->m_bUpdated.load(); }));
    EXPECT_EQ(Snapshot(*link).dip, 7);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, IgnoredReplyTest,
    testing::Values(
        IgnoredReplyCase{"NoReplyWaiting", [](sim::SimHid& h) { h.SetSilent(true); }},
        IgnoredReplyCase{"ForeignFirstByte", [](sim::SimHid& h) { h.SetFirstByte(0x80); }},
        IgnoredReplyCase{"WriteCommandAsFirstByte", [](sim::SimHid& h) { h.SetFirstByte(0x82); }},
        IgnoredReplyCase{"ZeroFirstByte", [](sim::SimHid& h) { h.SetFirstByte(0x00); }}),
    [](const testing::TestParamInfo<IgnoredReplyCase>& info) { return info.param.name; });

// A length byte above 62 is taken as 62: the whole run of the report is decoded and nothing
// past the report is read (the sanitizers watch the latter).
class LongLengthByteTest : public UsbLinkTest, public testing::WithParamInterface<int> {};

TEST_P(LongLengthByteTest, TakenAsTheReportsRun) {
    hid.Model().SetDip(0x33);
    hid.Model().SetPwm({11, 22});
    hid.SetLengthByte(static_cast<std::uint8_t>(GetParam()));
    auto link = RunningLink(true);
    const ImageSnapshot image = Snapshot(*link);
    EXPECT_EQ(image.dip, 0x33);
    // PWM is the last of the six records: the run was decoded to its end.
    EXPECT_EQ(image.pwmActual, (std::array<std::uint16_t, 2>{11, 22}));
}

INSTANTIATE_TEST_SUITE_P(Lengths, LongLengthByteTest, testing::Values(62, 63, 64, 200, 255));

// A report shorter than the buffer (a device that sends fewer bytes than its report size)
// is decoded only as far as it reached: the bytes past it in the buffer are the write
// request's, which must never read as the board's state.
class ShortReportTest : public UsbLinkTest, public testing::WithParamInterface<std::size_t> {};

TEST_P(ShortReportTest, ImageKeepsTheFullReportsValues) {
    constexpr std::size_t OUTPUT_1 = 0;
    constexpr std::uint16_t WANTED_PWM = 777;
    sim::BoardModel& model = hid.Model();
    model.SetReportedCommands({1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1});
    model.SetPwm({100, 200});
    model.SetDip(0x21);
    auto link = RunningLink();
    ASSERT_TRUE(WaitUntil([&] { return Writes(hid) > 0; }));
    const ImageSnapshot full = Snapshot(*link);
    ASSERT_EQ(full.outputActual[OUTPUT_1], 1);
    ASSERT_EQ(full.pwmActual[0], 100);

    fakehid::SetReportLength(GetParam());
    const std::uint64_t shortBefore = fakehid::GetCounters().readShort;
    StoreOutput(*link, OUTPUT_1, DO_ON);
    ASSERT_TRUE(link->SetPwm(0, WANTED_PWM));
    // The board took the wanted values, and the link went on reading short reports after it.
    ASSERT_TRUE(WaitUntil([&] {
        return model.ReportedCommands()[OUTPUT_1] == DO_ON && model.Pwm()[0] == WANTED_PWM &&
               fakehid::GetCounters().readShort >= shortBefore + MANY_REQUESTS;
    }));
    ImageSnapshot expected = full;
    expected.outputSet[OUTPUT_1] = DO_ON;
    expected.pwmSet[0] = WANTED_PWM;
    EXPECT_EQ(Snapshot(*link), expected);
    EXPECT_TRUE(link->m_bConnected);

    // Whole reports again: the image follows the board.
    fakehid::SetReportLength(std::nullopt);
    EXPECT_TRUE(WaitUntil([&] {
        const ImageSnapshot image = Snapshot(*link);
        return image.outputActual[OUTPUT_1] == DO_ON && image.pwmActual[0] == WANTED_PWM;
    }));
}

// The same cut from the very first report: it does not end the first read, so the first write
// request carries the board's own codes and PWM, not the image's initial ones.
TEST_P(ShortReportTest, FirstReportCutSeedsNothing) {
    sim::OutputCommands reported;
    reported.fill(1);
    reported[4] = 52;
    const sim::PwmValues pwm = {100, 200};
    sim::BoardModel& model = hid.Model();
    model.SetReportedCommands(reported);
    model.SetPwm(pwm);
    fakehid::SetReportLength(GetParam());
    const std::uint64_t shortBefore = fakehid::GetCounters().readShort;
    auto link = std::make_unique<CIOBoardUSB>(false);
    ASSERT_TRUE(
        WaitUntil([&] { return fakehid::GetCounters().readShort >= shortBefore + MANY_REQUESTS; }));
    for (const sim::SimHidRequest& r : hid.Requests()) {
        ASSERT_EQ(r.bytes, READ_REQUEST) << "no write before a whole report";
    }

    fakehid::SetReportLength(std::nullopt);
    ASSERT_TRUE(WaitUntil([&] { return Writes(hid) > 0; }));
    const auto requests = hid.Requests();
    const auto first = std::find_if(requests.begin(), requests.end(), IsWrite);
    ASSERT_NE(first, requests.end());
    EXPECT_EQ(first->bytes, WriteRequest(reported, pwm));
    EXPECT_EQ(model.ReportedCommands(), reported);
}

// 1: the command byte only; 2: no run byte; 7: the input record whole; 9 and 24: the output
// record cut after its header and inside its codes.
INSTANTIATE_TEST_SUITE_P(Lengths, ShortReportTest, testing::Values(1, 2, 3, 7, 9, 24));

TEST_F(UsbLinkTest, UnplugClosesAndReplugResumesWithWantedValues) {
    constexpr std::size_t OUTPUT_5 = 4;
    auto link = RunningLink();
    StoreOutput(*link, OUTPUT_5, DO_ON);
    ASSERT_TRUE(link->SetPwm(1, 500));
    ASSERT_TRUE(WaitUntil([&] { return hid.Model().OutputOn(OUTPUT_5); }));

    hid.Unplug();
    ASSERT_TRUE(WaitUntil([&] { return !link->m_bConnected; }));
    EXPECT_EQ(fakehid::OpenHandles(), 0U);
    // It keeps trying while the board is away.
    const std::uint64_t failedBefore = fakehid::GetCounters().openFailed;
    ASSERT_TRUE(WaitUntil([&] { return fakehid::GetCounters().openFailed >= failedBefore + 3; }));
    // Another state on the board must not be taken over: only a first read seeds.
    hid.Model().SetReportedCommands(
        {50, 50, 50, 50, 50, 50, 50, 50, 50, 50, 50, 50, 50, 50, 50, 50});
    hid.ClearRequests();

    hid.Replug();
    ASSERT_TRUE(WaitUntil([&] { return link->m_bConnected && hid.RequestCount() >= 3; }));
    const ImageSnapshot image = Snapshot(*link);
    link.reset();

    sim::OutputCommands wanted;
    wanted.fill(DO_OFF);
    wanted[OUTPUT_5] = DO_ON;
    const auto requests = hid.Requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.front().bytes, WriteRequest(wanted, {0, 500}));
    EXPECT_TRUE(std::equal(wanted.begin(), wanted.end(), image.outputSet.begin()));
    EXPECT_EQ(hid.OpenCount(), 2U);
}

TEST_F(UsbLinkTest, OneWriteAndAtMostOneReadPerStep) {
    auto link = RunningLink();
    ASSERT_TRUE(WaitUntil([&] { return hid.RequestCount() >= MANY_REQUESTS; }));
    hid.Unplug();
    ASSERT_TRUE(WaitUntil([&] { return !link->m_bConnected; }));
    hid.Replug();
    ASSERT_TRUE(WaitUntil([&] { return hid.OpenCount() == 2 && hid.RequestCount() > 0; }));
    link.reset();

    const fakehid::Counters c = fakehid::GetCounters();
    // A write that failed is followed by no read; every other write by exactly one.
    EXPECT_EQ(c.read + c.writeFailed, c.write);
    EXPECT_EQ(c.writeFailed + c.readFailed, 1U);
    EXPECT_EQ(c.close, 2U); // once after the failure, once by the destructor
    EXPECT_EQ(fakehid::OpenHandles(), 0U);
}

TEST_F(UsbLinkTest, NoBoardRetriesUntilDeleted) {
    fakehid::Install(nullptr);
    auto link = std::make_unique<CIOBoardUSB>(false);
    ASSERT_TRUE(WaitUntil([&] { return fakehid::GetCounters().openFailed >= 5; }));
    EXPECT_FALSE(link->m_bConnected);
    EXPECT_FALSE(link->m_bUpdated);
    EXPECT_EQ(Snapshot(*link), NewImage());
    const fakehid::Counters c = fakehid::GetCounters();
    EXPECT_EQ(c.open, c.openFailed);
    EXPECT_EQ(c.write, 0U);
    EXPECT_EQ(c.read, 0U);
    EXPECT_LT(testsupport::TimeOf([&] { link.reset(); }), HANG_BOUND);
}

// Each link starts and ends the HID library once, whatever happened in between.
struct LifetimeCase {
    std::string name;
    std::function<void(sim::SimHid&)> before;                // set up before the link exists
    std::function<bool(CIOBoardUSB&, sim::SimHid&)> reached; // state to reach before the delete
};

void PrintTo(const LifetimeCase& c, std::ostream* out) {
    *out << c.name;
}

class LinkLifetimeTest : public UsbLinkTest, public testing::WithParamInterface<LifetimeCase> {};

TEST_P(LinkLifetimeTest, InitAndExitOnceAndPromptDelete) {
    GetParam().before(hid);
    auto link = std::make_unique<CIOBoardUSB>(false);
    EXPECT_EQ(fakehid::GetCounters().init, 1U);
    ASSERT_TRUE(WaitUntil([&] { return GetParam().reached(*link, hid); }));
    EXPECT_EQ(fakehid::GetCounters().exit, 0U);

    EXPECT_LT(testsupport::TimeOf([&] { link.reset(); }), HANG_BOUND);
    const fakehid::Counters c = fakehid::GetCounters();
    EXPECT_EQ(c.init, 1U);
    EXPECT_EQ(c.exit, 1U);
    EXPECT_EQ(fakehid::OpenHandles(), 0U);
}

INSTANTIATE_TEST_SUITE_P(
    States, LinkLifetimeTest,
    testing::Values(LifetimeCase{"NoBoard", [](sim::SimHid&) { fakehid::Install(nullptr); },
                                 [](CIOBoardUSB&, sim::SimHid&) {
                                     return fakehid::GetCounters().openFailed >= 2;
                                 }},
                    LifetimeCase{"InitFails", [](sim::SimHid&) { fakehid::SetInitFails(true); },
                                 [](CIOBoardUSB& l, sim::SimHid&) { return l.m_bUpdated.load(); }},
                    LifetimeCase{"Running", [](sim::SimHid&) {},
                                 [](CIOBoardUSB&, sim::SimHid&) {
                                     return fakehid::GetCounters().write >= 5;
                                 }},
                    LifetimeCase{"SilentBoard", [](sim::SimHid& h) { h.SetSilent(true); },
                                 [](CIOBoardUSB&, sim::SimHid&) {
                                     return fakehid::GetCounters().readEmpty >= 5;
                                 }},
                    LifetimeCase{"Unplugged", [](sim::SimHid&) {},
                                 [](CIOBoardUSB& l, sim::SimHid& h) {
                                     // Unplug once the link runs, then wait for its failing
                                     // retries.
                                     if (l.m_bUpdated && h.Plugged()) {
                                         h.Unplug();
                                     }
                                     return !l.m_bConnected &&
                                            fakehid::GetCounters().openFailed >= 2;
                                 }}),
    [](const testing::TestParamInfo<LifetimeCase>& info) { return info.param.name; });

TEST_F(UsbLinkTest, EachLinkStartsAndEndsTheLibrary) {
    for (int n = 1; n <= 2; ++n) {
        auto link = RunningLink();
        link.reset();
        EXPECT_EQ(fakehid::GetCounters().init, static_cast<std::uint64_t>(n));
        EXPECT_EQ(fakehid::GetCounters().exit, static_cast<std::uint64_t>(n));
    }
}

} // namespace
