// A board that answers wrongly, drops the connection or never answers: the loader keeps its
// place, never reads past its list, never reports done unless the board named the last line,
// and is deleted at once whatever the board does.

#include "loader/IOBoardTCPBootloader.h"
#include "sim/SimBootLoader.h"
#include "sim/SimServer.h"
#include "tests/board/LoopbackPeer.h"
#include "tests/loader/HexFixture.h"
#include "tests/support/Wait.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using loadertest::TempFile;
using sim::BootFault;
using sim::BootFaultKind;
using namespace std::chrono_literals;

constexpr std::uint32_t FAULT_BASE = 0x00010000;
constexpr std::size_t FAULT_BYTES = 160; // ten data records
constexpr std::size_t STEP_LIMIT = 1000;
// A delete must never wait on the board; this only catches a hang.
constexpr std::chrono::milliseconds DELETE_BOUND{1000};
constexpr std::int32_t NO_REQUEST = -2;

struct Transfer {
    loadertest::FirmwareImage image =
        loadertest::MakeImage(FAULT_BASE, FAULT_BYTES, loadertest::IMAGE_SEED);
    std::vector<std::string> records = loadertest::ImageRecords(image);
    TempFile file{loadertest::HexText(records, loadertest::CR_LF)};
    std::int32_t Count() const { return static_cast<std::int32_t>(records.size()); }
};

// The line index of the last line of the fault tests' file (one address record, ten data
// records, a start address and the end record).
constexpr std::int32_t LAST = 12;

struct FaultCase {
    const char* name;
    std::int32_t at; // the request index the fault hits
    BootFault fault;
    std::int32_t lineAfter;    // m_nLine once that request's answer was taken (or lost)
    std::int32_t stateAfter;   // m_nState then
    std::int32_t nextRequest;  // the next request the board receives; NO_REQUEST: none
    std::size_t eraseRequests; // erase requests over the whole transfer
    std::uint64_t connections; // connections the board accepts
    bool inStep;               // after the next request, every line goes out once, in order
    bool identical;            // the board ends with the whole image
};

void PrintTo(const FaultCase& c, std::ostream* os) {
    *os << c.name;
}

std::vector<FaultCase> FaultCases() {
    const auto of = BootFault::Of;
    const BootFault drop = of(BootFaultKind::DropConnection);
    const std::int32_t R = BOOT_STATUS_RUNNING;
    const std::int32_t E = BOOT_STATUS_ERASE;
    return {
        {"DropAtLineResumesThere", 4, drop, 4, R, 4, 1, 2, true, true},
        {"DropBeforeEraseConfirmedErasesAgain", -1, drop, -1, E, -1, 2, 2, true, true},
        {"MinusOneMidwayRestartsAtLineZero", 5, BootFault::Answer(-1), 0, R, 0, 1, 1, true, true},
        // The last index before the last line went out is an ordinary reply: nothing is done
        // that the board did not earn.
        {"LastIndexEarlyAdvancesByOne", 3, BootFault::Answer(LAST), 4, R, 4, 1, 1, true, true},
        {"LastIndexToEraseStartsLineZero", -1, BootFault::Answer(LAST), 0, E, 0, 1, 1, true, true},
        // The board dropped at the last line: after the reconnection the last line goes out
        // again, and its answer ends the transfer.
        {"DropAtLastLineResumesThere", LAST, drop, LAST, R, LAST, 1, 2, true, true},
        {"OtherIndexStillAdvancesByOne", 3, BootFault::Answer(7), 4, R, 4, 1, 1, true, true},
        // An index past the list is not the last line: on by one, never done.
        {"IndexPastTheListAdvancesByOne", 3, BootFault::Answer(LAST + 1), 4, R, 4, 1, 1, true,
         true},
        {"IndexFarPastTheListAdvancesByOne", 3, BootFault::Answer(0x7FFFFFFF), 4, R, 4, 1, 1, true,
         true},
        // Once the last line has gone out, an index past the list is still no naming of it:
        // the last line goes out again.
        {"IndexPastTheListAfterTheLastLineSendsItAgain", LAST, BootFault::Answer(LAST + 1), LAST, R,
         LAST, 1, 1, true, true},
        {"IndexFarPastTheListAfterTheLastLineSendsItAgain", LAST, BootFault::Answer(0x7FFFFFFF),
         LAST, R, LAST, 1, 1, true, true},
        {"ZeroSizeChangesNothing", 3, of(BootFaultKind::ZeroSize), 3, R, 3, 1, 1, true, true},
        {"ZeroSizeToErase", -1, of(BootFaultKind::ZeroSize), -1, E, -1, 2, 1, true, true},
        {"ForeignTypeChangesNothing", 3, of(BootFaultKind::ForeignType), 3, R, 3, 1, 1, true, true},
        {"ForeignTypeToErase", -1, of(BootFaultKind::ForeignType), -1, E, -1, 2, 1, true, true},
        // A frame without the magic is skipped up to where a frame could begin; the reply it
        // stood for counts as lost and the same request goes out again.
        {"WrongMagicChangesNothing", 3, of(BootFaultKind::WrongMagic), 3, R, 3, 1, 1, true, true},
        {"PayloadOfTwoIsIgnored", 3, BootFault::PayloadOf(2), 3, R, 3, 1, 1, true, true},
        {"PayloadOfEightTakesTheIndexOnly", 3, BootFault::PayloadOf(8), 4, R, 4, 1, 1, true, true},
        {"PayloadOfEightToErase", -1, BootFault::PayloadOf(8), 0, E, 0, 1, 1, true, true},
    };
}

