// The simulator's TCP personality over real loopback sockets: replies, recording, connections
// and every scripted fault.

#include "sim/SimServer.h"
#include "board/Frame.h"
#include "board/Records.h"

#include "sim/SimBootLoader.h"
#include "tests/sim/LoopbackClient.h"
#include "tests/support/Wait.h"

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <mutex>
#include <set>

namespace {

using namespace std::chrono_literals;
using simtest::Bytes;
using simtest::LoopbackClient;
using simtest::Request;

constexpr std::chrono::milliseconds DEADLINE{2000};
// 12 header bytes and a run of 58 make 70.
constexpr std::size_t STATUS_FRAME_SIZE = FRAME_HEADER_SIZE + sim::STATUS_RUN_SIZE;
// A 4-byte line index followed by 64 bytes of text, 68 in all, which is the 0x44 in the boot
// headers below.
constexpr std::size_t BOOT_PAYLOAD_SIZE = 4 + 64;

// The server is declared before the client, so the client is destroyed first and its connection
// ends while the server still exists.
class SimServerTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.Listening());
        ASSERT_NE(server.Port(), 0);
        ASSERT_TRUE(client.Connect(server.Port()));
        // Connect can succeed before the server has taken the connection into its books. Waiting
        // here makes this client connection 1, the number several tests rely on.
        ASSERT_TRUE(server.WaitForConnections(1, DEADLINE));
    }

    // Uses EXPECT because GoogleTest's ASSERT macros need a function returning void. The result is
    // simply the next frame on the connection, whatever its type, so a frame left unread by an
    // earlier step would be taken for this answer.
    std::optional<simtest::Frame> Ask(std::uint32_t type, const Bytes& payload = {}) {
        EXPECT_TRUE(client.Send(Request(type, payload)));
        return client.ReceiveFrame();
    }

    sim::SimServer server;
    LoopbackClient client;
};

Bytes OutputBlock(std::uint8_t code, std::uint16_t pwm1) {
    Bytes block{TAG_OUTPUTS, DIGITAL_OUTPUTS};
    block.insert(block.end(), DIGITAL_OUTPUTS, code);
    block.insert(block.end(), {TAG_PWM, 4, 0, 0, 0, 0});
    // The two PWM values are the last four bytes of the 24, so the first is at 24 - 4 = 20. The
    // second stays zero.
    PutU16LE(&block[block.size() - 4], pwm1);
    return block;
}

