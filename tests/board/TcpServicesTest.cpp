// The TCP link's request services against the simulator over loopback: their exact frames,
// the not-connected case, replies in time, late, of the other kind or of the wrong size, and
// thousands of calls beside a running worker on a connection that breaks now and then.

#include "board/IOBoardTCP.h"
#include "sim/SimServer.h"
#include "tests/board/ImageSnapshot.h"
#include "tests/board/LoopbackPeer.h"
#include "tests/board/ScriptedBoard.h"
#include "tests/board/TestBytes.h"
#include "tests/support/Wait.h"
#include "tests/support/WireTypes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <future>
#include <memory>
#include <random>

namespace {

using namespace std::chrono_literals;
using boardtest::Bytes;
using boardtest::Concat;
using testsupport::TimeOf;
using testsupport::WaitUntil;
using Record = std::array<std::uint8_t, BOARD_CONFIG_SIZE>;

constexpr auto HANG = 1000ms;
// Room for a loaded machine above the services' own 100 ms.
constexpr auto WAIT_MARGIN = 100ms;

constexpr std::size_t HEADER_SIZE = 12;
constexpr std::uint32_t CALIBRATE = wiretest::CALIBRATE_TYPE;
constexpr std::uint32_t GET_CONFIG = wiretest::GET_CONFIG_TYPE;
constexpr std::uint32_t IDENTIFY = wiretest::IDENTIFY_TYPE;
constexpr std::uint32_t RESET = wiretest::RESET_TYPE;

Bytes Payload(const sim::ReceivedFrame& f) {
    return Bytes(f.bytes.begin() + HEADER_SIZE, f.bytes.end());
}

Bytes ToBytes(const Record& r) {
    return Bytes(r.begin(), r.end());
}

Record Numbered(std::uint8_t first) {
    Record r{};
    for (std::size_t i = 0; i < r.size(); ++i) {
        r[i] = static_cast<std::uint8_t>(first + i);
    }
    r[27] &= 0x03;
    return r;
}

// A link whose worker runs and has decoded its first status.
struct RunningLink {
    sim::SimServer server;
    std::unique_ptr<CIOBoardTCP> link;
    RunningLink() {
        link = std::make_unique<CIOBoardTCP>(server.Port(), true, false, sim::LOOPBACK_ADDRESS);
        EXPECT_TRUE(WaitUntil([&] { return link->m_bConnected && link->m_bUpdated; }));
    }
    CIOBoardTCP& operator*() { return *link; }
    CIOBoardTCP* operator->() { return link.get(); }
};

// A link without a worker, connected by one step of the test's own.
struct ConnectedLink {
    sim::SimServer server;
    CIOBoardTCP link{server.Port(), false, false, sim::LOOPBACK_ADDRESS};
    ConnectedLink() { EXPECT_TRUE(link.Exchange()); }
};

// ---- Frames --------------------------------------------------------------------------------

struct FrameCase {
    const char* name;
    std::function<void(CIOBoardTCP&)> call;
    std::uint32_t type;
    Bytes bytes;
};

TEST(TcpServices, SendTheirExactFrames) {
    BoardConfig config;
    config.mac = {0, 8, 220, 171, 205, 239};
    config.ip = {192, 168, 110, 77};
    config.mask = {255, 255, 255, 0};
    config.gateway = {192, 168, 110, 1};
    config.port = 5000;
    config.analogEnable = 0x03FF;
    const Bytes CAL_HEADER = {0x56, 0x34, 0x22, 0x11, 0x08, 0, 0, 0, 0x02, 0, 0, 0};
    const std::vector<FrameCase> cases = {
        {"MIN on AI3", [](CIOBoardTCP& l) { l.SendCalibration(2, CAL_MIN); }, CALIBRATE,
         Concat({CAL_HEADER, {0x02, 0xFB}})},
        {"CEN on AI1", [](CIOBoardTCP& l) { l.SendCalibration(0, CAL_CEN); }, CALIBRATE,
         Concat({CAL_HEADER, {0x00, 0xFC}})},
        {"CEN A on AI10", [](CIOBoardTCP& l) { l.SendCalibration(9, CAL_CEN_A); }, CALIBRATE,
         Concat({CAL_HEADER, {0x09, 0xFD}})},
        {"MAX on AI5", [](CIOBoardTCP& l) { l.SendCalibration(4, CAL_MAX); }, CALIBRATE,
         Concat({CAL_HEADER, {0x04, 0xFE}})},
        {"SAVE", [](CIOBoardTCP& l) { l.SendCalibration(0, CAL_SAVE); }, CALIBRATE,
         Concat({CAL_HEADER, {0x00, 0xFF}})},
        {"RESET", [](CIOBoardTCP& l) { l.SendCalibration(0, CAL_RESET); }, CALIBRATE,
         Concat({CAL_HEADER, {0x00, 0xFA}})},
        {"board reset",
         [](CIOBoardTCP& l) { l.SendReset(); },
         RESET,
         {0x56, 0x34, 0x22, 0x11, 0xFF, 0x11, 0x55, 0x11, 0, 0, 0, 0}},
        // No worker takes the replies here: the two waiting services send, then time out.
        {"read configuration",
         [](CIOBoardTCP& l) {
             Record destination{};
             l.ReadConfig(destination.data());
         },
         GET_CONFIG,
         {0x56, 0x34, 0x22, 0x11, 0x0D, 0, 0, 0, 0, 0, 0, 0}},
        {"identification",
         [](CIOBoardTCP& l) {
             std::string firmware, hardware;
             l.Identify(firmware, hardware);
         },
         IDENTIFY,
         {0x56, 0x34, 0x22, 0x11, 0x0E, 0, 0, 0, 0, 0, 0, 0}},
        {"write configuration", [&](CIOBoardTCP& l) { l.WriteConfig(config); },
         wiretest::SET_CONFIG_TYPE,
         Concat({{0x56, 0x34, 0x22, 0x11, 0x0C, 0, 0, 0, 0x1C, 0, 0, 0},
                 {0x00, 0x08, 0xDC, 0xAB, 0xCD, 0xEF, 0xC0, 0xA8, 0x6E, 0x4D,
                  0xFF, 0xFF, 0xFF, 0x00, 0xC0, 0xA8, 0x6E, 0x01, 0x88, 0x13,
                  0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0x03}})},
    };
    for (const FrameCase& c : cases) {
        SCOPED_TRACE(c.name);
        ConnectedLink l;
        c.call(l.link);
        const auto frame = l.server.WaitForFrameOfType(c.type, HANG);
        ASSERT_TRUE(frame);
        EXPECT_EQ(frame->bytes, c.bytes);
        EXPECT_EQ(l.server.FrameCount(), 1u);
    }
}

TEST(TcpServices, CalibrationOfAChannelOutsideTheAnalogInputsSendsNothing) {
    for (const std::uint32_t channel : {10u, 11u, 256u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(channel);
        ConnectedLink l;
        l.link.SendCalibration(channel, CAL_MIN);
        l.link.SendCalibration(1, CAL_MAX); // goes out after anything the first call sent
        const auto frame = l.server.WaitForFrameOfType(CALIBRATE, HANG);
        ASSERT_TRUE(frame);
        EXPECT_EQ(Payload(*frame), (Bytes{0x01, CAL_MAX}));
        EXPECT_EQ(l.server.FrameCount(), 1u);
        // The board logs a command just after it recorded the frame.
        ASSERT_TRUE(WaitUntil([&] { return !l.server.Model().CalibrationLog().empty(); }));
        EXPECT_EQ(l.server.Model().CalibrationLog(),
                  (std::vector<sim::CalibrationEntry>{{1, CAL_MAX}}));
    }
}

TEST(TcpServices, NotConnectedReturnFalseAtOnceAndSendNothing) {
    sim::SimServer server;
    CIOBoardTCP link(server.Port(), false, false, sim::LOOPBACK_ADDRESS);
    Record destination;
    destination.fill(0x77);
    std::string firmware = "old fw", hardware = "old hw";
    bool got = true;
    EXPECT_LT(TimeOf([&] { got = link.ReadConfig(destination.data()); }), REPLY_WAIT);
    EXPECT_FALSE(got);
    EXPECT_LT(TimeOf([&] { got = link.Identify(firmware, hardware); }), REPLY_WAIT);
    EXPECT_FALSE(got);
    link.WriteConfig(BoardConfig{});
    link.SendCalibration(0, CAL_SAVE);
    link.SendReset();
    Record untouched;
    untouched.fill(0x77);
    EXPECT_EQ(destination, untouched);
    EXPECT_EQ(firmware, "old fw");
    EXPECT_EQ(hardware, "old hw");
    EXPECT_EQ(server.AcceptedCount(), 0u);
    EXPECT_EQ(server.FrameCount(), 0u);
}

// ---- Replies -------------------------------------------------------------------------------

TEST(TcpServices, ReadConfigReturnsTheBoardsRecord) {
    RunningLink l;
    const Record stored = Numbered(0x30);
    l.server.Model().SetConfig(stored);
    Record destination{};
    ASSERT_TRUE(l->ReadConfig(destination.data()));
    EXPECT_EQ(destination, stored);
}

TEST(TcpServices, WrittenRecordIsReadBackUnchanged) {
    RunningLink l;
    const BoardConfig written = BoardConfig::Decode(Numbered(0x41));
    l->WriteConfig(written);
    ASSERT_TRUE(WaitUntil([&] { return l.server.Model().ConfigWrites() == 1; }));
    Record back{};
    ASSERT_TRUE(l->ReadConfig(back.data()));
    EXPECT_EQ(BoardConfig::Decode(back), written);
    EXPECT_EQ(back, written.Encode());
}

struct TextCase {
    const char* name;
    std::string firmware;
    std::string shown; // up to the first zero character
};

TEST(TcpServices, IdentificationTextsKeepTheirFullLength) {
    using namespace std::string_literals;
    const std::vector<TextCase> cases = {
        {"four letters", "ABCD", "ABCD"},
        {"five letters", "FW1.2", "FW1.2"},
        {"full field", "0123456789AB", "0123456789AB"},
        {"empty", "", ""},
        {"zero inside", "AB\0CD"s, "AB"},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.name);
        RunningLink l;
        l.server.Model().SetFirmwareText(c.firmware);
        l.server.Model().SetHardwareText("HW rev C");
        std::string firmware, hardware;
        ASSERT_TRUE(l->Identify(firmware, hardware));
        ASSERT_EQ(firmware.size(), FIRMWARE_TEXT_LENGTH);
        ASSERT_EQ(hardware.size(), HARDWARE_TEXT_LENGTH);
        EXPECT_EQ(std::string(firmware.c_str()), c.shown);
        EXPECT_EQ(firmware.substr(0, c.firmware.size()), c.firmware);
        EXPECT_EQ(firmware.substr(c.firmware.size()),
                  std::string(FIRMWARE_TEXT_LENGTH - c.firmware.size(), '\0'));
        EXPECT_EQ(hardware, "HW rev C"s + std::string(HARDWARE_TEXT_LENGTH - 8, '\0'));
    }
}

TEST(TcpServices, LateReplyIsFalseAndNeverAnswersTheNextCall) {
    RunningLink l;
    const Record first = Numbered(0x10), second = Numbered(0x90);
    l.server.Model().SetConfig(first);
    sim::ReplyFault late;
    late.delay = REPLY_WAIT + 50ms;
    l.server.QueueFault(sim::ReplyKind::Config, late);

    Record destination;
    destination.fill(0xEE);
    const Record untouched = destination;
    bool got = true;
    const auto took = TimeOf([&] { got = l->ReadConfig(destination.data()); });
    EXPECT_FALSE(got);
    EXPECT_GE(took, REPLY_WAIT);
    EXPECT_LT(took, REPLY_WAIT + WAIT_MARGIN);
    EXPECT_EQ(destination, untouched);

    // The late reply is still stored when it comes...
    ASSERT_TRUE(WaitUntil([&] {
        std::lock_guard<std::mutex> lock(l->m_replyLock);
        return l->m_bReplyReady;
    }));
    {
        std::lock_guard<std::mutex> lock(l->m_replyLock);
        EXPECT_EQ(ToBytes(first), Bytes(l->m_pConfig.get(), l->m_pConfig.get() + 28));
    }
    // ...but the next call takes only the reply to its own request.
    l.server.Model().SetConfig(second);
    ASSERT_TRUE(l->ReadConfig(destination.data()));
    EXPECT_EQ(destination, second);

    // The same for the identification.
    sim::ReplyFault lateId;
    lateId.delay = REPLY_WAIT + 50ms;
    l.server.QueueFault(sim::ReplyKind::Identify, lateId);
    l.server.Model().SetFirmwareText("OLD");
    std::string firmware = "kept", hardware = "kept";
    EXPECT_FALSE(l->Identify(firmware, hardware));
    EXPECT_EQ(firmware, "kept");
    ASSERT_TRUE(WaitUntil([&] {
        std::lock_guard<std::mutex> lock(l->m_replyLock);
        return l->m_bReplyReady;
    }));
    l.server.Model().SetFirmwareText("NEW");
    ASSERT_TRUE(l->Identify(firmware, hardware));
    EXPECT_EQ(std::string(firmware.c_str()), "NEW");
}

// A slow board that answers in order: the reply to a timed-out request lands just after the
// next call's request went out, inside its wait. It must not answer that call, which gets the
// board's fresh answer instead.
TEST(TcpServices, LateReplyInsideTheNextCallsWaitNeverAnswersIt) {
    constexpr auto INTO_THE_NEXT_WAIT = 50ms;
    RunningLink l;
    const Record stale = Numbered(0x10), fresh = Numbered(0x90);
    l.server.Model().SetConfig(stale);
    sim::ReplyFault slow;
    slow.lateBy = REPLY_WAIT + INTO_THE_NEXT_WAIT;
    l.server.QueueFault(sim::ReplyKind::Config, slow);
    Record destination{};
    ASSERT_FALSE(l->ReadConfig(destination.data()));
    l.server.Model().SetConfig(fresh);
    // The fresh record, or no answer within the wait (a loaded machine may delay the fresh
    // reply past it); never the stale one.
    if (l->ReadConfig(destination.data())) {
        EXPECT_EQ(destination, fresh);
    } else {
        EXPECT_EQ(destination, Record{}) << "a call that failed wrote nothing";
    }

    l.server.Model().SetFirmwareText("OLD");
    l.server.QueueFault(sim::ReplyKind::Identify, slow);
    std::string firmware, hardware;
    ASSERT_FALSE(l->Identify(firmware, hardware));
    l.server.Model().SetFirmwareText("NEW");
    if (l->Identify(firmware, hardware)) {
        EXPECT_EQ(std::string(firmware.c_str()), "NEW");
    } else {
        EXPECT_EQ(firmware, "") << "a call that failed wrote nothing";
    }
}

// A board that never answers one request: once it has answered a later step, that request's
// reply counts as lost, and the next calls are answered as usual.
TEST(TcpServices, RequestNeverAnsweredDoesNotSilenceLaterCalls) {
    RunningLink l;
    sim::ReplyFault never;
    never.withhold = true;
    l.server.QueueFault(sim::ReplyKind::Config, never);
    l.server.QueueFault(sim::ReplyKind::Identify, never);
    Record destination{};
    EXPECT_FALSE(l->ReadConfig(destination.data()));
    std::string firmware, hardware;
    EXPECT_FALSE(l->Identify(firmware, hardware));
    l.server.Model().SetConfig(Numbered(0x40));
    l.server.Model().SetFirmwareText("AGAIN");
    for (int call = 0; call < 3; ++call) {
        SCOPED_TRACE(call);
        EXPECT_TRUE(l->ReadConfig(destination.data()));
        EXPECT_EQ(destination, Numbered(0x40));
        EXPECT_TRUE(l->Identify(firmware, hardware));
        EXPECT_EQ(std::string(firmware.c_str()), "AGAIN");
    }
}

TEST(TcpServices, ReplyOfTheOtherKindNeverAnswers) {
    RunningLink l;
    l.server.Model().SetConfig(Numbered(0x20));
    Record previous{};
    ASSERT_TRUE(l->ReadConfig(previous.data()));

    sim::ReplyFault other;
    other.otherKind = true;
    l.server.QueueFault(sim::ReplyKind::Config, other);
    l.server.Model().SetFirmwareText("IDENT");
    Record destination;
    destination.fill(0xEE);
    const Record untouched = destination;
    EXPECT_FALSE(l->ReadConfig(destination.data()));
    EXPECT_EQ(destination, untouched);

    l.server.QueueFault(sim::ReplyKind::Identify, other);
    std::string firmware = "kept", hardware = "kept";
    EXPECT_FALSE(l->Identify(firmware, hardware));
    EXPECT_EQ(firmware, "kept");
    EXPECT_EQ(hardware, "kept");

    // Both replies were stored as what they are.
    std::lock_guard<std::mutex> lock(l->m_replyLock);
    EXPECT_EQ(std::string(l->m_strFirmware.c_str()), "IDENT");
    EXPECT_EQ(Bytes(l->m_pConfig.get(), l->m_pConfig.get() + 28), ToBytes(Numbered(0x20)));
}

TEST(TcpServices, ServiceWaitsNoLongerThanItsReplyWait) {
    RunningLink l;
    l.server.WithholdReplies(true);
    Record destination{};
    std::string firmware, hardware;
    for (int i = 0; i < 3; ++i) {
        bool got = true;
        auto took = TimeOf([&] { got = l->ReadConfig(destination.data()); });
        EXPECT_FALSE(got);
        EXPECT_LT(took, REPLY_WAIT + WAIT_MARGIN);
        took = TimeOf([&] { got = l->Identify(firmware, hardware); });
        EXPECT_FALSE(got);
        EXPECT_LT(took, REPLY_WAIT + WAIT_MARGIN);
    }
}

// A reply frame of any size, sent by the test in place of the board's own.
struct RawReplyCase {
    const char* name;
    std::uint32_t type;
    Bytes payload;
    bool answers;
};

TEST(TcpServices, RepliesOfTheWrongSizeStayInsideTheirBuffers) {
    Bytes config10 = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    Bytes big(300, 0xC3);
    Bytes ident20(20, 'x');
    const std::vector<RawReplyCase> cases = {
        // Cut short of its 28 bytes, a configuration is no record: "Get" would show zeros.
        {"configuration of 10 bytes", GET_CONFIG, config10, false},
        {"configuration of 300 bytes", GET_CONFIG, big, true},
        {"configuration of 0 bytes", GET_CONFIG, {}, false},
        {"identification of 20 bytes", IDENTIFY, ident20, true},
        {"identification of 300 bytes", IDENTIFY, big, true},
        {"identification of 0 bytes", IDENTIFY, {}, false},
    };
    for (const RawReplyCase& c : cases) {
        SCOPED_TRACE(c.name);
        RunningLink l;
        l.server.WithholdReplies(true);
        // The worker's own request is withheld; the test's frame answers the service instead.
        const std::size_t before = l.server.FramesOfType(c.type).size();
        Record destination{};
        std::string firmware, hardware;
        auto call = std::async(std::launch::async, [&] {
            return c.type == GET_CONFIG ? l->ReadConfig(destination.data())
                                        : l->Identify(firmware, hardware);
        });
        ASSERT_TRUE(l.server.WaitForFrame(
            [&, seen = std::size_t{0}](const sim::ReceivedFrame& f) mutable {
                return f.type == c.type && ++seen > before;
            },
            HANG));
        ASSERT_TRUE(l.server.SendRawToAll(sim::MakeFrame(c.type, c.payload)));
        ASSERT_EQ(call.get(), c.answers);
        if (!c.answers) {
            continue;
        }
        // What the reply lacks reads as zero; what it has beyond the record is not taken.
        Bytes expected = c.payload;
        expected.resize(128, 0);
        if (c.type == GET_CONFIG) {
            EXPECT_EQ(ToBytes(destination), Bytes(expected.begin(), expected.begin() + 28));
        } else {
            EXPECT_EQ(firmware, std::string(expected.begin(), expected.begin() + 12));
            EXPECT_EQ(hardware, std::string(expected.begin() + 12, expected.begin() + 52));
        }
    }
}

// Replies to the request services carry no status: a record that would read as one (A0 03, then
// three bytes of ones: every input on) leaves the image as it was and is stored as it stands.
struct RequestReplyCase {
    const char* name;
    Bytes frame; // as the board sends it
};

TEST(TcpServices, RepliesToRequestsLeaveTheImageAlone) {
    const Bytes record = {0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0xA0, 0x03, 0xFF, 0xFF,
                          0xFF, 0xFF, 0xFF, 0x00, 0xC0, 0xA8, 0x6E, 0x01, 0x88, 0x13,
                          0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0x03};
    const Bytes firmware = {0xA0, 0x03, 0xFF, 0xFF, 0xFF, 'F', 'W', 0, 0, 0, 0, 0};
    const std::vector<RequestReplyCase> cases = {
        {"configuration", Concat({{0x56, 0x34, 0x22, 0x11, 0x0D, 0, 0, 0, 0x1C, 0, 0, 0}, record})},
        {"identification", Concat({{0x56, 0x34, 0x22, 0x11, 0x0E, 0, 0, 0, 0x34, 0, 0, 0},
                                   firmware,
                                   boardtest::Repeat(0x41, 40)})},
    };
    for (const RequestReplyCase& c : cases) {
        SCOPED_TRACE(c.name);
        ConnectedLink l;
        l.server.Model().FreezeInputs(true);
        l.server.Model().SetInputBits(0);
        ASSERT_TRUE(l.link.Exchange()); // the first status: every input off
        const boardtest::ImageSnapshot before = boardtest::Snapshot(l.link);
        ASSERT_EQ(before.inputBits, (std::array<std::uint8_t, 3>{0, 0, 0}));
        // Only the test's frame comes back for the next step, then the step's own answer: a
        // status with nothing in it.
        l.server.WithholdReplies(true);
        ASSERT_TRUE(l.server.SendRawToAll(
            Concat({c.frame, {0x56, 0x34, 0x22, 0x11, 0x02, 0, 0, 0, 0, 0, 0, 0}})));
        ASSERT_TRUE(l.link.Exchange());
        EXPECT_EQ(boardtest::Snapshot(l.link), before);
        std::lock_guard<std::mutex> lock(l.link.m_replyLock);
        ASSERT_TRUE(l.link.m_bReplyReady);
        if (c.frame[4] == 0x0D) {
            EXPECT_EQ(Bytes(l.link.m_pConfig.get(), l.link.m_pConfig.get() + 28), record);
        } else {
            EXPECT_EQ(Bytes(l.link.m_strFirmware.begin(), l.link.m_strFirmware.end()), firmware);
            EXPECT_EQ(l.link.m_strHardware, std::string(40, 'A'));
        }
    }
}

TEST(TcpServices, ResetGoesOutAndTheLinkComesBack) {
    RunningLink l;
    l->SendReset();
    ASSERT_TRUE(l.server.WaitForFrameOfType(RESET, HANG));
    EXPECT_TRUE(WaitUntil([&] { return l.server.Model().ResetCount() == 1; }));
    EXPECT_TRUE(l.server.WaitForAccepted(2, 5000ms));
    EXPECT_TRUE(WaitUntil([&] { return l->m_bConnected.load(); }));
    EXPECT_EQ(l.server.ProtocolErrors(), 0u);
}

// ---- Two threads on one socket -------------------------------------------------------------

// What a frame of each type the link sends must look like.
bool WellFormed(const sim::ReceivedFrame& f) {
    if (f.magic != 0x11223456 || f.bytes.size() != HEADER_SIZE + f.size) {
        return false;
    }
    switch (f.type) {
    case wiretest::STATUS_REQUEST_TYPE:
    case GET_CONFIG:
    case IDENTIFY:
    case RESET:
        return f.size == 0;
    case wiretest::SET_OUTPUTS_TYPE:
        return f.size == 24 && f.bytes[12] == 0xA1 && f.bytes[13] == 16 && f.bytes[30] == 0xA5 &&
               f.bytes[31] == 4;
    case CALIBRATE:
        return f.size == 2 && f.bytes[12] < 10;
    case wiretest::SET_CONFIG_TYPE:
        return f.size == 28 && Payload(f) == ToBytes(Numbered(f.bytes[12]));
    default:
        return false;
    }
}

TEST(TcpServices, ThousandsOfCallsBesideTheWorkerOnlyEverSendWholeFrames) {
    RunningLink l;
    // The board drops every connection after a while; the worker keeps reconnecting.
    constexpr std::size_t FRAMES_PER_CONNECTION = 300;
    l.server.CloseAfterFrames(FRAMES_PER_CONNECTION, true);
    constexpr int CALLS = 4000;
    std::mt19937 rng(1234);
    std::uniform_int_distribution<int> pick(0, 63);
    int answered = 0, waiting = 0;
    std::chrono::milliseconds longest{0};
    // On a loaded machine the worker may reconnect only a few times in CALLS calls: the calls
    // go on until it has, within a deadline.
    constexpr std::size_t MIN_CONNECTIONS = 3;
    const auto giveUp = std::chrono::steady_clock::now() + testsupport::DEFAULT_DEADLINE * 4;
    for (int i = 0; i < CALLS || (l.server.AcceptedCount() <= MIN_CONNECTIONS &&
                                  std::chrono::steady_clock::now() < giveUp);
         ++i) {
        {
            // The window's own use of the image goes on meanwhile.
            std::lock_guard<std::mutex> lock(l->m_lock);
            l->m_pOutputSet[static_cast<std::size_t>(i) % DIGITAL_OUTPUTS] =
                (i % 7 == 0) ? 101 : DO_ON;
        }
        l->SetPwm(static_cast<std::uint32_t>(i) % PWM_OUTPUTS, static_cast<std::uint16_t>(i));
        const int what = pick(rng);
        if (what < 28) {
            l->SendCalibration(static_cast<std::uint32_t>(what) % ANALOG_INPUTS, CAL_MIN);
        } else if (what < 56) {
            l->WriteConfig(BoardConfig::Decode(Numbered(static_cast<std::uint8_t>(i))));
        } else if (what < 59) {
            l->SendCalibration(ANALOG_INPUTS + 1, CAL_MAX); // sends nothing
        } else if (what == 59) {
            if (i % 2 == 0) {
                l->SendReset(); // the board drops the connection and reboots
            }
        } else {
            ++waiting;
            Record destination{};
            std::string firmware, hardware;
            bool got = false;
            const auto took = TimeOf([&] {
                got = what % 2 == 0 ? l->ReadConfig(destination.data())
                                    : l->Identify(firmware, hardware);
            });
            longest = std::max(longest, took);
            answered += got ? 1 : 0;
        }
    }
    l.link.reset();

    const auto frames = l.server.Frames();
    std::size_t bad = 0;
    for (const auto& f : frames) {
        if (!WellFormed(f)) {
            ++bad;
            ADD_FAILURE() << "malformed frame of type " << f.type << " size " << f.size
                          << " on connection " << f.connection;
            if (bad > 5) {
                break;
            }
        }
    }
    EXPECT_EQ(bad, 0u);
    EXPECT_EQ(l.server.ProtocolErrors(), 0u);
    EXPECT_GT(l.server.AcceptedCount(), MIN_CONNECTIONS)
        << "the connection was dropped now and then";
    // How many meet a dropped connection depends on the machine's pace; some must get through.
    EXPECT_GT(answered, 0) << "of " << waiting << " waiting calls";
    EXPECT_LT(longest, REPLY_WAIT + HANG);
    RecordProperty("frames", static_cast<int>(frames.size()));
}

} // namespace

