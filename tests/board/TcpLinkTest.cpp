// The TCP board link against the simulator over loopback: the step sequence, seeding, one-shot
// commands, reconnection, a misbehaving board's frames, the start-up failure line, and
// destruction that never waits on the board.

#include "board/IOBoardTCP.h"
#include "sim/SimServer.h"
#include "tests/board/ImageSnapshot.h"
#include "tests/board/LoopbackPeer.h"
#include "tests/board/ScriptedBoard.h"
#include "tests/board/TestBytes.h"
#include "tests/support/Wait.h"
#include "tests/support/WireTypes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <thread>

namespace {

using namespace std::chrono_literals;
using boardtest::Bytes;
using boardtest::Concat;
using boardtest::Snapshot;
using testsupport::TimeOf;
using testsupport::WaitUntil;

constexpr auto HANG = 1000ms;
// How long a frame may take from its first byte, stated here rather than taken from the link.
constexpr auto ONE_FRAME = 1000ms;
// A delete that waited on the board would take a whole frame bound (1 s) or more; this is
// well under it and leaves room for a sanitizer run on a loaded machine. How fast a delete
// really is belongs to the benchmarks.
constexpr auto DESTRUCTION_LIMIT = 500ms;

const Bytes STATUS_REQUEST = {0x56, 0x34, 0x22, 0x11, 0x01, 0x00,
                              0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
const Bytes SET_OUTPUTS_HEADER = {0x56, 0x34, 0x22, 0x11, 0x03, 0x00,
                                  0x00, 0x00, 0x18, 0x00, 0x00, 0x00};
constexpr std::size_t SET_OUTPUTS_FRAME_SIZE = 36;
constexpr std::size_t HEADER_SIZE = 12;
constexpr std::uint32_t SET_OUTPUTS = wiretest::SET_OUTPUTS_TYPE;

Bytes Header(const sim::ReceivedFrame& f) {
    return Bytes(f.bytes.begin(), f.bytes.begin() + HEADER_SIZE);
}

std::uint8_t SentCode(const sim::ReceivedFrame& f, std::size_t output) {
    return f.bytes.at(wiretest::SET_OUTPUTS_CODES_AT + output);
}

std::array<std::uint16_t, 2> SentPwm(const sim::ReceivedFrame& f) {
    constexpr std::size_t AT = wiretest::SET_OUTPUTS_PWM_AT;
    return {GetU16LE(&f.bytes.at(AT)), GetU16LE(&f.bytes.at(AT + 2))};
}

std::unique_ptr<CIOBoardTCP> ManualLink(const sim::SimServer& server, bool monitorOnly = false) {
    return std::make_unique<CIOBoardTCP>(server.Port(), false, monitorOnly, sim::LOOPBACK_ADDRESS);
}

std::unique_ptr<CIOBoardTCP> Running(std::uint16_t port) {
    return std::make_unique<CIOBoardTCP>(port, true, false, boardtest::LOOPBACK);
}

// The simulator with inputs that hold still, so that each status can be told apart.
struct FrozenBoard {
    sim::SimServer server;
    FrozenBoard() {
        server.Model().FreezeInputs(true);
        server.Model().SetAnalogValues({10, 20, 30, 40, 50, 60, 70, 80, 90, 1000});
        server.Model().SetDip(0x5A);
    }
    sim::BoardModel& Model() { return server.Model(); }
};

// What the image must hold after it decoded the board's status.
void ExpectImageShowsBoard(CIOBoard& link, sim::BoardModel& model) {
    const auto image = Snapshot(link);
    const std::uint32_t inputs = model.InputBits();
    EXPECT_EQ(image.inputBits,
              (std::array<std::uint8_t, 3>{static_cast<std::uint8_t>(inputs),
                                           static_cast<std::uint8_t>(inputs >> 8),
                                           static_cast<std::uint8_t>(inputs >> 16)}));
    EXPECT_EQ(image.analog, model.Analog());
    EXPECT_EQ(image.dip, model.Dip());
    EXPECT_EQ(image.outputActual, model.ReportedCommands());
    EXPECT_EQ(image.pwmActual, model.Pwm());
}

// Connects and decodes the first status, so that every later step sends the outputs.
void ConnectAndSeed(CIOBoardTCP& link) {
    ASSERT_TRUE(link.Exchange());
    ASSERT_TRUE(link.m_bConnected);
    ASSERT_TRUE(link.Exchange());
    ASSERT_TRUE(link.m_bUpdated);
}

// ---- The step sequence ---------------------------------------------------------------------

TEST(TcpLink, NewLinkIsTcpAndNotConnected) {
    const boardtest::ClosedPort closed;
    CIOBoardTCP link(closed.Port(), false, false, boardtest::LOOPBACK);
    EXPECT_EQ(link.GetLinkType(), 1);
    EXPECT_FALSE(link.m_bConnected);
    EXPECT_EQ(link.m_socket, net::INVALID_SOCKET_HANDLE);
    EXPECT_EQ(Snapshot(link), boardtest::NewImage());
    EXPECT_EQ(link.m_nConfigLength, 28u);
}

TEST(TcpLink, ConnectsThenAsksForStatusThenSendsOutputs) {
    sim::SimServer server;
    auto link = ManualLink(server);

    EXPECT_TRUE(link->Exchange());
    EXPECT_TRUE(link->m_bConnected);
    EXPECT_EQ(link->GetLinkType(), 1);
    ASSERT_TRUE(server.WaitForAccepted(1, HANG));
    EXPECT_EQ(server.FrameCount(), 0u) << "the connecting step sends nothing";

    EXPECT_TRUE(link->Exchange());
    auto frames = server.Frames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].bytes, STATUS_REQUEST);
    EXPECT_TRUE(link->m_bUpdated);