TEST_F(SimServerTest, StatusRequestIsAnsweredWithTheStatusRun) {
    server.Model().FreezeInputs(true);
    server.Model().SetAnalog(5, 5000);
    server.Model().SetDip(0xA5);
    const auto reply = Ask(MSG_STATUS_REQUEST);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->header.magic, FRAME_MAGIC);
    EXPECT_EQ(reply->header.type, MSG_STATUS);
    ASSERT_EQ(reply->header.size, sim::STATUS_RUN_SIZE);
    // The run on the right is computed after the reply was sent, so inputs that moved in between
    // would break the comparison.
    EXPECT_EQ(reply->payload, server.Model().StatusRun()) << "frozen inputs, steady outputs";
    EXPECT_EQ(reply->payload[0], TAG_INPUTS);
    // Analog values take two bytes each, so number 5 is at 29 + 10 = 39.
    EXPECT_EQ(GetU16LE(&reply->payload[29 + 2 * 5]), 5000); // TAG_ANALOG value bytes start at 29
    EXPECT_EQ(reply->payload[51], 0xA5);                    // TAG_DIP value byte
    EXPECT_TRUE(client.Quiet(50ms)) << "exactly one frame per request";

    const auto frame = server.WaitForFrameOfType(MSG_STATUS_REQUEST, DEADLINE);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->bytes, (Bytes{0x56, 0x34, 0x22, 0x11, 1, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(frame->connection, 1u);
    EXPECT_EQ(server.RepliesSent(sim::ReplyKind::Status), 1u);
}

// Every request kind the board answers, and its whole reply, byte by byte as the protocol lays
// them out (nothing here is built from a constant of either side).
struct WireCase {
    const char* name;
    Bytes request;
    Bytes reply;
};

// Lets a case below be written as its records in wire order, without working out offsets by hand.
Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

TEST_F(SimServerTest, AnswersEveryRequestKindWithTheseBytes) {
    const Bytes inputs = {0xA0, 0x03, 0x01, 0x00, 0x80};
    const Bytes analog = {0xA3, 0x14, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 7, 0, 8, 0, 9, 0, 10, 0};
    const Bytes dip = {0xA4, 0x01, 0xA5};
    const Bytes pwm = {0xA5, 0x04, 0x02, 0x01, 0x04, 0x03};
    const Bytes statusHeader = {0x56, 0x34, 0x22, 0x11, 0x02, 0, 0, 0, 0x3A, 0, 0, 0};
    // The header gives a size of 0x44, 68 bytes: the index -1 as four FF bytes and then 64 zero
    // bytes.
    const Bytes eraseRequest = Join(
        {{0x56, 0x34, 0x22, 0x11, 0x33, 0x22, 0x55, 0x11, 0x44, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF},
         Bytes(64, 0)});
    // Ten characters, which the boot line case pads with 54 zeros to the 64 text bytes of a line.
    const std::string eof = "00000001FF";
    // The cases run in this order on one connection and one model. The status case needs the
    // output codes still at their start value, and the set outputs case changes them. Both expect
    // the same PWM bytes, because the value set on the model beforehand equals the one the request
    // carries.
    const std::vector<WireCase> cases = {
        {"status request",
         {0x56, 0x34, 0x22, 0x11, 0x01, 0, 0, 0, 0, 0, 0, 0},
         Join({statusHeader,
               inputs,
               {0xA1, 0x10},
               Bytes(16, 0x01),
               {0xA2, 0x02, 0x00, 0x00},
               analog,
               dip,
               pwm})},
        {"set outputs",
         Join({{0x56, 0x34, 0x22, 0x11, 0x03, 0, 0, 0, 0x18, 0, 0, 0, 0xA1, 0x10},
               Bytes(16, 0x02),
               {0xA5, 0x04, 0x02, 0x01, 0x04, 0x03}}),
         Join({statusHeader,
               inputs,
               {0xA1, 0x10},
               Bytes(16, 0x02),
               {0xA2, 0x02, 0xFF, 0xFF},
               analog,
               dip,
               pwm})},
        {"get configuration",
         {0x56, 0x34, 0x22, 0x11, 0x0D, 0, 0, 0, 0, 0, 0, 0},
         {0x56, 0x34, 0x22, 0x11, 0x0D, 0,    0,    0,    0x1C, 0,    0,    0,    0x00, 0x08,
          0xDC, 0x00, 0x00, 0x01, 0xC0, 0xA8, 0x6E, 0x4D, 0xFF, 0xFF, 0xFF, 0x00, 0xC0, 0xA8,
          0x6E, 0x01, 0x88, 0x13, 0,    0,    0,    0,    0,    0,    0xFF, 0x03}},
        {"identification",
         {0x56, 0x34, 0x22, 0x11, 0x0E, 0, 0, 0, 0, 0, 0, 0},
         Join({{0x56, 0x34, 0x22, 0x11, 0x0E, 0, 0, 0, 0x34, 0, 0, 0, 'F', 'W', '1'},
               Bytes(9, 0),
               {'H', 'W'},
               Bytes(38, 0)})},
        {"boot erase",
         eraseRequest,
         {0x56, 0x34, 0x22, 0x11, 0x33, 0x22, 0x55, 0x11, 0x04, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"boot line",
         Join({{0x56, 0x34, 0x22, 0x11, 0x33, 0x22, 0x55, 0x11, 0x44, 0, 0, 0, 0x07, 0, 0, 0},
               Bytes(eof.begin(), eof.end()),
               Bytes(54, 0)}),
         {0x56, 0x34, 0x22, 0x11, 0x33, 0x22, 0x55, 0x11, 0x04, 0, 0, 0, 0x07, 0, 0, 0}},
    };
    sim::BoardModel& model = server.Model();
    model.FreezeInputs(true);
    model.SetInputBits(0x800001);
    model.SetAnalogValues({1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    model.SetDip(0xA5);
    // Each value has two different bytes, so a reply with the wrong byte order cannot match:
    // 0x0102 must arrive as 02 01.
    model.SetPwm({0x0102, 0x0304});
    model.SetFirmwareText("FW1");
    model.SetHardwareText("HW");
    for (const WireCase& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(client.Send(c.request));
        // Reading exactly the expected length finds a reply that is wrong or too short. One that
        // is too long leaves bytes behind, which the Quiet check then catches.
        EXPECT_EQ(client.ReceiveExactly(c.reply.size()), c.reply);
        EXPECT_TRUE(client.Quiet(20ms)) << "exactly one frame per request";
    }
    // The boot loader saw the two boot cases in order, with the four FF bytes of the erase read as
    // the signed index -1.
    EXPECT_EQ(server.BootLoader().RequestIndices(), (std::vector<std::int32_t>{-1, 7}));
}

TEST_F(SimServerTest, SetOutputsIsAppliedThenAnsweredWithTheNewStatus) {
    const Bytes block = OutputBlock(DO_ON, 777);
    const auto reply = Ask(MSG_SET_OUTPUTS, block);
    ASSERT_TRUE(reply);
    ASSERT_EQ(reply->header.type, MSG_STATUS);
    ASSERT_EQ(reply->payload.size(), sim::STATUS_RUN_SIZE);
    // The codes start at 7, after the 5-byte inputs record and the outputs tag and length, and end
    // before 23.
    EXPECT_EQ(Bytes(reply->payload.begin() + 7, reply->payload.begin() + 23), Bytes(16, DO_ON));
    EXPECT_EQ(reply->payload[25], 0xFF); // output bits: all on
    EXPECT_EQ(reply->payload[26], 0xFF);
    EXPECT_EQ(GetU16LE(&reply->payload[54]), 777);
    const auto frame = server.WaitForFrameOfType(MSG_SET_OUTPUTS, DEADLINE);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->bytes, Request(MSG_SET_OUTPUTS, block));
}

TEST_F(SimServerTest, ConfigurationIsStoredAndReadBackWithoutMovingTheServer) {
    const auto factory = Ask(MSG_GET_CONFIG);
    ASSERT_TRUE(factory);
    EXPECT_EQ(factory->header.type, MSG_GET_CONFIG);
    const sim::ConfigRecord expected = sim::FactoryConfig();
    EXPECT_EQ(factory->payload, Bytes(expected.begin(), expected.end()));

    // The bytes run from 0x30 to 0x4B, all different, so a byte stored in the wrong place shows up
    // in the comparison.
    Bytes record(sim::CONFIG_RECORD_SIZE);
    for (std::size_t i = 0; i < record.size(); ++i) {
        record[i] = static_cast<std::uint8_t>(0x30 + i);
    }
    // Bytes 18 and 19 hold the port, low byte first. The factory record has 88 13 there, which is
    // 5000.
    PutU16LE(&record[18], 1234); // a new port for the board
    ASSERT_TRUE(client.Send(Request(MSG_SET_CONFIG, record)));
    EXPECT_TRUE(client.Quiet(50ms)) << "no reply to a set";
    const auto stored = Ask(MSG_GET_CONFIG);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->payload, record);

    const std::uint16_t port = server.Port();
    LoopbackClient again;
    // The record now names port 1234, but it is only data to the simulator: its socket stays on
    // the port it had.
    EXPECT_TRUE(again.Connect(port)) << "still listening where it was";
    EXPECT_EQ(server.Port(), port);
}

TEST_F(SimServerTest, IdentifyAnswersTheTwoPaddedTexts) {
    server.Model().SetFirmwareText("ABCD");
    server.Model().SetHardwareText("board");
    const auto reply = Ask(MSG_IDENTIFY);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->header.type, MSG_IDENTIFY);
    ASSERT_EQ(reply->payload.size(), sim::IDENTIFICATION_SIZE);
    Bytes expected(sim::IDENTIFICATION_SIZE, 0);
    std::copy_n("ABCD", 4, expected.begin());
    // The first text has 12 bytes and the second starts right after it. Both are filled up with
    // zeros.
    std::copy_n("board", 5, expected.begin() + 12);
    EXPECT_EQ(reply->payload, expected);
}

TEST_F(SimServerTest, CalibrationIsLoggedWithoutReply) {
    ASSERT_TRUE(client.Send(Request(MSG_CALIBRATE, {2, 0xFB})));
    ASSERT_TRUE(client.Send(Request(MSG_CALIBRATE, {0, 0xFF})));
    ASSERT_TRUE(client.Send(Request(MSG_CALIBRATE, {7}))); // too short: not a command
    // Calibration has no reply to wait for, so this request serves as the marker: frames of one
    // connection are handled in order, and once its answer is here the three before it have been
    // dealt with.
    const auto status = Ask(MSG_STATUS_REQUEST);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->header.type, MSG_STATUS) << "the first frame back answers the status";
    EXPECT_EQ(server.Model().CalibrationLog(),
              (std::vector<sim::CalibrationEntry>{{2, 0xFB}, {0, 0xFF}}));
    const auto frames = server.FramesOfType(MSG_CALIBRATE);
    // The short frame is missing from the calibration log but is still recorded as received.
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0].bytes, (Bytes{0x56, 0x34, 0x22, 0x11, 8, 0, 0, 0, 2, 0, 0, 0, 2, 0xFB}));
}

