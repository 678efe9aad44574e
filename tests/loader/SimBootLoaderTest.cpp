// The simulated board's boot loader on its own: record parsing, image assembly, the replies
// of each fault, the log and the image file.

#include "sim/SimBootLoader.h"
#include "board/Frame.h"
#include "loader/IOBoardTCPBootloader.h"
#include "sim/SimServer.h"
#include "tests/loader/HexFixture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using loadertest::RecordText;
using loadertest::TempFile;
using sim::BootFault;
using sim::BootFaultKind;
using sim::SimBootLoader;
using Bytes = std::vector<std::uint8_t>;

// The payload of one request, as the board's server hands it over.
Bytes Request(std::int32_t index, const std::string& text) {
    // The encoder fills a whole frame, header included, but `Handle` takes the payload alone, so
    // the header is cut off again. What remains is 68 bytes: a 4-byte index and a 64-byte text
    // field.
    Bytes frame(BOOT_REQUEST_SIZE);
    EncodeBootRequest(frame.data(), index, text);
    return Bytes(frame.begin() + FRAME_HEADER_SIZE, frame.end());
}

// Passes one well-sized request straight to the board without a socket, so a test sees the exact
// reply bytes and the wish to drop the connection. Tests of wrong sizes call `Handle` themselves.
SimBootLoader::Reply Send(SimBootLoader& board, std::int32_t index, const std::string& text) {
    const Bytes payload = Request(index, text);
    return board.Handle(payload.data(), payload.size());
}

// Builds the whole expected frame. The size field is taken from the payload given, so header and
// payload agree even for the odd lengths used in the fault cases; a size of zero is built with
// `MakeHeader` alone.
Bytes Reply(std::uint32_t magic, std::uint32_t type, const Bytes& payload) {
    Bytes bytes = sim::MakeHeader(magic, type, static_cast<std::uint32_t>(payload.size()));
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    return bytes;
}

// The index goes out as four little-endian bytes. The cast keeps the bit pattern of a negative
// index: -1 becomes FF FF FF FF, and 5 becomes 05 00 00 00.
Bytes Index(std::int32_t index) {
    Bytes bytes(BOOT_INDEX_SIZE);
    PutU32LE(bytes.data(), static_cast<std::uint32_t>(index));
    return bytes;
}

// ---- Records ---------------------------------------------------------------------------------

struct ParseCase {
    const char* name;
    // The record without its leading colon, as it stands in a request's text field.
    std::string text;
    bool ok;
    // This field and the two below are compared only when `ok` is true; rows that must be refused
    // carry zeros here.
    std::uint8_t type;
    std::uint16_t offset;
    Bytes data;
};

// gtest finds this by the parameter's type and prints the case name in a failure message instead
// of dumping the struct's bytes.
void PrintTo(const ParseCase& c, std::ostream* os) {
    *os << c.name;
}

std::vector<ParseCase> ParseCases() {
    // All bytes of a record, checksum included, must add up to 0 modulo 256. For "Data",
    // 03+00+30+00+02+33+7A is E2, so the checksum is 1E, and 1F in "BadChecksum" is refused.
    // Several refused rows have a correct sum on purpose, so that another rule must catch them:
    // "CountTooLarge" claims four data bytes but holds three, and the extra 00 in
    // "TrailingCharacters" leaves the sum unchanged.
    return {
        {"Data", "0300300002337A1E", true, sim::HEX_DATA, 0x0030, {0x02, 0x33, 0x7A}},
        {"DataLowerCase", "0300300002337a1e", true, sim::HEX_DATA, 0x0030, {0x02, 0x33, 0x7A}},
        {"EmptyData", "0000000000", true, sim::HEX_DATA, 0, {}},
        {"EndOfFile", "00000001FF", true, sim::HEX_END_OF_FILE, 0, {}},
        {"ExtendedSegment", "020000021200EA", true, sim::HEX_EXTENDED_SEGMENT, 0, {0x12, 0x00}},
        {"StartSegment",
         "0400000300003800C1",
         true,
         sim::HEX_START_SEGMENT,
         0,
         {0x00, 0x00, 0x38, 0x00}},
        {"ExtendedLinear", "02000004FFFFFC", true, sim::HEX_EXTENDED_LINEAR, 0, {0xFF, 0xFF}},
        {"StartLinear",
         "04000005000000CD2A",
         true,
         sim::HEX_START_LINEAR,
         0,
         {0x00, 0x00, 0x00, 0xCD}},
        {"BadChecksum", "0300300002337A1F", false, 0, 0, {}},
        {"OddLength", "0300300002337A1", false, 0, 0, {}},
        {"NotHex", "03003000G2337A1E", false, 0, 0, {}},
        {"TooShort", "00000001", false, 0, 0, {}},
        {"Empty", "", false, 0, 0, {}},
        {"CountTooLarge", "0400300002337A1D", false, 0, 0, {}},
        {"TrailingCharacters", "00000001FF00", false, 0, 0, {}},
        {"TrailingBlank", "00000001FF ", false, 0, 0, {}},
        {"UnknownType", "00000006FA", false, 0, 0, {}},
        {"EndOfFileWithData", "01000001AA54", false, 0, 0, {}},
        {"ExtendedLinearTooShort", "01000004FFFC", false, 0, 0, {}},
        {"StartLinearTooShort", "020000050000F9", false, 0, 0, {}},
    };
}