    constexpr std::size_t RUNNING_STEPS = 5;
    for (std::size_t i = 0; i < RUNNING_STEPS; ++i) {
        EXPECT_TRUE(link->Exchange());
    }
    frames = server.Frames();
    ASSERT_EQ(frames.size(), 1 + RUNNING_STEPS);
    for (std::size_t i = 1; i < frames.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(frames[i].bytes.size(), SET_OUTPUTS_FRAME_SIZE);
        EXPECT_EQ(Header(frames[i]), SET_OUTPUTS_HEADER);
    }
    EXPECT_EQ(server.AcceptedCount(), 1u);
}

TEST(TcpLink, MonitorOnlyNeverSendsOutputs) {
    sim::SimServer server;
    auto link = ManualLink(server, true);
    for (int i = 0; i < 8; ++i) {
        EXPECT_TRUE(link->Exchange());
    }
    const auto frames = server.Frames();
    ASSERT_EQ(frames.size(), 7u);
    for (const auto& f : frames) {
        EXPECT_EQ(f.bytes, STATUS_REQUEST);
    }
    EXPECT_TRUE(link->m_bUpdated);
    ExpectImageShowsBoard(*link, server.Model());
}

TEST(TcpLink, FirstStatusSeedsTheWantedOutputsAndPwm) {
    FrozenBoard board;
    sim::OutputCommands reported{};
    reported.fill(DO_OFF);
    reported[0] = DO_ON;
    reported[4] = 52;
    reported[15] = DO_ON;
    board.Model().SetReportedCommands(reported);
    board.Model().SetPwm({321, 1023});
    auto link = ManualLink(board.server);

    ConnectAndSeed(*link);
    const auto image = Snapshot(*link);
    EXPECT_EQ(image.outputSet, reported);
    EXPECT_EQ(image.pwmSet, (std::array<std::uint16_t, 2>{321, 1023}));
    EXPECT_FALSE(image.firstRead);
    ExpectImageShowsBoard(*link, board.Model());

    // The first output frame repeats the board's state instead of switching it off.
    ASSERT_TRUE(link->Exchange());
    const auto sent = board.server.FramesOfType(SET_OUTPUTS);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].bytes, Concat({SET_OUTPUTS_HEADER,
                                     {0xA1, 0x10, 0x02, 0x01, 0x01, 0x01, 0x34, 0x01, 0x01, 0x01,
                                      0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x02},
                                     {0xA5, 0x04, 0x41, 0x01, 0xFF, 0x03}}));
    for (std::size_t i = 0; i < reported.size(); ++i) {
        EXPECT_EQ(SentCode(sent[0], i), reported[i]) << "output " << i + 1;
    }
    EXPECT_EQ(SentPwm(sent[0]), (std::array<std::uint16_t, 2>{321, 1023}));
    EXPECT_EQ(board.Model().ReportedCommands(), reported);
}

TEST(TcpLink, BlinkOnceGoesOutInExactlyOneFrame) {
    for (const std::uint8_t code : {std::uint8_t{100}, std::uint8_t{101}, std::uint8_t{105}}) {
        SCOPED_TRACE(static_cast<int>(code));
        sim::SimServer server;
        auto link = ManualLink(server);
        ConnectAndSeed(*link);
        {
            std::lock_guard<std::mutex> lock(link->m_lock);
            link->m_pOutputSet[2] = code;
        }
        for (int i = 0; i < 4; ++i) {
            ASSERT_TRUE(link->Exchange());
        }
        const auto sent = server.FramesOfType(SET_OUTPUTS);
        ASSERT_EQ(sent.size(), 4u);
        EXPECT_EQ(SentCode(sent[0], 2), code);
        for (std::size_t i = 1; i < sent.size(); ++i) {
            EXPECT_EQ(SentCode(sent[i], 2), DO_KEEP) << "frame " << i;
        }
    }
}