TEST_F(SimServerTest, ResetDropsTheConnectionAndRebootsTheIo) {
    sim::ConfigRecord record = sim::FactoryConfig();
    // Bit 0 of byte 20 stands for output 0, which must come up on after the reset, while output 1,
    // whose bit is clear, must come up off.
    record[20] = 0x01;
    server.Model().SetConfig(record);
    // All outputs get the same code first, so the different codes found on outputs 0 and 1 later
    // must come from the reset.
    ASSERT_TRUE(Ask(MSG_SET_OUTPUTS, OutputBlock(52, 100)));
    ASSERT_TRUE(client.Send(Request(MSG_RESET)));
    EXPECT_TRUE(client.ClosedByPeer());
    // The client can see the close before the server has updated its count, so the count is polled
    // and not read once.
    EXPECT_TRUE(testsupport::WaitUntil([&] { return server.ConnectionCount() == 0; }));
    EXPECT_EQ(server.Model().ResetCount(), 1u);
    EXPECT_EQ(server.Model().ReportedCommands()[0], DO_ON);
    EXPECT_EQ(server.Model().ReportedCommands()[1], DO_OFF);
    EXPECT_EQ(server.Model().Config(), record);

    ASSERT_TRUE(client.Connect(server.Port())) << "the board is back after its reboot";
    EXPECT_TRUE(Ask(MSG_STATUS_REQUEST));
}

TEST_F(SimServerTest, UnknownFramesAreReadWholeAndDropped) {
    // The payload is ten bytes of value 1. If the server skipped only the header, it would read
    // them as the start of the next one, find no magic there and count a protocol error.
    ASSERT_TRUE(client.Send(Request(0x77, Bytes(10, MSG_STATUS_REQUEST))));
    ASSERT_TRUE(client.Send(Request(MSG_STATUS, {})));
    const auto reply = Ask(MSG_STATUS_REQUEST);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->header.type, MSG_STATUS);
    EXPECT_TRUE(client.Quiet(50ms));
    // Dropped frames are recorded too: the unknown type, the status frame sent the wrong way and
    // the real request.
    EXPECT_EQ(server.FrameCount(), 3u);
    EXPECT_EQ(server.Frames()[0].bytes.size(), FRAME_HEADER_SIZE + 10);
    EXPECT_EQ(server.ProtocolErrors(), 0u);
}

TEST_F(SimServerTest, BrokenHeadersCloseTheConnection) {
    struct Case {
        const char* what;
        Bytes bytes;
    };
    // Only headers are sent. For the oversized one, the server must close on the announced size
    // alone, since no payload ever follows.
    const Case cases[] = {
        {"wrong magic", sim::MakeHeader(sim::WRONG_MAGIC, MSG_STATUS_REQUEST, 0)},
        {"above the size limit", sim::MakeHeader(FRAME_MAGIC, MSG_SET_OUTPUTS,
                                                 static_cast<std::uint32_t>(FRAME_SIZE_LIMIT + 1))},
    };
    std::uint64_t errors = 0;
    for (const Case& c : cases) {
        // The case before ended with a closed connection, so each one needs a new one.
        ASSERT_TRUE(client.Connect(server.Port())) << c.what;
        ASSERT_TRUE(client.Send(c.bytes)) << c.what;
        EXPECT_TRUE(client.ClosedByPeer()) << c.what;
        // The error count runs on over the cases and must rise by exactly one each time.
        EXPECT_EQ(server.ProtocolErrors(), ++errors) << c.what;
    }
}