class ParseRecordTest : public testing::TestWithParam<ParseCase> {};

TEST_P(ParseRecordTest, DecodesOrRefuses) {
    const ParseCase& c = GetParam();
    std::string error;
    const std::optional<sim::HexRecord> record = sim::ParseHexRecord(c.text, &error);
    // Must be an ASSERT: with an unexpected refusal the checks below would dereference an empty
    // optional. The parser's own message explains the failure.
    ASSERT_EQ(record.has_value(), c.ok) << error;
    if (c.ok) {
        EXPECT_EQ(record->type, c.type);
        EXPECT_EQ(record->offset, c.offset);
        EXPECT_EQ(record->data, c.data);
    } else {
        // A refusal has to give its reason as well as return nothing.
        EXPECT_FALSE(error.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Records, ParseRecordTest, testing::ValuesIn(ParseCases()),
                         [](const testing::TestParamInfo<ParseCase>& info) {
                             return std::string(info.param.name);
                         });

// Ties the fixture to the parser: the image tests below build their records with `RecordText`, so
// a wrong checksum or byte order there would show here first. The offset has two different bytes,
// which reveals a swap.
TEST(ParseRecordTest, FixtureRecordsParse) {
    const Bytes data = {1, 2, 3, 0xFF};
    const auto record = sim::ParseHexRecord(RecordText(sim::HEX_DATA, 0xABCD, data));
    ASSERT_TRUE(record);
    EXPECT_EQ(record->offset, 0xABCD);
    EXPECT_EQ(record->data, data);
}

// ---- Image -----------------------------------------------------------------------------------

TEST(SimBootLoaderTest, EraseIsAnsweredMinusOneAndClearsTheImage) {
    SimBootLoader board;
    // Data is taken without an erase before it. It has to be there first, or the empty image after
    // the erase would prove nothing.
    Send(board, 0, RecordText(sim::HEX_DATA, 0x10, {0xAA}));
    ASSERT_FALSE(board.Image().empty());
    const SimBootLoader::Reply reply = Send(board, BOOT_LINE_ERASE, "");
    EXPECT_EQ(reply.bytes, Reply(FRAME_MAGIC, MSG_BOOT, Index(BOOT_LINE_ERASE)));
    EXPECT_FALSE(reply.dropConnection);
    EXPECT_TRUE(board.Image().empty());
    EXPECT_EQ(board.EraseCount(), 1u);
}

// A reply acknowledges the request and says nothing about whether the record was good; a refused
// record shows only in `Errors` and in the log's `taken`. The indices jump from 41 back to 7, so a
// board that answered with a running count would fail.
TEST(SimBootLoaderTest, EveryLineIsAnsweredWithItsIndexParsedOrNot) {
    SimBootLoader board;
    for (const auto& [index, text] : std::vector<std::pair<std::int32_t, std::string>>{
             {0, "00000001FF"}, {1, "garbage"}, {41, "00000001FE"}, {7, ""}}) {
        EXPECT_EQ(Send(board, index, text).bytes, Reply(FRAME_MAGIC, MSG_BOOT, Index(index)))
            << text;
    }
    // Refused are "garbage", the end record with checksum FE instead of FF, and the empty text.
    EXPECT_EQ(board.Errors().size(), 3u);
    EXPECT_EQ(board.RequestIndices(), (std::vector<std::int32_t>{0, 1, 41, 7}));
    const auto log = board.Log();
    EXPECT_TRUE(log[0].taken);
    EXPECT_FALSE(log[1].taken);
    EXPECT_EQ(log[1].text, "garbage");
}

TEST(SimBootLoaderTest, ImageRunsFromTheLowestAddressWithGapsErased) {
    SimBootLoader board;
    Send(board, BOOT_LINE_ERASE, "");
    std::int32_t line = 0;
    // Upper half 0x0002 puts the base at 0x20000, so the next two records land at 0x20010 and
    // 0x20004, deliberately not in rising order.
    Send(board, line++, RecordText(sim::HEX_EXTENDED_LINEAR, 0, {0x00, 0x02})); // 0x20000
    Send(board, line++, RecordText(sim::HEX_DATA, 0x0010, {0x11, 0x12}));
    Send(board, line++, RecordText(sim::HEX_DATA, 0x0004, {0x01}));
    // A segment base is the value times 16: 0x2000 gives 0x20000, the same base by the other kind
    // of record.
    Send(board, line++, RecordText(sim::HEX_EXTENDED_SEGMENT, 0, {0x20, 0x00})); // 0x20000
    // A0 lands at 0x2FFFF. The offset then wraps within its 64 KiB, so A1 lands at 0x20000 and not
    // at 0x30000, and this makes 0x20000 the lowest address.
    Send(board, line++, RecordText(sim::HEX_DATA, 0xFFFF, {0xA0, 0xA1}));        // wraps in segment
    Send(board, line++, RecordText(sim::HEX_START_SEGMENT, 0, {0x12, 0x34, 0x56, 0x78}));
    EXPECT_TRUE(board.Errors().empty());
    EXPECT_EQ(board.ImageBase(), 0x20000u);
    // From 0x20000 to 0x2FFFF inclusive is 0x10000 bytes. Bytes that no record wrote read as 0xFF,
    // like erased flash.
    Bytes expected(0x2FFFF - 0x20000 + 1, 0xFF);
    expected[0x0000] = 0xA1;
    expected[0x0004] = 0x01;
    expected[0x0010] = 0x11;
    expected[0x0011] = 0x12;
    expected[0xFFFF] = 0xA0;
    EXPECT_EQ(board.Image(), expected);
    // The four data bytes are read as one number, highest byte first.
    EXPECT_EQ(board.StartAddress(), 0x12345678u);
    EXPECT_FALSE(board.Complete());
    Send(board, line++, RecordText(sim::HEX_END_OF_FILE, 0, {}));
    EXPECT_TRUE(board.Complete());
    // An erase resets all that a transfer left behind: the completion, the start address and the
    // image's base.
    Send(board, BOOT_LINE_ERASE, "");
    EXPECT_FALSE(board.Complete());
    EXPECT_FALSE(board.StartAddress());
    EXPECT_EQ(board.ImageBase(), 0u);
}

TEST(SimBootLoaderTest, RecordsBeyondTheFlashAreRefused) {
    SimBootLoader board;
    Send(board, 0, RecordText(sim::HEX_DATA, 0, {0x01}));
    // Upper half 0xFF00 moves the base to 0xFF000000. This record is itself accepted; the error
    // counted below comes from the data record that follows it.
    Send(board, 1, RecordText(sim::HEX_EXTENDED_LINEAR, 0, {0xFF, 0x00}));
    const SimBootLoader::Reply reply = Send(board, 2, RecordText(sim::HEX_DATA, 0, {0x02}));
    EXPECT_EQ(reply.bytes, Reply(FRAME_MAGIC, MSG_BOOT, Index(2)));
    // The refused byte must leave no trace: an image that stretched from address 0 to 0xFF000000
    // would be filled with almost 4 GiB of gap.
    EXPECT_EQ(board.Image(), Bytes{0x01});
    EXPECT_EQ(board.Errors().size(), 1u);
}

TEST(SimBootLoaderTest, TextEndsAtItsFirstZeroByteOrTheField) {
    SimBootLoader board;
    // The length 18 is needed: 10 characters, the zero byte and 7 more. Without it the string
    // would end at the zero and the bytes after it would never reach the board.
    Send(board, 0, std::string("00000001FF\0garbage", 18));
    // Fills the 64-byte field completely, so no zero byte ends the text and the field's own end
    // has to.
    const std::string full(64, 'A');
    Bytes payload = Request(1, full);
    payload.push_back('B'); // a longer payload: only the field counts
    board.Handle(payload.data(), payload.size());
    const auto log = board.Log();
    EXPECT_EQ(log[0].text, "00000001FF");
    EXPECT_TRUE(log[0].taken);
    EXPECT_EQ(log[1].text, full);
    // Both requests break the framing, on purpose here: bytes after the first zero, a
    // payload of 69 bytes.
    EXPECT_EQ(board.TakeFramingErrors().size(), 2u);
}

// Requests no loader may send: each goes to the framing error list that every test against
// the board expects empty. The request is answered as before.
struct FramingCase {
    const char* name;
    Bytes payload;
};

TEST(SimBootLoaderTest, FramingViolationsAreListed) {
    // Each payload starts as a proper request and is then altered in one place.
    Bytes tooShort = Request(2, "00000001FF");
    tooShort.pop_back();
    Bytes tooLong = Request(2, "00000001FF");
    tooLong.push_back(0);
    Bytes afterZero = Request(2, "00000001FF");
    afterZero.back() = 'X';
    Bytes eraseWithText = Request(-1, "");
    // The last byte of the field. It is text in an erase request and also stands after the field's
    // first zero, yet the request is listed once.
    eraseWithText[4 + 63] = 1;
    const std::vector<FramingCase> cases = {
        {"payload of 67 bytes", tooShort},
        {"payload of 69 bytes", tooLong},
        {"a byte after the text's first zero", afterZero},
        {"an erase request with text", eraseWithText},
        // A line's text in the erase request: no byte after its first zero breaks the field.
        {"an erase request carrying a line's text", Request(-1, "00000001FF")},
    };
    for (const FramingCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh board for each case, so that one case's entry can't be counted in the next.
        SimBootLoader board;
        board.Handle(c.payload.data(), c.payload.size());
        EXPECT_EQ(board.FramingErrors().size(), 1u);
        EXPECT_TRUE(board.RecordFindings().empty());
        // `FramingErrors` only reads the list, while `TakeFramingErrors` hands it over and empties
        // it. A test that breaks the framing on purpose takes its errors this way.
        EXPECT_EQ(board.TakeFramingErrors().size(), 1u);
        EXPECT_TRUE(board.FramingErrors().empty());
    }
    // Proper requests, a full 64-character field included, leave the list empty.
    SimBootLoader board;
    Send(board, -1, "");
    // 27 data bytes make a 32-byte record with count, offset, type and checksum: 64 hex
    // characters, the longest that fits the field.
    Send(board, 0, RecordText(sim::HEX_DATA, 0, Bytes(27, 0x11)));
    Send(board, 1, "00000001FF");
    EXPECT_TRUE(board.FramingErrors().empty());
    EXPECT_TRUE(board.RecordFindings().empty());
}

struct FindingCase {
    const char* name;
    std::vector<std::string> lines;
};

// These records have correct checksums and arrive in proper frames, so neither the parser's
// checksum rule nor the framing list would report them. They go to a list of their own.
TEST(SimBootLoaderTest, RecordsNoToolWritesAreFindings) {
    const std::vector<FindingCase> cases = {
        {"extended linear address with an offset", {"02001004ABCD72"}},
        {"extended segment address with an offset", {"020010021000DC"}},
        {"end of file with an offset", {"00001001EF"}},
        {"data after the end of file", {"00000001FF", RecordText(sim::HEX_DATA, 0, {1, 2})}},
    };
    for (const FindingCase& c : cases) {
        SCOPED_TRACE(c.name);
        SimBootLoader board;
        Send(board, -1, "");
        for (std::size_t i = 0; i < c.lines.size(); ++i) {
            Send(board, static_cast<std::int32_t>(i), c.lines[i]);
        }
        // One finding even in the two-line case: the end record is in order, and only the data
        // after it is reported.
        EXPECT_EQ(board.RecordFindings().size(), 1u);
        EXPECT_TRUE(board.FramingErrors().empty());
    }
}

TEST(SimBootLoaderTest, RequestWithoutAnIndexIsNotAnswered) {
    SimBootLoader board;
    // Two bytes cannot hold the 4-byte index, so there is nothing to answer with. The connection
    // is kept all the same.
    const Bytes shortPayload = {0xFF, 0xFF};
    const SimBootLoader::Reply reply = board.Handle(shortPayload.data(), shortPayload.size());
    EXPECT_TRUE(reply.bytes.empty());
    EXPECT_FALSE(reply.dropConnection);
    EXPECT_EQ(board.Errors().size(), 1u);
    EXPECT_TRUE(board.Handle(nullptr, 0).bytes.empty());
    // Both break the framing, on purpose here.
    EXPECT_EQ(board.TakeFramingErrors().size(), 2u);
}

TEST(SimBootLoaderTest, CompletedTransferWritesTheImageFile) {
    // The old content shows when the board writes: it must survive the data lines and be replaced
    // once the end record arrives.
    const TempFile out("stale");
    SimBootLoader board;
    std::vector<std::string> lines;
    board.SetLog([&](const std::string& line) { lines.push_back(line); });
    board.SetImageOutput(out.Path());
    Send(board, BOOT_LINE_ERASE, "");
    Send(board, 0, RecordText(sim::HEX_DATA, 0x0100, {0x10, 0x20}));
    Send(board, 1, RecordText(sim::HEX_DATA, 0x0104, {0x30}));
    {
        // The inner scope closes this reader before the board writes the same file.
        std::ifstream in(out.Path(), std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "stale");
    }
    Send(board, 2, RecordText(sim::HEX_END_OF_FILE, 0, {}));
    std::ifstream in(out.Path(), std::ios::binary);
    const Bytes written{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // The file starts at the image's lowest address, 0x0100, with no padding before it. The
    // unwritten 0x0102 and 0x0103 appear as FF FF.
    EXPECT_EQ(written, (Bytes{0x10, 0x20, 0xFF, 0xFF, 0x30}));
    ASSERT_EQ(lines.size(), 2u); // the erase and the image written
    EXPECT_NE(lines[1].find(out.Path()), std::string::npos);
}

// ---- Faults ----------------------------------------------------------------------------------

struct ReplyCase {
    const char* name;
    BootFault fault;
    Bytes reply; // for line 5
    bool drop;
    bool taken;
};

void PrintTo(const ReplyCase& c, std::ostream* os) {
    *os << c.name;
}

std::vector<ReplyCase> ReplyCases() {
    const auto of = BootFault::Of;
    Bytes eight = Index(5);
    // The bytes behind the index are those of the frame magic, so a reader that took only four
    // payload bytes and left the rest in the stream would meet a false start of a frame.
    eight.insert(eight.end(), {0x56, 0x34, 0x22, 0x11});
    return {
        {"AnswerMinusOne", BootFault::Answer(-1), Reply(FRAME_MAGIC, MSG_BOOT, Index(-1)), false,
         true},
        {"AnswerOther", BootFault::Answer(9), Reply(FRAME_MAGIC, MSG_BOOT, Index(9)), false, true},
        {"Drop", of(BootFaultKind::DropConnection), {}, true, false},
        {"Withhold", of(BootFaultKind::Withhold), {}, false, true},
        {"ZeroSize", of(BootFaultKind::ZeroSize), sim::MakeHeader(FRAME_MAGIC, MSG_BOOT, 0), false,
         true},
        {"ForeignType", of(BootFaultKind::ForeignType), Reply(FRAME_MAGIC, MSG_STATUS, Index(5)),
         false, true},
        {"WrongMagic", of(BootFaultKind::WrongMagic), Reply(sim::WRONG_MAGIC, MSG_BOOT, Index(5)),
         false, true},
        {"PayloadTwo", BootFault::PayloadOf(2), Reply(FRAME_MAGIC, MSG_BOOT, {0x05, 0x00}), false,
         true},
        {"PayloadEight", BootFault::PayloadOf(8), Reply(FRAME_MAGIC, MSG_BOOT, eight), false, true},
    };
}

class FaultReplyTest : public testing::TestWithParam<ReplyCase> {};

TEST_P(FaultReplyTest, AnswersAsScripted) {
    const ReplyCase& c = GetParam();
    SimBootLoader board;
    board.AddFault(5, c.fault);
    const std::string line = RecordText(sim::HEX_DATA, 0, {0x42});
    Send(board, 4, RecordText(sim::HEX_DATA, 1, {0x41}));
    const SimBootLoader::Reply reply = Send(board, 5, line);
    EXPECT_EQ(reply.bytes, c.reply);
    EXPECT_EQ(reply.dropConnection, c.drop);
    EXPECT_EQ(board.Image(), c.taken ? (Bytes{0x42, 0x41}) : (Bytes{0x41}));
    EXPECT_TRUE(board.Log().back().faulted);
    // Once only: the next request for line 5 is answered as usual.
    EXPECT_EQ(Send(board, 5, line).bytes, Reply(FRAME_MAGIC, MSG_BOOT, Index(5)));
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultReplyTest, testing::ValuesIn(ReplyCases()),
                         [](const testing::TestParamInfo<ReplyCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(SimBootLoaderTest, FaultsApplyOldestFirstForTheirCount) {
    SimBootLoader board;
    board.AddFault(sim::EVERY_REQUEST, BootFault::Answer(100), 2);
    board.AddFault(3, BootFault::Answer(200), sim::FAULT_FOREVER);
    const auto answer = [&](std::int32_t index) {
        const Bytes bytes = Send(board, index, "").bytes;
        // Reads the index right behind the header. This relies on a reply with a full payload,
        // which holds here because the faults used change only the index.
        return static_cast<std::int32_t>(GetU32LE(bytes.data() + FRAME_HEADER_SIZE));
    };
    EXPECT_EQ(answer(3), 100);
    EXPECT_EQ(answer(BOOT_LINE_ERASE), 100);
    EXPECT_EQ(answer(3), 200);
    EXPECT_EQ(answer(3), 200);
    EXPECT_EQ(answer(4), 4);
    board.ClearFaults();
    EXPECT_EQ(answer(3), 3);
}

TEST(SimBootLoaderTest, ServesSeveralConnectionsAtOnce) {
    SimBootLoader board;
    constexpr int THREADS = 4;
    constexpr int LINES = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) {
        // `t` is captured by value, since the loop changes it while the threads run.
        threads.emplace_back([&board, t] {
            for (int i = 0; i < LINES; ++i) {
                // Each thread has a block of 200 addresses to itself: thread 2 writes 400 to 599.
                // Together they cover 0 to 799 without gap or overlap, although all threads use
                // the same line indices.
                const auto address = static_cast<std::uint16_t>(t * LINES + i);
                Send(board, i, RecordText(sim::HEX_DATA, address, {static_cast<std::uint8_t>(t)}));
                // The results are dropped; the calls are there to read the image and the log while
                // other threads write them.
                board.Image();
                board.RequestCount();
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(board.RequestCount(), static_cast<std::size_t>(THREADS * LINES));
    const Bytes image = board.Image();
    // Exactly 800 bytes, as the blocks join up from address 0. It is an ASSERT because the loop
    // below indexes into the image.
    ASSERT_EQ(image.size(), static_cast<std::size_t>(THREADS * LINES));
    for (int t = 0; t < THREADS; ++t) {
        // Samples the first byte of each block, at 0, 200, 400 and 600, which must hold its
        // thread's number.
        EXPECT_EQ(image[static_cast<std::size_t>(t * LINES)], t);
    }
}

} // namespace
