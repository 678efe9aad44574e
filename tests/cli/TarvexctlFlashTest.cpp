// tarvexctl check and flash against simulators over loopback: the image the board ends with,
// files refused before anything is erased, the hardware guard, every way a transfer fails,
// Ctrl-C, and twenty boards at once.

#include "sim/SimBootLoader.h"
#include "sim/SimServer.h"
#include "tests/cli/ProgramRun.h"
#include "tests/loader/HexFixture.h"
#include "tests/support/Wait.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <deque>
#include <fstream>
#include <memory>

namespace {

using clitest::Outcome;
using clitest::RunCtl;
using loadertest::FirmwareImage;
using loadertest::TempFile;
using nlohmann::json;

// Runs the real program on HEX files written to temporary paths, then compares its exit status and
// printed text with what the simulated board recorded. The statuses met here are 0 for success, 3
// for a file refused by its check, and 1 for a board or transfer that failed. RunCtl blocks until
// the child ends, so tests that must act in mid-run hold a clitest::Program instead and wait for a
// sign of progress, such as a frame or a line on standard error, before they interfere.
constexpr std::uint32_t SMALL_BASE = 0x00010000;
constexpr std::size_t SMALL_BYTES = 6 * 1024;  // about 400 lines
constexpr std::size_t LARGE_BYTES = 64 * 1024; // about 4,000 lines, several seconds

std::string Address(const sim::SimServer& s) {
    return "127.0.0.1:" + std::to_string(s.Port());
}

// The seed sets images apart. The test that rewrites its file depends on seeds 6 and 7 giving
// different bytes, or it could not tell which image was flashed.
FirmwareImage Image(std::size_t bytes, std::uint32_t seed) {
    return loadertest::MakeImage(SMALL_BASE, bytes, seed);
}

std::string HexOf(const FirmwareImage& image) {
    return loadertest::HexText(loadertest::ImageRecords(image), loadertest::CR_LF);
}

void ExpectFlashed(sim::SimServer& s, const FirmwareImage& image) {
    // Completeness and content are checked separately, since a transfer without its end-of-file
    // record can leave matching bytes and still not be complete.
    EXPECT_TRUE(s.BootLoader().Complete());
    EXPECT_EQ(s.BootLoader().ImageBase(), image.base);
    EXPECT_TRUE(s.BootLoader().Image() == image.bytes) << "the board holds the file's image";
}

TEST(TarvexctlFlash, LeavesTheFilesImageOnTheBoard) {
    sim::SimServer board;
    const FirmwareImage image = Image(SMALL_BYTES, 1);
    TempFile file(HexOf(image));
    const Outcome o = RunCtl({"--tcp", Address(board), "flash", file.Path()});
    ASSERT_EQ(o.status, 0) << o.err;
    // An exact match: standard output carries the result alone, and progress goes to standard
    // error, so a script can read the one without filtering out the other.
    EXPECT_EQ(o.out, "firmware TVX-SIM 1.1\n");
    EXPECT_NE(o.err.find("done"), std::string::npos) << "plain progress lines: " << o.err;
    ExpectFlashed(board, image);
    EXPECT_EQ(board.BootLoader().EraseCount(), 1u);
}

TEST(TarvexctlFlash, CheckReportsProblemsAndSummary) {
    // The checksum brings the record's byte sum to zero modulo 256: 04 + 01 + 02 + 03 + 04 is
    // 0x0E, and 0x100 - 0x0E is 0xF2.
    TempFile clean(":0400000001020304F2\r\n:00000001FF\r\n");
    const Outcome good = RunCtl({"check", clean.Path()});
    EXPECT_EQ(good.status, 0) << good.err;
    EXPECT_EQ(good.out, clean.Path() +
                            ": 2 records, 4 data bytes, 0x00000000-0x00000003, no start address\n");

    TempFile bad(":0400000001020304F2\r\n:0400040001020304F2\r\n:00000001FF\r\n");
    const Outcome refused = RunCtl({"--json", "check", bad.Path()});
    EXPECT_EQ(refused.status, 3);
    const json r = json::parse(refused.out, nullptr, false);
    ASSERT_TRUE(r.is_object()) << refused.out;
    EXPECT_EQ(r["ok"], false);
    ASSERT_EQ(r["problems"].size(), 1u);
    EXPECT_EQ(r["problems"][0]["line"], 2);
    EXPECT_EQ(r["problems"][0]["entry"], 1);
    EXPECT_EQ(r["summary"]["records"], 3);
}

TEST(TarvexctlFlash, FileThatFailsItsCheckErasesNothing) {
    sim::SimServer board;
    TempFile file(":0400000001020304F3\r\n:00000001FF\r\n"); // checksum F2 would be right
    const Outcome o = RunCtl({"--tcp", Address(board), "flash", file.Path()});
    EXPECT_EQ(o.status, 3);
    EXPECT_NE(o.err.find("line 1, entry 0: the checksum is 0xF3"), std::string::npos) << o.err;
    EXPECT_NE(o.err.find("nothing was erased"), std::string::npos) << o.err;
    // No connection at all: the file is checked before the board is contacted.
    EXPECT_EQ(board.AcceptedCount(), 0u);
    EXPECT_EQ(board.BootLoader().RequestCount(), 0u);

    // The same file and board again, so the single erase counted below belongs to this forced run.
    const Outcome forced = RunCtl({"--tcp", Address(board), "flash", "--force", file.Path()});
    EXPECT_EQ(forced.status, 0) << forced.err;
    EXPECT_EQ(board.BootLoader().EraseCount(), 1u);
}

TEST(TarvexctlFlash, ExpectedHardwareGuardsTheErase) {
    sim::SimServer board;
    const FirmwareImage image = Image(SMALL_BYTES, 2);
    TempFile file(HexOf(image));
    const Outcome wrong =
        RunCtl({"--tcp", Address(board), "flash", file.Path(), "--expect-hardware", "Other board"});
    EXPECT_EQ(wrong.status, 1);
    EXPECT_NE(wrong.err.find("not 'Other board'; nothing was erased"), std::string::npos)
        << wrong.err;
    // The hardware text has to come from the board, so a connection is expected here; what must
    // not happen is a request to the boot loader.
    EXPECT_EQ(board.BootLoader().RequestCount(), 0u);

    const Outcome right =
        RunCtl({"--tcp", Address(board), "flash", file.Path(), "--expect-hardware",
                "Tarvex simulated board 24DI/10AI/16DO", "--quiet"});
    EXPECT_EQ(right.status, 0) << right.err;
    EXPECT_EQ(right.err, "");
    ExpectFlashed(board, image);
}

TEST(TarvexctlFlash, AFileChangedAfterItsCheckIsNotWhatGetsFlashed) {
    constexpr std::uint32_t MSG_IDENTIFY_ON_THE_WIRE = 14;
    sim::SimServer board;
    const FirmwareImage checked = Image(SMALL_BYTES, 6);
    const FirmwareImage rewritten = Image(SMALL_BYTES, 7);
    // A problem (no end-of-file record) that --force lets past the check.
    std::vector<std::string> records = loadertest::ImageRecords(checked);
    records.pop_back();
    TempFile file(loadertest::HexText(records, loadertest::CR_LF));
    // The identification reply is held back, so the file is rewritten after the check and
    // before the loader starts.
    board.DelayReplies(std::chrono::milliseconds(1000));
    // --expect-hardware has the board identified before the erase, which gives the test a point
    // between check and transfer at which to swap the file.
    clitest::Program program({"--tcp", Address(board), "flash", "--force", file.Path(),
                              "--expect-hardware", "Tarvex simulated board 24DI/10AI/16DO"});
    ASSERT_TRUE(testsupport::WaitUntil(
        [&] { return !board.FramesOfType(MSG_IDENTIFY_ON_THE_WIRE).empty(); }));
    {
        // The inner scope closes the stream, so the new content is fully written before the delay
        // is lifted.
        std::ofstream out(file.Path(), std::ios::binary | std::ios::trunc);
        out << HexOf(rewritten);
    }
    board.DelayReplies(std::chrono::milliseconds(0));
    const Outcome o = program.Wait(std::chrono::milliseconds(10000));
    ASSERT_TRUE(o.ended);
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(board.BootLoader().EraseCount(), 1u);
    EXPECT_TRUE(board.BootLoader().Image() == checked.bytes)
        << "the board holds a file that was never checked";
    // The checked records had lost their end-of-file record, so the bytes match but the transfer
    // never completes. The rewritten file has that record and would have completed.
    EXPECT_FALSE(board.BootLoader().Complete());
}

// With a 1 s erase timeout, a clock started at launch would run out before the board appears at
// 1.5 s. Started at the erase request, it has to cover only the 300 ms reply.
TEST(TarvexctlFlash, TheEraseReplyIsAwaitedFromTheEraseRequestNotFromTheStart) {
    // The board comes up later than the erase timeout, then answers the erase well within it.
    constexpr std::chrono::milliseconds BOARD_COMES_UP_AFTER{1500};
    constexpr std::chrono::milliseconds ERASE_TAKES{300};
    sim::SimServer board;
    const std::string address = Address(board);
    board.StopListening();
    sim::ReplyFault slowErase;
    slowErase.delay = ERASE_TAKES;
    board.QueueBootFault(slowErase);
    const FirmwareImage image = Image(SMALL_BYTES, 8);
    TempFile file(HexOf(image));
    clitest::Program program({"--tcp", address, "flash", file.Path(), "--erase-timeout", "1"});
    // Waiting for this text makes the 1.5 s below count from a program already trying to connect,
    // not from one still starting up.
    ASSERT_TRUE(testsupport::WaitUntil([&] {
        return program.ErrorSoFar().find("connecting") != std::string::npos;
    })) << program.ErrorSoFar();
    // Wait returns at its deadline and leaves the child running, so it serves here as a pause that
    // also notices an early exit. The later Wait carries on with the same child and its collected
    // output.
    EXPECT_FALSE(program.Wait(BOARD_COMES_UP_AFTER).ended) << "it gave up while connecting";
    ASSERT_TRUE(board.Restart());
    const Outcome o = program.Wait(std::chrono::milliseconds(10000));
    ASSERT_TRUE(o.ended);
    EXPECT_EQ(o.status, 0) << o.err;
    ExpectFlashed(board, image);
}

TEST(TarvexctlFlash, TransferFailures) {
    const FirmwareImage image = Image(SMALL_BYTES, 3);
    TempFile file(HexOf(image));
    struct Case {
        const char* name;
        std::int32_t atIndex; // -2: the board does not listen
        std::vector<std::string> options;
        const char* says;
    };
    // The wording turns on whether the erase request went out. Once it has, the board counts as
    // holding incomplete firmware, even if no reply ever came.
    const Case cases[] = {
        {"Unreachable", -2, {"--timeout", "0.3"}, "not reachable within 0.3 s; nothing was erased"},
        {"NoEraseReply",
         -1,
         {"--erase-timeout", "0.3"},
         "no reply to the erase request within 0.3 s; the board holds incomplete firmware"},
        {"NoLineReply",
         5,
         {"--timeout", "0.3"},
         "no reply to line 5 within 0.3 s; the board holds incomplete firmware (5/"},
    };
    for (const Case& c : cases) {
        auto board = std::make_unique<sim::SimServer>();
        const std::string address = Address(*board);
        if (c.atIndex == -2) {
            board->StopListening(); // the port stays bound: nothing else takes it
        } else {
            // The fault never wears off, so a repeated request would go unanswered as well and the
            // timeout is sure to be reached.
            board->BootLoader().AddFault(
                c.atIndex, sim::BootFault::Of(sim::BootFaultKind::Withhold), sim::FAULT_FOREVER);
        }
        std::vector<std::string> args = {"--tcp", address, "flash", file.Path()};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const Outcome o = RunCtl(args, std::chrono::milliseconds(10000));
        EXPECT_TRUE(o.ended) << c.name;
        EXPECT_EQ(o.status, 1) << c.name << ": " << o.err;
        EXPECT_NE(o.err.find(c.says), std::string::npos) << c.name << ": " << o.err;
    }
}

TEST(TarvexctlFlash, CtrlCEndsAFlashWithinASecond) {
    sim::SimServer board;
    TempFile file(HexOf(Image(LARGE_BYTES, 4)));
    clitest::Program program({"--tcp", Address(board), "flash", file.Path()});
    // More than 50 requests means the erase is past and lines are flowing, with thousands still to
    // go, so the signal lands in mid-transfer.
    ASSERT_TRUE(testsupport::WaitUntil([&] { return board.BootLoader().RequestCount() > 50; }));
    program.Signal(SIGINT);
    const Outcome o = program.Wait(std::chrono::milliseconds(1000));
    ASSERT_TRUE(o.ended) << "still running 1 s after Ctrl-C";
    // A child killed by the signal itself would show as -2, the negated SIGINT; 1 means it handled
    // Ctrl-C and exited by its own path.
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.err.find("interrupted; the board holds incomplete firmware"), std::string::npos)
        << o.err;
    EXPECT_FALSE(board.BootLoader().Complete());
    // Polled, because the simulator may notice the closed socket slightly after the process has
    // ended.
    EXPECT_TRUE(testsupport::WaitUntil([&] { return board.ConnectionCount() == 0; }))
        << "the loader's connection is closed";
}