TEST_F(SimServerTest, FramesCutShortByThePeerAreCounted) {
    struct Case {
        const char* what;
        Bytes bytes;
        std::uint64_t incomplete;
    };
    Bytes partPayload = Request(MSG_SET_CONFIG, Bytes(28, 1));
    // Leaves 15 of the 40 bytes: the whole header, which announces 28, and three bytes of payload.
    partPayload.resize(FRAME_HEADER_SIZE + 3);
    // The expected numbers are running totals, because the server is the same for all cases: a
    // clean close adds nothing and each cut frame adds one.
    const Case cases[] = {
        {"whole frame, then close", Request(MSG_CALIBRATE, {1, 2}), 0},
        {"part of a header", Bytes{0x56, 0x34, 0x22}, 1},
        {"part of a payload", partPayload, 2},
    };
    std::uint64_t accepted = server.AcceptedCount();
    for (const Case& c : cases) {
        ASSERT_TRUE(client.Connect(server.Port())) << c.what;
        // Without this wait, the check for zero connections below could pass before the server had
        // even accepted this one, and the incomplete count would be read too early.
        ASSERT_TRUE(server.WaitForAccepted(++accepted, DEADLINE)) << c.what;
        ASSERT_TRUE(client.Send(c.bytes)) << c.what;
        client.Close();
        EXPECT_TRUE(testsupport::WaitUntil([&] { return server.ConnectionCount() == 0; }))
            << c.what;
        EXPECT_EQ(server.IncompleteFrames(), c.incomplete) << c.what;
    }
    // A cut the server makes itself is not the peer's.
    ASSERT_TRUE(client.Connect(server.Port()));
    ASSERT_TRUE(server.WaitForAccepted(++accepted, DEADLINE));
    ASSERT_TRUE(client.Send(Bytes{0x56}));
    server.DropConnections();
    EXPECT_TRUE(client.ClosedByPeer());
    // Still the 2 from the cases above, although one byte of a header had been sent when the
    // server dropped the connection.
    EXPECT_EQ(server.IncompleteFrames(), 2u);
    EXPECT_EQ(server.ProtocolErrors(), 0u);
}

TEST_F(SimServerTest, BootFramesGoToTheBootLoader) {
    Bytes erase(BOOT_PAYLOAD_SIZE, 0);
    PutU32LE(erase.data(), static_cast<std::uint32_t>(sim::BOOT_ERASE_INDEX));
    const auto reply = Ask(MSG_BOOT, erase);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->header.type, MSG_BOOT);
    // A boot reply carries just the index it answers, without the 64 bytes of text.
    ASSERT_EQ(reply->payload.size(), 4u);
    EXPECT_EQ(GetU32LE(reply->payload.data()), 0xFFFFFFFFu);
    EXPECT_EQ(server.BootLoader().EraseCount(), 1u);
}