namespace {

// A request the board never answers, whose wait ends only after the worker has read the status
// that answers a later step: no reply is owed any more, so the next call's own reply must
// answer it, even when that reply is the first frame the worker reads after the time-out.
TEST(TcpServices, RequestWhoseLaterStatusCameWithinItsWaitOwesNoReply) {
    ConnectedLink c;
    CIOBoardTCP& link = c.link;
    ASSERT_TRUE(link.Exchange()); // the first status: one step sent, one status read
    sim::ReplyFault never;
    never.withhold = true;
    c.server.QueueFault(sim::ReplyKind::Config, never);

    // The first call: its request goes out; within its wait the worker sends a step after it
    // and reads that step's status.
    std::size_t frames = c.server.FrameCount();
    Record destination{};
    auto first =
        std::async(std::launch::async, [&] { return link.ReadConfig(destination.data()); });
    ASSERT_TRUE(c.server.WaitForFrameCount(frames + 1, HANG));
    ASSERT_TRUE(link.Exchange());
    ASSERT_FALSE(first.get());

    // The second call: the board answers at once, before the worker's next step.
    c.server.Model().SetConfig(Numbered(0x30));
    frames = c.server.FrameCount();
    const std::uint64_t configs = c.server.RepliesSent(sim::ReplyKind::Config);
    auto second =
        std::async(std::launch::async, [&] { return link.ReadConfig(destination.data()); });
    ASSERT_TRUE(c.server.WaitForFrameCount(frames + 1, HANG));
    ASSERT_TRUE(WaitUntil([&] { return c.server.RepliesSent(sim::ReplyKind::Config) > configs; }));
    ASSERT_TRUE(link.Exchange());
    EXPECT_TRUE(second.get()) << "the board's answer to this very request was dropped";
    EXPECT_EQ(destination, Numbered(0x30));
}

// A board that once sent a status more than it was asked for (a copy in front of a status),
// then answers a request late: the request is still known to be owed its reply, so that reply
// never answers the next call. The peer is scripted: no step runs while the first call waits.
TEST(TcpServices, LateReplyAfterASurplusStatusNeverAnswersTheNextCall) {
    boardtest::ScriptedBoard board;
    ASSERT_TRUE(board.Connect());
    CIOBoardTCP& link = board.link;
    board.Send(boardtest::ScriptedBoard::Status(1));
    ASSERT_TRUE(link.Exchange());
    board.Send(Concat({boardtest::ScriptedBoard::Status(1), boardtest::ScriptedBoard::Status(2)}));
    ASSERT_TRUE(link.Exchange());
    ASSERT_EQ(boardtest::Snapshot(link).inputBits[0], 2);

    Record destination{};
    ASSERT_FALSE(link.ReadConfig(destination.data()));
    auto second = std::async(std::launch::async, [&] {
        Record r{};
        const bool answered = link.ReadConfig(r.data());
        return std::make_pair(answered, r);
    });
    // With the board: the status request, one output frame, the two requests.
    ASSERT_TRUE(WaitUntil([&] { return boardtest::QueuedBytes(board.peer) >= 12 + 36 + 12 + 12; }));
    const Record stale = Numbered(0x10), fresh = Numbered(0x90);
    board.Send(
        Concat({sim::MakeFrame(GET_CONFIG, ToBytes(stale)), boardtest::ScriptedBoard::Status(3)}));
    ASSERT_TRUE(link.Exchange());
    // A call that took the stale reply ends now: it is given the time to copy it before the
    // fresh record is stored (a call still waiting goes on waiting).
    constexpr auto TAKE_TIME = 20ms;
    (void)second.wait_for(TAKE_TIME);
    board.Send(
        Concat({sim::MakeFrame(GET_CONFIG, ToBytes(fresh)), boardtest::ScriptedBoard::Status(4)}));
    ASSERT_TRUE(link.Exchange());
    const auto [answered, record] = second.get();
    // The fresh record, or no answer within the wait (a loaded machine may delay the fresh
    // reply past it); never the stale one.
    if (answered) {
        EXPECT_EQ(record, fresh) << "the late reply answered the next call";
    } else {
        EXPECT_EQ(record, Record{}) << "a call that failed wrote nothing";
    }
    board.ClosePeer();
}

} // namespace