TEST(TarvexctlFlash, TwentyBoardsAtOnce) {
    constexpr std::size_t BOARDS = 20;
    std::deque<sim::SimServer> boards(BOARDS);
    // The list mixes in a comment line, trailing comments and blank lines. Only the 20 addresses
    // may count as boards, which the array size below confirms.
    std::string list = "# the bench\n";
    for (const sim::SimServer& b : boards) {
        list += Address(b) + "   # one board\n\n";
    }
    TempFile boardsFile(list);
    const FirmwareImage image = Image(SMALL_BYTES, 5);
    TempFile file(HexOf(image));
    const Outcome o = RunCtl({"--boards", boardsFile.Path(), "--json", "flash", file.Path()});
    ASSERT_EQ(o.status, 0) << o.err;
    const json all = json::parse(o.out, nullptr, false);
    ASSERT_TRUE(all.is_array()) << o.out;
    ASSERT_EQ(all.size(), BOARDS);
    for (std::size_t i = 0; i < BOARDS; ++i) {
        // Results must follow the order of the list, whichever board finishes first.
        EXPECT_EQ(all[i]["board"], Address(boards[i]));
        EXPECT_EQ(all[i]["ok"], true);
        EXPECT_EQ(all[i]["firmware"], "TVX-SIM 1.1");
        ExpectFlashed(boards[i], image);
    }
    // The summary table: a header and one row per board.
    EXPECT_NE(o.err.find("board"), std::string::npos);
    for (const sim::SimServer& b : boards) {
        // The two spaces after the address end the port number, so a port that is merely the
        // beginning of a longer one cannot match the wrong row.
        EXPECT_NE(o.err.find(Address(b) + "  done"), std::string::npos) << o.err;
    }

    // The same boards for status: twenty objects.
    const Outcome status = RunCtl({"--boards", boardsFile.Path(), "--json", "status"});
    ASSERT_EQ(status.status, 0) << status.err;
    EXPECT_EQ(json::parse(status.out, nullptr, false).size(), BOARDS);
}

} // namespace