TEST_F(SimServerTest, SeveralConnectionsAtOnceAndTheirControls) {
    LoopbackClient second;
    ASSERT_TRUE(second.Connect(server.Port()));
    ASSERT_TRUE(server.WaitForConnections(2, DEADLINE));
    EXPECT_TRUE(second.Send(Request(MSG_IDENTIFY)));
    EXPECT_TRUE(Ask(MSG_STATUS_REQUEST));
    const auto id = second.ReceiveFrame();
    ASSERT_TRUE(id);
    EXPECT_EQ(id->header.type, MSG_IDENTIFY);
    // Connections are numbered from 1 in the order they were accepted, so the second client is
    // number 2.
    EXPECT_EQ(server.FramesOfConnection(2).size(), 1u);
    EXPECT_EQ(server.FramesOfConnection(2)[0].type, MSG_IDENTIFY);

    server.DropConnections();
    EXPECT_TRUE(client.ClosedByPeer());
    EXPECT_TRUE(second.ClosedByPeer());
    EXPECT_TRUE(testsupport::WaitUntil([&] { return server.ConnectionCount() == 0; }));

    // Saved before the listener stops, to try the port while it is closed and to compare it after
    // Restart.
    const std::uint16_t port = server.Port();
    server.StopListening();
    EXPECT_FALSE(server.Listening());
    EXPECT_FALSE(client.Connect(port)) << "refused while not listening";
    {
        // The port stays the server's meanwhile: no other socket is given it.
        const int other = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // A bind without SO_REUSEADDR fails because the server still holds the port. Were it free,
        // another process could take it and Restart might not get it back.
        EXPECT_NE(::bind(other, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        ::close(other);
    }
    ASSERT_TRUE(server.Restart());
    EXPECT_EQ(server.Port(), port);
    ASSERT_TRUE(client.Connect(port));
    EXPECT_TRUE(Ask(MSG_STATUS_REQUEST));
    // The fixture's client, the second client and the connection after Restart. The refused
    // attempt is not counted.
    EXPECT_EQ(server.AcceptedCount(), 3u);
}

// ---- Faults ----------------------------------------------------------------------------------

// What the client receives after a status request under one fault.
struct FaultCase {
    const char* name;
    sim::ReplyFault fault;
    // Must read all that the fault sends, because the tests go on with the same connection and
    // take the next frame for the next answer.
    std::function<void(LoopbackClient&, const sim::BoardModel&)> check;
};

// Lets a table entry name just the fields it changes. The others keep their defaults, which mean
// no fault.
sim::ReplyFault With(const std::function<void(sim::ReplyFault&)>& set) {
    sim::ReplyFault fault;
    set(fault);
    return fault;
}

// A static inside the function is built on first use, so the list is ready when the suite is
// instantiated during static initialization. The standing fault test goes through the same list.
const std::vector<FaultCase>& FaultCases() {
    static const std::vector<FaultCase> cases{
        {"withhold", With([](auto& f) { f.withhold = true; }),
         [](LoopbackClient& c, const auto&) { EXPECT_TRUE(c.Quiet(150ms)); }},
        {"close instead", With([](auto& f) { f.closeInstead = true; }),
         [](LoopbackClient& c, const auto&) { EXPECT_TRUE(c.ClosedByPeer()); }},
        {"stray bytes before", With([](auto& f) { f.before = sim::StrayBytes(12); }),
         [](LoopbackClient& c, const auto&) {
             // As many bytes as a frame header, so a client that does not look at the magic would
             // take them for one.
             const auto stray = c.ReceiveExactly(12);
             ASSERT_TRUE(stray);
             EXPECT_NE((*stray)[0], 0x56);
             const auto frame = c.ReceiveFrame();
             ASSERT_TRUE(frame);
             EXPECT_EQ(frame->header.type, MSG_STATUS);
         }},
        {"wrong magic", With([](auto& f) { f.wrongMagic = true; }),
         [](LoopbackClient& c, const auto&) {
             const auto frame = c.ReceiveFrame();
             ASSERT_TRUE(frame);
             EXPECT_EQ(frame->header.magic, sim::WRONG_MAGIC);
             EXPECT_EQ(frame->payload.size(), sim::STATUS_RUN_SIZE);
         }},
        {"zero size", With([](auto& f) { f.zeroSize = true; }),
         [](LoopbackClient& c, const auto&) {
             const auto frame = c.ReceiveFrame();
             ASSERT_TRUE(frame);
             EXPECT_EQ(frame->header.type, MSG_STATUS);
             EXPECT_EQ(frame->header.size, 0u);
             // A zero size must mean that no payload follows. Had the server changed only the
             // header, the 58 bytes of the run would still arrive here.
             EXPECT_TRUE(c.Quiet(50ms));
         }},
        {"above 128 bytes", With([](auto& f) { f.padTo = 200; }),
         [](LoopbackClient& c, const auto&) {
             const auto frame = c.ReceiveFrame();
             ASSERT_TRUE(frame);
             EXPECT_EQ(frame->header.size, 200u);
             EXPECT_EQ(frame->payload[0], TAG_INPUTS);
             // The real run fills the first 58 bytes and zeros pad it to 200. Index 199 is the
             // last of them.
             EXPECT_EQ(frame->payload[199], 0);
         }},
        {"above 64 KiB", With([](auto& f) { f.padTo = FRAME_SIZE_LIMIT + 100; }),
         [](LoopbackClient& c, const auto&) {
             const auto frame = c.ReceiveFrame();
             ASSERT_TRUE(frame);
             // The limit that makes the server close on a request does not keep it from sending a
             // reply this large.
             EXPECT_EQ(frame->header.size, FRAME_SIZE_LIMIT + 100);
         }},
        {"foreign type", With([](auto& f) { f.type = 0x99; }),
         [](LoopbackClient& c, const auto&) {
             const auto frame = c.ReceiveFrame();
             ASSERT_TRUE(frame);
             EXPECT_EQ(frame->header.type, 0x99u);
         }},
        {"split with pauses", With([](auto& f) {
             f.splitChunk = 5;
             f.splitPause = 40ms;
         }),
         [](LoopbackClient& c, const auto&) {
             // Up to 70 bytes are asked for, but the pause after the first piece means that only 5
             // are there.
             const Bytes first = c.ReceiveSome(STATUS_FRAME_SIZE);
             EXPECT_EQ(first.size(), 5u) << "the first piece comes alone";
             // 70 bytes in pieces of 5 make 14 pieces with 13 pauses between them, over half a
             // second in total, hence the longer time limit.
             const auto rest = c.ReceiveExactly(STATUS_FRAME_SIZE - first.size(), 5000ms);
             ASSERT_TRUE(rest);
             Bytes whole = first;
             whole.insert(whole.end(), rest->begin(), rest->end());
             EXPECT_EQ(DecodeFrameHeader(whole.data()).type, MSG_STATUS);
         }},
    };
    return cases;
}

// GoogleTest finds this by argument-dependent lookup and prints the name. Otherwise it would show
// the parameter as raw bytes.
void PrintTo(const FaultCase& c, std::ostream* os) {
    *os << c.name;
}

class StatusFault : public SimServerTest, public testing::WithParamInterface<FaultCase> {};

TEST_P(StatusFault, HappensOnceWhenQueuedThenRepliesAreNormal) {
    server.QueueFault(sim::ReplyKind::Status, GetParam().fault);
    ASSERT_TRUE(client.Send(Request(MSG_STATUS_REQUEST)));
    GetParam().check(client, server.Model());
    // This fault ends the connection, so the follow-up request needs a new one. In the other cases
    // it goes over the same connection, which also shows that the fault left nothing unread.
    if (GetParam().fault.closeInstead) {
        ASSERT_TRUE(client.Connect(server.Port()));
    }
    const auto next = Ask(MSG_STATUS_REQUEST);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->header.magic, FRAME_MAGIC);
    EXPECT_EQ(next->header.type, MSG_STATUS);
    EXPECT_EQ(next->header.size, sim::STATUS_RUN_SIZE);
}

TEST_F(SimServerTest, StandingFaultHitsEveryReplyUntilCleared) {
    for (const FaultCase& c : FaultCases()) {
        if (c.fault.closeInstead) {
            continue; // a close every time is CloseAfterFrames' case
        }
        SCOPED_TRACE(c.name);
        // Starts each case on a fresh connection with nothing left over from the one before.
        ASSERT_TRUE(client.Connect(server.Port()));
        server.SetStandingFault(sim::ReplyKind::Status, c.fault);
        // A queued fault would be used up by the first request. The second one shows that this one
        // stays.
        for (int i = 0; i < 2; ++i) {
            ASSERT_TRUE(client.Send(Request(MSG_STATUS_REQUEST)));
            c.check(client, server.Model());
        }
        server.ClearStandingFault(sim::ReplyKind::Status);
        const auto next = Ask(MSG_STATUS_REQUEST);
        ASSERT_TRUE(next);
        EXPECT_EQ(next->header.magic, FRAME_MAGIC);
        EXPECT_EQ(next->header.size, sim::STATUS_RUN_SIZE);
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, StatusFault, testing::ValuesIn(FaultCases()),
                         [](const auto& info) {
                             // Test names may hold only letters, digits and underscores, so "above
                             // 64 KiB" becomes "above_64_KiB". Two cases whose names end up equal
                             // would clash.
                             std::string name = info.param.name;
                             for (char& ch : name) {
                                 // The cast is needed because isalnum is undefined for negative
                                 // values, which a plain char can have.
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) {
                                     ch = '_';
                                 }
                             }
                             return name;
                         });

TEST_F(SimServerTest, DelayedReplyComesLate) {
    server.DelayReplies(150ms);
    const auto elapsed = testsupport::TimeOf([&] { EXPECT_TRUE(Ask(MSG_STATUS_REQUEST)); });
    // Only the lower bound is checked. An upper one would fail on a busy machine.
    EXPECT_GE(elapsed, 150ms);
    server.DelayReplies(0ms);
    EXPECT_TRUE(Ask(MSG_STATUS_REQUEST));
}

TEST_F(SimServerTest, WithholdAllStillAppliesOutputs) {
    server.WithholdReplies(true);
    ASSERT_TRUE(client.Send(Request(MSG_SET_OUTPUTS, OutputBlock(DO_ON, 5))));
    ASSERT_TRUE(client.Send(Request(MSG_GET_CONFIG)));
    EXPECT_TRUE(client.Quiet(150ms));
    // The block was applied although its reply was withheld. Checking after the quiet period has
    // given the server time to handle the frame.
    EXPECT_EQ(server.Model().ReportedCommands()[3], DO_ON);
    server.WithholdReplies(false);
    EXPECT_TRUE(Ask(MSG_STATUS_REQUEST));
}

TEST_F(SimServerTest, RequestRepliesCanBeLateNeverOrOfTheOtherKind) {
    struct Case {
        std::uint32_t request;
        sim::ReplyKind kind;
        sim::ReplyFault fault;
        std::uint32_t expectedType; // 0: no reply within the wait
    };
    const Case cases[] = {
        {MSG_GET_CONFIG, sim::ReplyKind::Config, With([](auto& f) { f.otherKind = true; }),
         MSG_IDENTIFY},
        {MSG_IDENTIFY, sim::ReplyKind::Identify, With([](auto& f) { f.otherKind = true; }),
         MSG_GET_CONFIG},
        {MSG_GET_CONFIG, sim::ReplyKind::Config, With([](auto& f) { f.withhold = true; }), 0},
        {MSG_IDENTIFY, sim::ReplyKind::Identify, With([](auto& f) { f.delay = 300ms; }), 0},
    };
    for (const Case& c : cases) {
        server.QueueFault(c.kind, c.fault);
        ASSERT_TRUE(client.Send(Request(c.request)));
        // The wait of 150 ms is shorter than the 300 ms delay in the last case, so a delayed reply
        // looks missing at first.
        const auto reply = client.ReceiveFrame(150ms);
        if (c.expectedType == 0) {
            EXPECT_FALSE(reply) << c.request;
            // Tells a late reply from a withheld one, and takes it off the connection so that the
            // status check after the loop does not read it as its own answer.
            if (c.fault.delay.count() > 0) {
                const auto late = client.ReceiveFrame();
                ASSERT_TRUE(late) << "the late reply still comes";
                EXPECT_EQ(late->header.type, c.request);
            }
        } else {
            ASSERT_TRUE(reply) << c.request;
            EXPECT_EQ(reply->header.type, c.expectedType);
        }
    }
    // Status replies were not touched by request faults.
    const auto status = Ask(MSG_STATUS_REQUEST);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->header.type, MSG_STATUS);
}