namespace {

// The same with the worker running: a board that ignored one "Get" and is asked again at once.
TEST(TcpServices, RequestNeverAnsweredDoesNotSilenceTheNextCallOfItsKind) {
    RunningLink l;
    sim::ReplyFault never;
    never.withhold = true;
    l.server.QueueFault(sim::ReplyKind::Config, never);
    Record destination{};
    EXPECT_FALSE(l->ReadConfig(destination.data()));
    l.server.Model().SetConfig(Numbered(0x40));
    EXPECT_TRUE(l->ReadConfig(destination.data()));
    EXPECT_EQ(destination, Numbered(0x40));
}

// ---- Waits of the caller's own ---------------------------------------------------------------

// A caller that may wait longer than the window (a script's time limit) takes the reply of a
// board that answers after REPLY_WAIT, with no second request going out.
TEST(TcpServices, ALongerWaitTakesTheReplyOfASlowBoard) {
    RunningLink l;
    const Record record = Numbered(0x21);
    l.server.Model().SetConfig(record);
    sim::ReplyFault slow;
    slow.delay = REPLY_WAIT + 150ms;
    l.server.SetStandingFault(sim::ReplyKind::Config, slow);
    l.server.SetStandingFault(sim::ReplyKind::Identify, slow);
    l.server.ClearFrames();
    Record destination{};
    ASSERT_TRUE(l->ReadConfig(destination.data(), ReplyWait{10 * HANG, nullptr}));
    EXPECT_EQ(destination, record);
    std::string firmware, hardware;
    ASSERT_TRUE(l->Identify(firmware, hardware, ReplyWait{10 * HANG, nullptr}));
    EXPECT_EQ(std::string(firmware.c_str()), "TVX-SIM 1.1");
    EXPECT_EQ(l.server.FramesOfType(GET_CONFIG).size(), 1u);
    EXPECT_EQ(l.server.FramesOfType(IDENTIFY).size(), 1u);
}

// A long wait ends without its reply once the caller's flag is set, and once the connection its
// request went out on is gone (no reply can come on another).
TEST(TcpServices, ALongWaitEndsOnItsFlagAndWithItsConnection) {
    RunningLink l;
    sim::ReplyFault never;
    never.withhold = true;
    l.server.SetStandingFault(sim::ReplyKind::Config, never);
    Record destination{};

    std::atomic<bool> abandon{false};
    auto flagged = std::async(std::launch::async, [&] {
        return l->ReadConfig(destination.data(), ReplyWait{60 * HANG, &abandon});
    });
    ASSERT_TRUE(l.server.WaitForFrameOfType(GET_CONFIG, 5 * HANG));
    abandon = true;
    ASSERT_EQ(flagged.wait_for(5 * HANG), std::future_status::ready);
    EXPECT_FALSE(flagged.get());

    l.server.ClearFrames();
    auto dropped = std::async(std::launch::async, [&] {
        return l->ReadConfig(destination.data(), ReplyWait{60 * HANG, nullptr});
    });
    ASSERT_TRUE(l.server.WaitForFrameOfType(GET_CONFIG, 5 * HANG));
    l.server.DropConnections();
    ASSERT_EQ(dropped.wait_for(5 * HANG), std::future_status::ready);
    EXPECT_FALSE(dropped.get());
}

} // namespace