// A single blink whose frame may never have reached the board goes out again on the next
// connection: the send failed, or the frame got no answer (a half-open connection keeps it in
// the local send buffer). A board that took the frame and then stopped answering blinks twice.
struct LostFrameCase {
    const char* name;
    std::function<void(sim::SimServer&, CIOBoardTCP&)> breakLink; // before the failing step
    std::function<void(sim::SimServer&)> mend;                    // before the reconnection
};

TEST(TcpLink, BlinkOnceSurvivesAFrameThatCouldNotBeSent) {
    const std::vector<LostFrameCase> cases = {
        {"the send fails",
         // The connection breaks under the link: the next send fails.
         [](sim::SimServer&, CIOBoardTCP& link) { net::ShutdownSocket(link.m_socket); },
         [](sim::SimServer&) {}},
        {"the frame gets no answer",
         [](sim::SimServer& server, CIOBoardTCP&) { server.WithholdReplies(true); },
         [](sim::SimServer& server) { server.WithholdReplies(false); }},
    };
    for (const LostFrameCase& c : cases) {
        SCOPED_TRACE(c.name);
        sim::SimServer server;
        auto link = ManualLink(server);
        ConnectAndSeed(*link);
        {
            std::lock_guard<std::mutex> lock(link->m_lock);
            link->m_pOutputSet[2] = 101;
        }
        c.breakLink(server, *link);
        EXPECT_FALSE(link->Exchange());
        EXPECT_FALSE(link->m_bConnected);
        {
            std::lock_guard<std::mutex> lock(link->m_lock);
            EXPECT_EQ(link->m_pOutputSet[2], 101)
                << "the command that may not have arrived is kept";
        }
        c.mend(server);
        ASSERT_TRUE(link->Exchange()); // reconnects
        ASSERT_TRUE(link->Exchange());
        ASSERT_TRUE(link->Exchange());
        std::vector<sim::ReceivedFrame> sent;
        for (const sim::ReceivedFrame& f : server.FramesOfType(SET_OUTPUTS)) {
            if (f.connection == 2u) {
                sent.push_back(f);
            }
        }
        ASSERT_EQ(sent.size(), 2u);
        EXPECT_EQ(SentCode(sent[0], 2), 101);
        EXPECT_EQ(SentCode(sent[1], 2), DO_KEEP);
    }
}

// A board that closed the connection before the step's frame reached it never took the single
// blink that the frame carried: the frame got no answer, so the command goes out again on the
// next connection, once.
TEST(TcpLink, BlinkOnceSurvivesAFrameSentAfterTheBoardClosed) {
    sim::SimServer server;
    auto link = ManualLink(server);
    ConnectAndSeed(*link);
    server.DropConnections();
    ASSERT_TRUE(WaitUntil([&] { return net::ReadableNow(link->m_socket); }))
        << "the close has reached the link";
    {
        std::lock_guard<std::mutex> lock(link->m_lock);
        link->m_pOutputSet[2] = 101;
    }
    link->Exchange(); // its frame goes into a connection the board has closed
    const auto onSecond = [&] {
        std::vector<sim::ReceivedFrame> sent;
        for (const sim::ReceivedFrame& f : server.FramesOfType(SET_OUTPUTS)) {
            if (f.connection == 2u) {
                sent.push_back(f);
            }
        }
        return sent;
    };
    constexpr std::size_t FRAMES = 3;
    ASSERT_TRUE(WaitUntil([&] {
        link->Exchange();
        return onSecond().size() >= FRAMES;
    }));
    for (const sim::ReceivedFrame& f : server.FramesOfType(SET_OUTPUTS)) {
        ASSERT_NE(f.connection, 1u) << "the board took no output frame on the first connection";
    }
    const auto sent = onSecond();
    EXPECT_EQ(SentCode(sent[0], 2), 101) << "the single blink the board never took";
    for (std::size_t i = 1; i < sent.size(); ++i) {
        EXPECT_EQ(SentCode(sent[i], 2), DO_KEEP) << i;
    }
}

// ---- Reconnection --------------------------------------------------------------------------