TEST_F(SimServerTest, CloseAfterFramesClosesOnTheNthFrameWithoutAnswering) {
    server.CloseAfterFrames(3);
    EXPECT_TRUE(Ask(MSG_STATUS_REQUEST));
    EXPECT_TRUE(Ask(MSG_STATUS_REQUEST));
    ASSERT_TRUE(client.Send(Request(MSG_STATUS_REQUEST)));
    EXPECT_TRUE(client.ClosedByPeer());
    // The third frame was received but brought the close instead of a reply, so two replies were
    // sent.
    EXPECT_EQ(server.RepliesSent(sim::ReplyKind::Status), 2u);

    // One-shot: the next connection lives on.
    ASSERT_TRUE(client.Connect(server.Port()));
    // Goes one past the earlier limit of three, so a counter that had started again would close
    // this connection.
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(Ask(MSG_STATUS_REQUEST)) << i;
    }

    // Every connection, until cleared.
    server.CloseAfterFrames(1, true);
    // Each round connects anew and is cut on its very first frame, which a one-shot setting would
    // do only once.
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(client.Connect(server.Port()));
        ASSERT_TRUE(client.Send(Request(MSG_STATUS_REQUEST)));
        EXPECT_TRUE(client.ClosedByPeer()) << i;
    }
    server.ClearFaults();
    ASSERT_TRUE(client.Connect(server.Port()));
    EXPECT_TRUE(Ask(MSG_STATUS_REQUEST));
}