std::size_t CountOf(const std::vector<std::int32_t>& indices, std::int32_t index) {
    return static_cast<std::size_t>(std::count(indices.begin(), indices.end(), index));
}

class LoaderFaultTest : public testing::TestWithParam<FaultCase> {};

TEST_P(LoaderFaultTest, KeepsItsPlace) {
    const FaultCase& c = GetParam();
    const Transfer transfer;
    ASSERT_EQ(transfer.Count() - 1, LAST);
    sim::SimServer server;
    sim::SimBootLoader& board = server.BootLoader();
    board.AddFault(c.at, c.fault);
    CIOBoardTCPBootloader loader(server.Port(), false, sim::LOOPBACK_ADDRESS, transfer.file.Path());

    // Up to and including the step whose request meets the fault.
    const auto faulted = [&] {
        for (const sim::BootLogEntry& entry : board.Log()) {
            if (entry.faulted) {
                return true;
            }
        }
        return false;
    };
    ASSERT_TRUE(loadertest::StepUntil(loader, faulted, STEP_LIMIT));
    const std::size_t seen = board.RequestCount();
    EXPECT_EQ(loader.m_nLine.load(), c.lineAfter);
    EXPECT_EQ(loader.m_nState.load(), c.stateAfter);
    // A board that closed is left in that step (the next one dials); any other fault keeps
    // the connection.
    EXPECT_EQ(loader.m_bConnected.load(), c.fault.kind != BootFaultKind::DropConnection);

    const bool more = loadertest::StepUntil(
        loader, [&] { return board.RequestCount() > seen; }, STEP_LIMIT);
    if (c.nextRequest == NO_REQUEST) {
        EXPECT_FALSE(more);
    } else {
        ASSERT_TRUE(more);
        EXPECT_EQ(board.RequestIndices().at(seen), c.nextRequest);
    }

    ASSERT_TRUE(loadertest::StepUntil(
        loader, [&] { return loader.m_nState == BOOT_STATUS_DONE; }, STEP_LIMIT));
    const std::vector<std::int32_t> indices = board.RequestIndices();
    EXPECT_EQ(CountOf(indices, BOOT_LINE_ERASE), c.eraseRequests);
    EXPECT_EQ(server.AcceptedCount(), c.connections);
    for (const std::int32_t index : indices) {
        EXPECT_GE(index, BOOT_LINE_ERASE);
        EXPECT_LE(index, LAST);
    }
    if (c.inStep && c.nextRequest != NO_REQUEST) {
        std::vector<std::int32_t> rest(indices.begin() + static_cast<std::ptrdiff_t>(seen),
                                       indices.end());
        std::vector<std::int32_t> expected;
        for (std::int32_t i = c.nextRequest; i <= LAST; ++i) {
            expected.push_back(i);
        }
        EXPECT_EQ(rest, expected);
    }
    if (c.identical) {
        EXPECT_EQ(board.Image(), transfer.image.bytes);
        EXPECT_TRUE(board.Complete());
    } else {
        EXPECT_FALSE(board.Complete());
    }
    EXPECT_EQ(loader.m_nLine.load(), c.stateAfter == BOOT_STATUS_DONE ? c.lineAfter : LAST);
    EXPECT_EQ(board.FramingErrors(), std::vector<std::string>{});
    EXPECT_EQ(board.RecordFindings(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Board, LoaderFaultTest, testing::ValuesIn(FaultCases()),
                         [](const testing::TestParamInfo<FaultCase>& info) {
                             return std::string(info.param.name);
                         });

// Once the last line has gone out, the board's naming of it ends the transfer; a board that
// asks for line 0 again starts a new round, whose last line must go out first. Here the board
// asks for line 0 again after the last line, then names the last line twice from line 3 on:
// both namings move the loader on by one, and only the last line of the new round ends it.
TEST(LoaderEndOfListTest, NamingTheLastLineEndsOnceItWasSent) {
    constexpr std::int32_t EARLY = 3;
    const Transfer transfer;
    sim::SimServer server;
    sim::SimBootLoader& board = server.BootLoader();
    board.AddFault(LAST, BootFault::Answer(BOOT_LINE_ERASE));
    board.AddFault(EARLY, BootFault::Answer(LAST), 2);
    CIOBoardTCPBootloader loader(server.Port(), false, sim::LOOPBACK_ADDRESS, transfer.file.Path());
    ASSERT_TRUE(loadertest::StepUntil(
        loader, [&] { return loader.m_nState == BOOT_STATUS_DONE; }, STEP_LIMIT));
    EXPECT_EQ(loader.m_nLine.load(), LAST);
    // The erase, lines 0 to the last (the first naming of the last line moved the loader on by
    // one), then again 0 to the last.
    std::vector<std::int32_t> expected{BOOT_LINE_ERASE};
    for (int round = 0; round < 2; ++round) {
        for (std::int32_t line = 0; line <= LAST; ++line) {
            expected.push_back(line);
        }
    }
    EXPECT_EQ(board.RequestIndices(), expected);
}

// The board's reply to the last line written out as the board sends it (magic 56 34 22 11, type
// 33 22 55 11, size 4, the index): the board takes the line and keeps its own reply, and the
// test's frame answers instead. Only the naming of the last line ends the transfer.
struct LiteralReplyCase {
    const char* name;
    std::vector<std::uint8_t> reply;
    std::int32_t stateAfter;
};

TEST(LoaderEndOfListTest, ReplyAsTheBoardSendsItToTheLastLine) {
    const std::vector<LiteralReplyCase> cases = {
        {"NamesTheLastLine",
         {0x56, 0x34, 0x22, 0x11, 0x33, 0x22, 0x55, 0x11, 0x04, 0, 0, 0, 0x0C, 0, 0, 0},
         BOOT_STATUS_DONE},
        {"IndexPastTheList",
         {0x56, 0x34, 0x22, 0x11, 0x33, 0x22, 0x55, 0x11, 0x04, 0, 0, 0, 0x0D, 0, 0, 0},
         BOOT_STATUS_RUNNING},
    };
    for (const LiteralReplyCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Transfer transfer;
        sim::SimServer server;
        sim::SimBootLoader& board = server.BootLoader();
        CIOBoardTCPBootloader loader(server.Port(), false, sim::LOOPBACK_ADDRESS,
                                     transfer.file.Path());
        ASSERT_TRUE(loadertest::StepUntil(
            loader, [&] { return loader.m_bConnected && loader.m_nLine == LAST; }, STEP_LIMIT));
        sim::ReplyFault withhold;
        withhold.withhold = true;
        server.QueueBootFault(withhold);
        const std::size_t seen = board.RequestCount();
        auto step = std::async(std::launch::async, [&] { return loader.Exchange(); });
        ASSERT_TRUE(testsupport::WaitUntil([&] { return board.RequestCount() > seen; }));
        ASSERT_TRUE(server.SendRawToAll(c.reply));
        EXPECT_TRUE(step.get());
        EXPECT_EQ(loader.m_nState.load(), c.stateAfter);
        EXPECT_EQ(loader.m_nLine.load(), LAST);
        EXPECT_EQ(board.Image(), transfer.image.bytes);
    }
}

// The boot loader's reply goes wrong on the way, as every other reply can: split, late,
// behind stray bytes, or lost because the board took the line and dropped the connection.
struct ReplyFaultCase {
    const char* name;
    std::int32_t at; // the line whose reply goes wrong; BOOT_LINE_ERASE: the erase reply
    sim::ReplyFault fault;
    std::uint64_t connections;
    std::size_t requestsOfThatLine;
};

void PrintTo(const ReplyFaultCase& c, std::ostream* os) {
    *os << c.name;
}

std::vector<ReplyFaultCase> ReplyFaultCases() {
    sim::ReplyFault split;
    split.splitChunk = 3;
    split.splitPause = 2ms;
    sim::ReplyFault stray;
    stray.before = sim::StrayBytes(12);
    sim::ReplyFault late;
    late.delay = 200ms;
    sim::ReplyFault takeThenDrop;
    takeThenDrop.closeInstead = true;
    // Longer than a line's 3 s bound, within the erase's 60 s.
    sim::ReplyFault slowErase;
    slowErase.delay = 3500ms;
    return {
        {"SplitReply", 3, split, 1, 1},
        {"StrayBytesBeforeTheReply", 3, stray, 1, 1},
        {"LateReply", 3, late, 1, 1},
        {"TakeTheLineThenDrop", 3, takeThenDrop, 2, 2},
        {"TakeTheLastLineThenDrop", LAST, takeThenDrop, 2, 2},
        {"EraseTakesLongerThanALine", BOOT_LINE_ERASE, slowErase, 1, 1},
    };
}

class LoaderReplyFaultTest : public testing::TestWithParam<ReplyFaultCase> {};

TEST_P(LoaderReplyFaultTest, EndsDoneWithTheWholeImage) {
    const ReplyFaultCase& c = GetParam();
    const Transfer transfer;
    sim::SimServer server;
    sim::SimBootLoader& board = server.BootLoader();
    CIOBoardTCPBootloader loader(server.Port(), false, sim::LOOPBACK_ADDRESS, transfer.file.Path());
    // Up to the step that sends the request for the faulted line.
    ASSERT_TRUE(loadertest::StepUntil(
        loader, [&] { return loader.m_bConnected && loader.m_nLine == c.at; }, STEP_LIMIT));
    server.QueueBootFault(c.fault);
    ASSERT_TRUE(loadertest::StepUntil(
        loader, [&] { return loader.m_nState == BOOT_STATUS_DONE; }, STEP_LIMIT));
    const std::vector<std::int32_t> indices = board.RequestIndices();
    EXPECT_EQ(server.AcceptedCount(), c.connections);
    EXPECT_EQ(CountOf(indices, c.at), c.requestsOfThatLine);
    EXPECT_EQ(CountOf(indices, BOOT_LINE_ERASE), 1u);
    EXPECT_EQ(board.Image(), transfer.image.bytes);
    EXPECT_EQ(loader.m_nLine.load(), LAST);
}

INSTANTIATE_TEST_SUITE_P(Board, LoaderReplyFaultTest, testing::ValuesIn(ReplyFaultCases()),
                         [](const testing::TestParamInfo<ReplyFaultCase>& info) {
                             return std::string(info.param.name);
                         });

// A board that keeps moving the loader on without naming the last line: the last line goes out
// again and again, never anything past it, and the transfer never counts as done.
TEST(LoaderEndOfListTest, NeverDoneUnlessTheLastLineIsNamed) {
    const Transfer transfer;
    sim::SimServer server;
    sim::SimBootLoader& board = server.BootLoader();
    board.AddFault(sim::EVERY_REQUEST, BootFault::Answer(0), sim::FAULT_FOREVER);
    CIOBoardTCPBootloader loader(server.Port(), false, sim::LOOPBACK_ADDRESS, transfer.file.Path());
    const std::size_t steps = 3 * transfer.records.size();
    EXPECT_FALSE(loadertest::StepUntil(
        loader, [&] { return loader.m_nState == BOOT_STATUS_DONE; }, steps));
    EXPECT_EQ(loader.m_nState.load(), BOOT_STATUS_RUNNING);
    EXPECT_EQ(loader.m_nLine.load(), LAST);
    const std::vector<std::int32_t> indices = board.RequestIndices();
    ASSERT_GT(indices.size(), transfer.records.size() + 2);
    // The erase (answered 0, so line 0 is next), every line once, then the last one again.
    std::vector<std::int32_t> expected{BOOT_LINE_ERASE};
    for (std::int32_t line = 0; line <= LAST; ++line) {
        expected.push_back(line);
    }
    expected.resize(indices.size(), LAST);
    EXPECT_EQ(indices, expected);
    // Now the board names the last line: done.
    board.ClearFaults();
    EXPECT_TRUE(loadertest::StepUntil(
        loader, [&] { return loader.m_nState == BOOT_STATUS_DONE; }, 2));
}

// A board that takes the request and never answers: the worker waits in its receive, and the
// delete still returns at once.
TEST(LoaderDeleteTest, WhileWaitingForAReplyThatNeverComes) {
    const Transfer transfer;
    sim::SimServer server;
    sim::SimBootLoader& board = server.BootLoader();
    constexpr std::int32_t WITHHELD = 2;
    board.AddFault(WITHHELD, BootFault::Of(BootFaultKind::Withhold));
    auto loader = std::make_unique<CIOBoardTCPBootloader>(
        server.Port(), true, sim::LOOPBACK_ADDRESS, transfer.file.Path());
    ASSERT_TRUE(testsupport::WaitUntil([&] {
        const auto indices = board.RequestIndices();
        return !indices.empty() && indices.back() == WITHHELD;
    }));
    EXPECT_EQ(loader->m_nLine.load(), WITHHELD);
    const auto took = testsupport::TimeOf([&] { loader.reset(); });
    EXPECT_LT(took, DELETE_BOUND);
    EXPECT_TRUE(server.WaitForConnections(0, DELETE_BOUND));
}

// A board that takes a line and then stops answering while it keeps the connection (a pulled
// cable): the loader gives up on the reply after its bound, reconnects and resumes at that
// line without a new erase.
TEST(LoaderStallTest, BoardThatStopsAnsweringMidTransferIsLeftAndResumed) {
    constexpr std::int32_t STALLED = 5;
    constexpr auto NOTICED = 4500ms; // the 3 s bound and room
    const Transfer transfer;
    sim::SimServer server;
    sim::SimBootLoader& board = server.BootLoader();
    board.AddFault(STALLED, BootFault::Of(BootFaultKind::Withhold));
    auto loader = std::make_unique<CIOBoardTCPBootloader>(
        server.Port(), true, sim::LOOPBACK_ADDRESS, transfer.file.Path());
    EXPECT_TRUE(testsupport::WaitUntil([&] { return server.AcceptedCount() == 2; }, NOTICED));
    EXPECT_TRUE(testsupport::WaitUntil([&] { return loader->m_nState == BOOT_STATUS_DONE; }));
    const std::vector<std::int32_t> indices = board.RequestIndices();
    EXPECT_EQ(CountOf(indices, BOOT_LINE_ERASE), 1u);
    EXPECT_EQ(CountOf(indices, STALLED), 2u);
    EXPECT_EQ(board.Image(), transfer.image.bytes);
    EXPECT_LT(testsupport::TimeOf([&] { loader.reset(); }), DELETE_BOUND);
    EXPECT_EQ(board.FramingErrors(), std::vector<std::string>{});
}

// Deleting a running transfer at any moment: connecting, erasing, sending.
TEST(LoaderDeleteTest, WhileTransferring) {
    const auto image = loadertest::MakeImage(loadertest::REAL_SIZE_BASE,
                                             loadertest::REAL_SIZE_BYTES, loadertest::IMAGE_SEED);
    const TempFile file(loadertest::HexText(loadertest::ImageRecords(image), loadertest::LF));
    sim::SimServer server;
    for (const std::size_t requests : {std::size_t{0}, std::size_t{1}, std::size_t{50}}) {
        server.BootLoader().ClearLog();
        auto loader = std::make_unique<CIOBoardTCPBootloader>(server.Port(), true,
                                                              sim::LOOPBACK_ADDRESS, file.Path());
        ASSERT_TRUE(
            testsupport::WaitUntil([&] { return server.BootLoader().RequestCount() >= requests; }));
        const auto took = testsupport::TimeOf([&] { loader.reset(); });
        EXPECT_LT(took, DELETE_BOUND) << "after " << requests << " requests";
    }
}

struct BadFileCase {
    const char* name;
    std::optional<std::string> content; // none: the path names no file
};

void PrintTo(const BadFileCase& c, std::ostream* os) {
    *os << c.name;
}

class LoaderBadFileTest : public testing::TestWithParam<BadFileCase> {};

// A file that could not be sent whole starts no worker and opens no connection: the board is
// never erased.
TEST_P(LoaderBadFileTest, StartsNoWorkerAndIsDeletedAtOnce) {
    const TempFile file(GetParam().content.value_or(""));
    const std::string path = GetParam().content ? file.Path() : "/nonexistent/tarvex/fw.hex";
    sim::SimServer server;
    auto loader =
        std::make_unique<CIOBoardTCPBootloader>(server.Port(), true, sim::LOOPBACK_ADDRESS, path);
    EXPECT_EQ(loader->m_nState.load(), BOOT_STATUS_BAD_FILE);
    EXPECT_FALSE(loader->m_thread.joinable());
    EXPECT_EQ(loader->m_socket, net::INVALID_SOCKET_HANDLE);
    EXPECT_FALSE(loader->m_bConnected.load());
    EXPECT_TRUE(loader->m_lines.empty());
    const auto took = testsupport::TimeOf([&] { loader.reset(); });
    EXPECT_LT(took, DELETE_BOUND);
    EXPECT_EQ(server.AcceptedCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Files, LoaderBadFileTest,
    testing::Values(BadFileCase{"Missing", std::nullopt}, BadFileCase{"Empty", ""},
                    BadFileCase{"NoRecords", "; nothing here\r\n"},
                    BadFileCase{"EntryTooLong", ":00000001FF\n:" + std::string(65, '0') + "\n"},
                    BadFileCase{"LineTooLong", ":00000001FF\n" + std::string(511, ';') + "\n"}),
    [](const testing::TestParamInfo<BadFileCase>& info) { return std::string(info.param.name); });

} // namespace

namespace {

// A boot loader that ends its side of the connection (it sends its FIN) and goes on taking what
// the loader sends: no later send fails and every receive meets the end of the stream, so only
// the loader can end the connection. It must, and dial again, as after any close.
TEST(LoaderStallTest, BoardThatEndsItsSideOfTheConnectionIsLeftAndDialledAgain) {
    const Transfer transfer;
    boardtest::LoopbackListener listener;
    auto loader = std::make_unique<CIOBoardTCPBootloader>(
        listener.Port(), true, boardtest::LOOPBACK, transfer.file.Path());
    const int first = listener.Accept();
    ASSERT_GE(first, 0);
    // The erase request: a 12-byte header first.
    std::uint8_t header[12] = {};
    ASSERT_EQ(::recv(first, header, sizeof header, MSG_WAITALL), 12);
    int second = -1;
    {
        const boardtest::HalfClosedPeer board(first);
        ASSERT_TRUE(board.Shut());
        // Well below the erase reply's bound (60 s): a loader waiting for that bound fails here.
        second = listener.Accept(10000ms);
        EXPECT_GE(second, 0) << "the loader never dialled again";
        EXPECT_LT(testsupport::TimeOf([&] { loader.reset(); }), DELETE_BOUND);
    }
    ::close(first);
    if (second >= 0) {
        ::close(second);
    }
}

} // namespace