TEST(TcpLink, BoardThatClosesIsReconnectedAndTheWantedValuesSurvive) {
    struct Case {
        const char* name;
        std::function<void(sim::SimServer&)> close;
    };
    const std::vector<Case> cases = {
        {"closes between frames", [](sim::SimServer& s) { s.DropConnections(); }},
        {"closes instead of answering", [](sim::SimServer& s) { s.CloseAfterFrames(1); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::SimServer server;
        CIOBoardTCP link(server.Port(), true, false, sim::LOOPBACK_ADDRESS);
        ASSERT_TRUE(WaitUntil([&] { return link.m_bUpdated.load(); }));
        {
            std::lock_guard<std::mutex> lock(link.m_lock);
            link.m_pOutputSet[0] = DO_ON;
            link.m_pOutputSet[9] = 53;
        }
        ASSERT_TRUE(link.SetPwm(1, 700));
        ASSERT_TRUE(server.WaitForFrame(
            [](const sim::ReceivedFrame& f) {
                return f.type == SET_OUTPUTS && f.bytes.size() == SET_OUTPUTS_FRAME_SIZE &&
                       SentCode(f, 0) == DO_ON;
            },
            HANG));
        c.close(server);
        ASSERT_TRUE(server.WaitForAccepted(2, 5000ms));
        const auto again = server.WaitForFrame(
            [](const sim::ReceivedFrame& f) { return f.connection == 2; }, HANG);
        ASSERT_TRUE(again);
        // No new first read: the wanted values go out at once.
        EXPECT_EQ(again->type, SET_OUTPUTS);
        EXPECT_EQ(SentCode(*again, 0), DO_ON);
        EXPECT_EQ(SentCode(*again, 9), 53);
        EXPECT_EQ(SentPwm(*again)[1], 700);
        EXPECT_TRUE(WaitUntil([&] { return link.m_bConnected.load(); }));
        EXPECT_EQ(server.ProtocolErrors(), 0u);
    }
}

TEST(TcpLink, NothingListeningFailsWithinTheWaitAndIsRetried) {
    const boardtest::ClosedPort closed;
    const std::uint16_t port = closed.Port();
    {
        CIOBoardTCP manual(port, false, false, boardtest::LOOPBACK);
        for (int attempt = 0; attempt < 3; ++attempt) {
            bool up = true;
            EXPECT_LT(TimeOf([&] { up = manual.Exchange(); }), net::CONNECT_WAIT);
            EXPECT_FALSE(up);
            EXPECT_FALSE(manual.m_bConnected);
            EXPECT_EQ(manual.m_socket, net::INVALID_SOCKET_HANDLE);
        }
    }
    // The worker keeps trying: once a board listens there, it is found.
    CIOBoardTCP link(port, true, false, boardtest::LOOPBACK);
    EXPECT_FALSE(WaitUntil([&] { return link.m_bConnected.load(); }, 50ms));
    sim::SimServerOptions options;
    options.port = port;
    sim::SimServer server(options);
    ASSERT_TRUE(server.Listening());
    EXPECT_TRUE(WaitUntil([&] { return link.m_bConnected && link.m_bUpdated; }));
}

TEST(TcpLink, StartupFailureWritesOneLineAndTheNextAttemptStartsAgain) {
    sim::SimServer server;
    auto link = ManualLink(server);
    net::SetSocketStartupFailsForTest(true);
    testing::internal::CaptureStderr();
    const bool up = link->Exchange();
    const std::string err = testing::internal::GetCapturedStderr();
    net::SetSocketStartupFailsForTest(false);
    EXPECT_FALSE(up);
    EXPECT_FALSE(link->m_bConnected);
    EXPECT_EQ(err, "IOboard error: WSAStartup\n");
    EXPECT_EQ(server.AcceptedCount(), 0u);

    testing::internal::CaptureStderr();
    EXPECT_TRUE(link->Exchange());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(link->m_bConnected);
}

// ---- What a misbehaving board sends --------------------------------------------------------

struct FaultCase {
    const char* name;
    sim::ReplyFault fault;
    bool decodedInTheSameStep; // otherwise the step has no effect on the image
    bool reconnects = false;
};

sim::ReplyFault Before(Bytes bytes) {
    sim::ReplyFault f;
    f.before = std::move(bytes);
    return f;
}

std::vector<FaultCase> FaultCases() {
    std::vector<FaultCase> cases;
    cases.push_back({"twelve stray bytes in front", Before(sim::StrayBytes(12)), true});
    cases.push_back({"five stray bytes in front", Before(sim::StrayBytes(5)), true});
    cases.push_back({"thirty stray bytes in front", Before(sim::StrayBytes(30)), true});
    cases.push_back({"stray bytes ending in a magic's first bytes",
                     Before(Concat({sim::StrayBytes(7), {0x56, 0x34}})), true});
    // Stray bytes may hold the magic: what follows it there is no header the link acts on.
    for (std::size_t offset = 1; offset <= 8; ++offset) {
        Bytes stray = sim::StrayBytes(12);
        const Bytes magic = {0x56, 0x34, 0x22, 0x11};
        std::copy(magic.begin(), magic.end(), stray.begin() + static_cast<long>(offset));
        cases.push_back({"twelve stray bytes holding the magic in front", Before(stray), true});
    }
    cases.push_back({"wrong-magic header in front",
                     Before(sim::MakeHeader(sim::WRONG_MAGIC, wiretest::STATUS_TYPE, 0)), true});
    sim::ReplyFault wrong;
    wrong.wrongMagic = true;
    cases.push_back({"status with a wrong magic", wrong, false});
    sim::ReplyFault zero;
    zero.zeroSize = true;
    cases.push_back({"zero-size status", zero, false});
    for (const std::size_t size : {std::size_t{129}, std::size_t{300}, std::size_t{5000}}) {
        sim::ReplyFault big;
        big.padTo = size;
        big.padByte = 0;
        cases.push_back({"status above 128 bytes", big, true});
    }
    sim::ReplyFault huge;
    huge.padTo = 64 * 1024 + 1;
    cases.push_back({"status above the frame size limit", huge, false, true});
    for (const std::size_t chunk : {std::size_t{1}, std::size_t{5}, std::size_t{13}}) {
        sim::ReplyFault split;
        split.splitChunk = chunk;
        split.splitPause = 2ms;
        cases.push_back({"status split across sends", split, true});
    }
    return cases;
}

TEST(TcpLink, BadFramesNeverLoseStepOrCorruptTheImage) {
    for (const FaultCase& c : FaultCases()) {
        SCOPED_TRACE(c.name);
        FrozenBoard board;
        auto link = ManualLink(board.server);
        board.Model().SetInputBits(0x000001);
        ConnectAndSeed(*link);
        ExpectImageShowsBoard(*link, board.Model());

        board.server.QueueFault(sim::ReplyKind::Status, c.fault);
        board.Model().SetInputBits(0x000102);
        EXPECT_EQ(link->Exchange(), !c.reconnects);
        EXPECT_EQ(Snapshot(*link).inputBits,
                  (c.decodedInTheSameStep ? std::array<std::uint8_t, 3>{0x02, 0x01, 0}
                                          : std::array<std::uint8_t, 3>{0x01, 0, 0}));
        if (c.reconnects) {
            EXPECT_FALSE(link->m_bConnected);
            ASSERT_TRUE(link->Exchange());
        }
        // In step: every later step decodes the status that answers it.
        for (std::uint32_t bits : {0x030303u, 0x040404u, 0x050505u}) {
            board.Model().SetInputBits(bits);
            ASSERT_TRUE(link->Exchange());
            ExpectImageShowsBoard(*link, board.Model());
        }
        EXPECT_EQ(board.server.AcceptedCount(), c.reconnects ? 2u : 1u);
        EXPECT_EQ(board.server.ProtocolErrors(), 0u);
    }
}

// The step's own status is already partly in when the board goes away or stalls; or a start of
// the magic after skipped bytes (a frame begun, that must complete within the frame's bound).
TEST(TcpLink, FrameCutShortIsAFailedStepAndLeavesTheImageAlone) {
    const Bytes status = sim::MakeFrame(wiretest::STATUS_TYPE, {0xA0, 0x03, 0xFF, 0xFF, 0xFF});
    const auto first = [&status](std::size_t n) {
        return Bytes(status.begin(), status.begin() + static_cast<long>(n));
    };
    struct Case {
        const char* name;
        Bytes sent;
        bool closes; // otherwise the rest never comes
    };
    for (const Case& c : {Case{"close inside the header", first(5), true},
                          Case{"close inside the payload", first(14), true},
                          Case{"header, then silence inside the payload", first(14), false},
                          Case{"part of the header, then silence", first(7), false},
                          Case{"stray bytes, a start of the magic, then silence",
                               Concat({sim::StrayBytes(12), {0x56, 0x34, 0x22}}), false}}) {
        SCOPED_TRACE(c.name);
        FrozenBoard board;
        auto link = ManualLink(board.server);
        ConnectAndSeed(*link);
        const auto before = Snapshot(*link);
        board.server.WithholdReplies(true);
        const std::size_t frames = board.server.FrameCount();
        auto step = std::async(std::launch::async, [&] { return link->Exchange(); });
        ASSERT_TRUE(board.server.WaitForFrameCount(frames + 1, HANG));
        ASSERT_TRUE(board.server.SendRawToAll(c.sent));
        if (c.closes) {
            board.server.DropConnections();
        }
        ASSERT_EQ(step.wait_for(ONE_FRAME + HANG), std::future_status::ready);
        EXPECT_FALSE(step.get());
        EXPECT_FALSE(link->m_bConnected);
        EXPECT_EQ(link->m_socket, net::INVALID_SOCKET_HANDLE);
        EXPECT_EQ(Snapshot(*link), before);
    }
}

// A board that stops answering and keeps the connection (a pulled cable leaves a half-open
// connection): the step gives up after its bound, the link shows not connected, and it comes
// back by itself once the board answers again.
TEST(TcpLink, BoardThatStopsAnsweringIsLeftAndReconnectedWhenBack) {
    constexpr auto NOTICED = 4500ms; // the 3 s bound and room
    FrozenBoard board;
    auto link = Running(board.server.Port());
    ASSERT_TRUE(WaitUntil([&] { return link->m_bUpdated.load(); }));
    // The cable is pulled: nothing answers, and no new connection can be made.
    board.server.StopListening();
    board.server.WithholdReplies(true);
    EXPECT_TRUE(WaitUntil([&] { return !link->m_bConnected; }, NOTICED));
    // The board's end of the old connection saw the close.
    EXPECT_TRUE(WaitUntil([&] { return board.server.ConnectionCount() == 0; }, HANG));
    // Plugged in again.
    board.server.WithholdReplies(false);
    ASSERT_TRUE(board.server.Restart());
    const std::uint64_t statuses = board.server.RepliesSent(sim::ReplyKind::Status);
    EXPECT_TRUE(WaitUntil([&] {
        return link->m_bConnected &&
               board.server.RepliesSent(sim::ReplyKind::Status) > statuses + 3;
    }));
    EXPECT_EQ(board.server.AcceptedCount(), 2u);
    ExpectImageShowsBoard(*link, board.Model());
    EXPECT_LT(TimeOf([&] { link.reset(); }), DESTRUCTION_LIMIT);
}

TEST(TcpLink, BoardThatClosesBetweenFramesIsLeftInThatStepAndDialledAgain) {
    sim::SimServer server;
    auto link = ManualLink(server);
    ConnectAndSeed(*link);
    server.CloseAfterFrames(1);
    // The close arrives where a header was expected: the step still counts as a success, and
    // the link ends its side of a connection on which nothing more can come.
    EXPECT_TRUE(link->Exchange());
    EXPECT_FALSE(link->m_bConnected);
    EXPECT_TRUE(link->Exchange());
    EXPECT_TRUE(server.WaitForAccepted(2, HANG));
}

// A board that answers twenty configuration requests in a row (the window asked twenty times
// while the link ran): the replies come on top of the statuses. The peer is scripted, each
// status in the stream before the step that it answers, so what waits is known exactly.
TEST(TcpLink, StatusesCatchUpAfterManyRepliesOfAnotherKind) {
    constexpr int REPLIES = 20;
    // Twenty replies and the statuses behind them take three steps of at most eight frames.
    constexpr int STEPS_TO_CATCH_UP = 3;
    constexpr int STEPS = 8;
    boardtest::ScriptedBoard board;
    ASSERT_TRUE(board.Connect());
    CIOBoardTCP& link = board.link;
    board.Send(boardtest::ScriptedBoard::Status(1));
    ASSERT_TRUE(link.Exchange());
    ASSERT_EQ(Snapshot(link).inputBits[0], 1);

    Bytes replies;
    for (int i = 0; i < REPLIES; ++i) {
        replies = Concat({replies, sim::MakeFrame(13, Bytes(28, static_cast<std::uint8_t>(i)))});
    }
    board.Send(replies);
    for (int step = 2; step < 2 + STEPS; ++step) {
        SCOPED_TRACE(step);
        board.Send(boardtest::ScriptedBoard::Status(step));
        ASSERT_TRUE(link.Exchange());
        if (step >= 2 + STEPS_TO_CATCH_UP - 1) {
            EXPECT_EQ(Snapshot(link).inputBits[0], step) << "the status that answers this step";
        }
    }
    std::lock_guard<std::mutex> lock(link.m_replyLock);
    EXPECT_EQ(link.m_pConfig[0], REPLIES - 1) << "every reply was read";
    board.ClosePeer();
}

// The same with a board that takes its time to answer (any board on a real network): a reply
// of another kind waits in the stream, the step's own status is still on its way when the step
// has read it. From the third step on, each step must still decode the status that answers it,
// and no step may wait for a frame that is not owed: a request the board never answered owes
// none, and a status lost on the way is not waited for in every later step.
struct CatchUpCase {
    const char* name;
    std::function<void(FrozenBoard&, CIOBoardTCP&)> ask; // leaves the board's answer waiting
};

TEST(TcpLink, StatusesCatchUpWithABoardThatTakesItsTimeToAnswer) {
    static constexpr auto ANSWER_TIME = 20ms;
    constexpr int STEPS_TO_CATCH_UP = 3;
    constexpr int STEPS = 8;
    const auto readConfig = [](FrozenBoard& board, CIOBoardTCP& link) {
        std::uint8_t record[28] = {};
        const std::uint64_t configs = board.server.RepliesSent(sim::ReplyKind::Config);
        link.ReadConfig(record); // no worker reads it: it waits in the stream
        ASSERT_TRUE(
            WaitUntil([&] { return board.server.RepliesSent(sim::ReplyKind::Config) > configs; }));
    };
    const std::vector<CatchUpCase> cases = {
        {"a configuration reply", readConfig},
        {"an identification reply",
         [](FrozenBoard& board, CIOBoardTCP& link) {
             std::string firmware, hardware;
             const std::uint64_t replies = board.server.RepliesSent(sim::ReplyKind::Identify);
             link.Identify(firmware, hardware);
             ASSERT_TRUE(WaitUntil(
                 [&] { return board.server.RepliesSent(sim::ReplyKind::Identify) > replies; }));
         }},
        {"a configuration request the board never answers",
         [](FrozenBoard& board, CIOBoardTCP& link) {
             sim::ReplyFault never;
             never.withhold = true;
             board.server.QueueFault(sim::ReplyKind::Config, never);
             std::uint8_t record[28] = {};
             link.ReadConfig(record);
             ASSERT_TRUE(board.server.WaitForFrameOfType(0x0D, HANG).has_value());
         }},
        {"a configuration reply, then the next status lost among stray bytes",
         [readConfig](FrozenBoard& board, CIOBoardTCP& link) {
             readConfig(board, link);
             sim::ReplyFault lost;
             lost.lateBy = ANSWER_TIME;
             lost.wrongMagic = true;
             board.server.QueueFault(sim::ReplyKind::Status, lost);
         }},
    };
    for (const CatchUpCase& c : cases) {
        SCOPED_TRACE(c.name);
        FrozenBoard board;
        auto link = ManualLink(board.server);
        ConnectAndSeed(*link);
        // Each status tells the state when its request came, and comes that much later.
        sim::ReplyFault slow;
        slow.lateBy = ANSWER_TIME;
        board.server.SetStandingFault(sim::ReplyKind::Status, slow);
        c.ask(board, *link);
        for (int step = 1; step <= STEPS; ++step) {
            SCOPED_TRACE(step);
            board.Model().SetInputBits(0x010101u * static_cast<std::uint32_t>(step));
            ASSERT_TRUE(link->Exchange());
            if (step >= STEPS_TO_CATCH_UP) {
                EXPECT_EQ(Snapshot(*link).inputBits[0], step)
                    << "the status that answers this step";
            }
        }
    }
}

// The step's status arrives with a wrong magic, and a configuration reply right behind it: the
// link slides over the status to the reply. The status was among the skipped bytes, so nothing
// more is owed to the step; waiting for it anyway would end in the step's reply bound and a
// dropped connection with a board that answered every frame.
TEST(TcpLink, StatusLostAmongStrayBytesInFrontOfAReplyIsNotWaitedFor) {
    boardtest::ScriptedBoard board;
    ASSERT_TRUE(board.Connect());
    CIOBoardTCP& link = board.link;
    board.Send(boardtest::ScriptedBoard::Status(1));
    ASSERT_TRUE(link.Exchange());
    ASSERT_EQ(Snapshot(link).inputBits[0], 1);

    Bytes bad = boardtest::ScriptedBoard::Status(2);
    bad[0] = 0x57; // the magic's first byte
    board.Send(Concat({bad, sim::MakeFrame(13, Bytes(28, 0x42))}));
    EXPECT_TRUE(link.Exchange());
    EXPECT_TRUE(link.m_bConnected) << "a board that answered every frame is not left";
    {
        std::lock_guard<std::mutex> lock(link.m_replyLock);
        EXPECT_EQ(link.m_pConfig[0], 0x42) << "the reply behind the stray bytes was read";
    }
    board.Send(boardtest::ScriptedBoard::Status(3));
    EXPECT_TRUE(link.Exchange());
    EXPECT_EQ(Snapshot(link).inputBits[0], 3) << "the status that answers this step";
    board.ClosePeer();
}

// A board that answers a step's frame with a frame of the reply kinds while no request of
// either kind went out on the connection: that frame can only be the step's answer. Waiting on
// for another would end in the step's reply bound and a dropped connection with a board that
// answered every frame.
TEST(TcpLink, ReplyKindAnswerWithNoRequestOutIsTheStepsAnswer) {
    for (const std::uint32_t type : {13u, 14u}) {
        SCOPED_TRACE(type);
        boardtest::ScriptedBoard board;
        ASSERT_TRUE(board.Connect());
        CIOBoardTCP& link = board.link;
        const Bytes run2 = {0xA0, 0x03, 0x02, 0x00, 0x00};
        board.Send(boardtest::ScriptedBoard::Status(1));
        ASSERT_TRUE(link.Exchange());
        ASSERT_EQ(Snapshot(link).inputBits[0], 1);

        board.Send(sim::MakeFrame(type, run2));
        EXPECT_TRUE(link.Exchange());
        EXPECT_TRUE(link.m_bConnected) << "a board that answered every frame is not left";
        board.Send(boardtest::ScriptedBoard::Status(3));
        EXPECT_TRUE(link.Exchange());
        EXPECT_EQ(Snapshot(link).inputBits[0], 3) << "the status that answers this step";
        board.ClosePeer();
    }
}

// ---- Destruction ---------------------------------------------------------------------------

struct DestructionCase {
    const char* name;
    // Brings a new link (worker running) into the state to be destroyed in.
    std::function<std::unique_ptr<CIOBoardTCP>(sim::SimServer&)> prepare;
};

TEST(TcpLink, DeleteReturnsAtOnceInEveryState) {
    boardtest::StalledListener stalled;
    const boardtest::ClosedPort closed;
    const std::vector<DestructionCase> cases = {
        {"never connected",
         [&](sim::SimServer&) {
             return std::make_unique<CIOBoardTCP>(closed.Port(), false, false, boardtest::LOOPBACK);
         }},
        {"just started", [](sim::SimServer& s) { return Running(s.Port()); }},
        {"waiting in a connection attempt",
         [&](sim::SimServer&) {
             auto link = Running(stalled.Port());
             // Well into the wait: nothing answers.
             EXPECT_FALSE(WaitUntil([&] { return link->m_bConnected.load(); }, 100ms));
             return link;
         }},
        {"pausing between failed attempts",
         [&](sim::SimServer&) {
             auto link = Running(closed.Port());
             EXPECT_FALSE(WaitUntil([&] { return link->m_bConnected.load(); }, 20ms));
             return link;
         }},
        {"running",
         [](sim::SimServer& s) {
             auto link = Running(s.Port());
             EXPECT_TRUE(WaitUntil([&] { return s.FramesOfType(SET_OUTPUTS).size() > 3; }));
             return link;
         }},
        {"blocked in a receive on a board that never answers",
         [](sim::SimServer& s) {
             auto link = Running(s.Port());
             EXPECT_TRUE(WaitUntil([&] { return link->m_bUpdated.load(); }));
             s.WithholdReplies(true);
             const std::size_t frames = s.FrameCount();
             EXPECT_TRUE(s.WaitForFrameCount(frames + 1, HANG));
             return link;
         }},
        {"inside a frame that stalls",
         [](sim::SimServer& s) {
             auto link = Running(s.Port());
             EXPECT_TRUE(WaitUntil([&] { return link->m_bUpdated.load(); }));
             sim::ReplyFault slow;
             slow.splitChunk = 6;
             slow.splitPause = 5000ms;
             s.SetStandingFault(sim::ReplyKind::Status, slow);
             const std::size_t frames = s.FrameCount();
             EXPECT_TRUE(s.WaitForFrameCount(frames + 1, HANG));
             return link;
         }},
    };
    for (const DestructionCase& c : cases) {
        SCOPED_TRACE(c.name);
        sim::SimServer server;
        auto link = c.prepare(server);
        EXPECT_LT(TimeOf([&] { link.reset(); }), DESTRUCTION_LIMIT);
    }
}

} // namespace

namespace {

// A board that ends its side of the connection (it sends its FIN) and goes on taking what the
// link sends: no later send fails and every receive meets the end of the stream, so only the
// link can end the connection. It must, and dial again, as after any close.
TEST(TcpLink, BoardThatEndsItsSideOfTheConnectionIsReconnected) {
    boardtest::LoopbackListener listener;
    auto link = Running(listener.Port());
    const int first = listener.Accept();
    ASSERT_GE(first, 0);
    // The first request is a status request; its answer holds the DIP record A4 01 5A.
    std::uint8_t request[12] = {};
    ASSERT_EQ(::recv(first, request, sizeof request, MSG_WAITALL), 12);
    EXPECT_EQ(request[4], 0x01);
    const std::uint8_t status[] = {0x56, 0x34, 0x22, 0x11, 0x02, 0x00, 0x00, 0x00,
                                   0x03, 0x00, 0x00, 0x00, 0xA4, 0x01, 0x5A};
    ASSERT_EQ(::send(first, status, sizeof status, MSG_NOSIGNAL), static_cast<long>(sizeof status));
    ASSERT_TRUE(WaitUntil([&] { return link->m_bUpdated.load(); }));

    int second = -1;
    {
        const boardtest::HalfClosedPeer board(first);
        ASSERT_TRUE(board.Shut());
        // Several times the step's reply bound: a link that waits for a reply would have given up.
        second = listener.Accept(10000ms);
        EXPECT_GE(second, 0) << "the link never dialled again; connected: " << link->m_bConnected;
        link.reset();
    }
    ::close(first);
    if (second >= 0) {
        ::close(second);
    }
}

} // namespace