TEST_F(SimServerTest, FaultChooserIsAskedForUnscriptedRepliesOnly) {
    std::vector<std::pair<sim::ReplyKind, std::uint64_t>> asked;
    // The chooser is called while the server answers, on a different thread from the test body, so
    // both take this lock around the list.
    std::mutex askedMutex;
    server.SetFaultChooser([&](sim::ReplyKind kind, std::uint64_t index) {
        std::lock_guard lock(askedMutex);
        asked.emplace_back(kind, index);
        return std::optional<sim::ReplyFault>(With([](auto& f) { f.zeroSize = true; }));
    });
    // The queued fault goes first, so the chooser is not asked about this reply. The sizes tell
    // the two apart: 150 from the queue and 0 from the chooser.
    server.QueueFault(sim::ReplyKind::Status, With([](auto& f) { f.padTo = 150; }));
    const auto scripted = Ask(MSG_STATUS_REQUEST);
    ASSERT_TRUE(scripted);
    EXPECT_EQ(scripted->header.size, 150u);
    const auto chosen = Ask(MSG_IDENTIFY);
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->header.size, 0u);
    std::lock_guard lock(askedMutex);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].first, sim::ReplyKind::Identify);
    // Although it is the second reply the server sends, the index is 1: the status reply before it
    // does not count here.
    EXPECT_EQ(asked[0].second, 1u);
}

// What a connection's marks count for one status request and its reply: the steps of a peer
// the reply's bytes can end -- one per place the magic 56 34 22 11 occurs, two more for bytes
// that are no whole frames.
struct MarkCase {
    const char* name;
    sim::ReplyFault fault;
    std::size_t bytes;      // the reply's bytes on the wire
    std::uint64_t stepEnds; // what the marks count for them
};

void PrintTo(const MarkCase& c, std::ostream* os) {
    *os << c.name;
}

class ConnectionMarks : public SimServerTest, public testing::WithParamInterface<MarkCase> {};

TEST_P(ConnectionMarks, CountRequestsAndTheStepsARepliesBytesCanEnd) {
    server.Model().FreezeInputs(true);
    server.QueueFault(sim::ReplyKind::Status, GetParam().fault);
    ASSERT_TRUE(client.Send(Request(MSG_STATUS_REQUEST)));
    // A withheld reply gives no bytes to wait for. Waiting for the recorded frame makes sure the
    // request has arrived before the marks are read.
    if (GetParam().bytes == 0) {
        ASSERT_TRUE(server.WaitForFrameCount(1, DEADLINE));
        EXPECT_TRUE(client.Quiet(50ms));
    } else {
        ASSERT_TRUE(client.ReceiveExactly(GetParam().bytes));
    }
    const sim::ConnectionMarks marks = server.Marks();
    EXPECT_EQ(marks.accepted, 1u);
    ASSERT_EQ(marks.open.size(), 1u);
    EXPECT_EQ(marks.open[0].connection, 1u);
    EXPECT_EQ(marks.open[0].requests, 1u);
    // For example, stray bytes before a good frame give one magic plus two for the bytes that are
    // no frame, so 3. A reply with the wrong magic has no magic to count and gives 2.
    EXPECT_EQ(marks.open[0].stepEnds, GetParam().stepEnds);
}

// A plain reply is 12 + 58 = 70 bytes, and the three cases with 12 bytes in front have 82.
// Splitting a reply changes neither number, since the marks follow its bytes and not the pieces
// they are sent in.
INSTANTIATE_TEST_SUITE_P(
    Sim, ConnectionMarks,
    testing::Values(MarkCase{"plain", {}, 12 + sim::STATUS_RUN_SIZE, 1},
                    MarkCase{"zero_size_frame_before",
                             With([](auto& f) { f.before = sim::MakeHeader(FRAME_MAGIC, 7, 0); }),
                             24 + sim::STATUS_RUN_SIZE, 2},
                    MarkCase{"stray_bytes_before",
                             With([](auto& f) { f.before = sim::StrayBytes(12); }),
                             24 + sim::STATUS_RUN_SIZE, 3},
                    MarkCase{"wrong_magic_header_before", With([](auto& f) {
                                 f.before = sim::MakeHeader(sim::WRONG_MAGIC, 2, 0);
                             }),
                             24 + sim::STATUS_RUN_SIZE, 3},
                    MarkCase{"wrong_magic_reply", With([](auto& f) { f.wrongMagic = true; }),
                             12 + sim::STATUS_RUN_SIZE, 2},
                    MarkCase{"split_reply", With([](auto& f) { f.splitChunk = 5; }),
                             12 + sim::STATUS_RUN_SIZE, 1},
                    MarkCase{"withheld", With([](auto& f) { f.withhold = true; }), 0, 0}),
    [](const testing::TestParamInfo<MarkCase>& info) { return std::string(info.param.name); });

TEST_F(SimServerTest, FramesKnowTheirPlaceAmongTheStatusRequestsAndCutsAreCounted) {
    EXPECT_TRUE(Ask(MSG_STATUS_REQUEST));
    EXPECT_TRUE(Ask(MSG_GET_CONFIG));
    EXPECT_TRUE(Ask(MSG_SET_OUTPUTS, OutputBlock(1, 0)));
    const std::vector<sim::ReceivedFrame> frames = server.Frames();
    ASSERT_EQ(frames.size(), 3u);
    // The number counts requests that are answered with a status. Setting outputs is one, so it
    // gets 2, while the configuration request gets 0 and does not advance the count.
    EXPECT_EQ(frames[0].request, 1u);
    EXPECT_EQ(frames[1].request, 0u);
    EXPECT_EQ(frames[2].request, 2u);
    EXPECT_EQ(server.Cuts(), 0u);
    // The peer's close is no cut; the server's drop is.
    client.Close();
    // The cut count is read only after the server has noticed the close. Read earlier, it would be
    // 0 whether or not the close was wrongly counted.
    ASSERT_TRUE(testsupport::WaitUntil([&] { return server.ConnectionCount() == 0; }, DEADLINE));
    EXPECT_EQ(server.Cuts(), 0u);
    ASSERT_TRUE(client.Connect(server.Port()));
    ASSERT_TRUE(server.WaitForConnections(1, DEADLINE));
    server.DropConnections();
    EXPECT_TRUE(client.ClosedByPeer());
    ASSERT_TRUE(testsupport::WaitUntil([&] { return server.Cuts() == 1; }, DEADLINE));
}

TEST(RandomFault, SameSeedSameFaultsAndEveryKindOfFaultComesUp) {
    std::mt19937_64 a(42);
    std::mt19937_64 b(42);
    std::set<std::string> seen;
    for (int i = 0; i < 500; ++i) {
        // Cycles through three reply kinds, so each gets about 167 of the 500 draws.
        const auto kind = static_cast<sim::ReplyKind>(i % 3);
        // Both generators start from the same seed and are drawn from in step, so a difference
        // between x and y would mean that the fault depends on something besides the seed and the
        // kind.
        const sim::ReplyFault x = sim::RandomFault(a, kind);
        const sim::ReplyFault y = sim::RandomFault(b, kind);
        EXPECT_EQ(x.delay, y.delay);
        EXPECT_EQ(x.before, y.before);
        EXPECT_EQ(x.padTo, y.padTo);
        EXPECT_EQ(x.splitChunk, y.splitChunk);
        EXPECT_FALSE(x.withhold) << "a soak must never lose a reply for good";
        EXPECT_LE(x.padTo, FRAME_SIZE_LIMIT);
        EXPECT_LT(x.delay, 1000ms);
        if (x.delay.count() > 0) {
            seen.insert("delay");
        }
        if (x.splitChunk > 0) {
            seen.insert("split");
        }
        if (!x.before.empty()) {
            seen.insert("before");
        }
        if (x.padTo > PAYLOAD_MAX) {
            seen.insert("oversize");
        }
        if (x.zeroSize) {
            seen.insert("zero");
        }
        if (x.closeInstead) {
            seen.insert("close");
        }
        if (x.otherKind) {
            seen.insert("other");
        }
    }
    // One label for each of the seven checks in the loop: delay, split, before, oversize, zero,
    // close and other.
    EXPECT_EQ(seen.size(), 7u);
}

TEST(SimServerBlink, OutputBitsFollowTheBlinkOverTheWire) {
    // Coarse, on the real clock: a 1 s blink is seen on for about half a second, then off.
    sim::SimServer server;
    server.SetFrameLimit(16);
    LoopbackClient client;
    ASSERT_TRUE(client.Connect(server.Port()));
    ASSERT_TRUE(client.Send(Request(MSG_SET_OUTPUTS, OutputBlock(53, 0))));
    ASSERT_TRUE(client.ReceiveFrame());
    // The clock starts after the first reply, so the blink is already running and the measured
    // times come out slightly short.
    const auto start = std::chrono::steady_clock::now();
    std::optional<std::chrono::steady_clock::duration> offAt;
    std::optional<std::chrono::steady_clock::duration> onAgainAt;
    // Polls without a pause until the output has gone off and come on again. The 3 s limit ends
    // the loop if the output never changes, and the checks after it then fail.
    while (!onAgainAt && std::chrono::steady_clock::now() - start < 3s) {
        ASSERT_TRUE(client.Send(Request(MSG_STATUS_REQUEST)));
        const auto status = client.ReceiveFrame();
        ASSERT_TRUE(status);
        ASSERT_EQ(status->payload.size(), sim::STATUS_RUN_SIZE);
        // Byte 25 is the low byte of the output bits, and bit 0 is the first output.
        const bool on = (status->payload[25] & 0x01) != 0;
        const auto now = std::chrono::steady_clock::now() - start;
        // Being on before the first off is ignored, as that is the phase the blink starts in. Only
        // the first off is stored, and the next on ends the loop.
        if (!on && !offAt) {
            offAt = now;
        } else if (on && offAt) {
            onAgainAt = now;
        }
    }
    ASSERT_TRUE(offAt);
    ASSERT_TRUE(onAgainAt);
    // Ideally the output goes off at 500 ms and on again at 1000 ms. The wide ranges leave room
    // for polling and scheduling delays.
    EXPECT_GT(*offAt, 300ms);
    EXPECT_LT(*offAt, 700ms);
    EXPECT_GT(*onAgainAt, 800ms);
    EXPECT_LT(*onAgainAt, 1300ms);
}

} // namespace
