// Reading a HEX file into the loader's record list: line ends, skipped lines, the length
// limits, Ctrl-Z, a byte-order mark, and the files that count as bad.

#include "loader/IOBoardTCPBootloader.h"
#include "tests/loader/HexFixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using loadertest::TempFile;

// Never dialled: no loader in this file starts a worker.
constexpr std::int32_t UNUSED_PORT = 5000;
constexpr const char* LOOPBACK = "127.0.0.1";

using Entries = std::vector<std::string>;

struct ReaderCase {
    const char* name;
    std::string content;
    bool good;       // false: a bad file
    Entries entries; // for a good file
};

void PrintTo(const ReaderCase& c, std::ostream* os) {
    *os << c.name;
}

std::string Repeat(char c, std::size_t count) {
    return std::string(count, c);
}

// A comment line of exactly the longest length the reader takes (510) and its line end.
std::string LongestComment() {
    return Repeat('x', 510) + "\n";
}

// The reader takes the file in pieces of this size; a CR LF may fall across two of them.
constexpr std::size_t READER_CHUNK = 4096;
constexpr std::size_t COMMENT_LINE = 100;
constexpr std::size_t SHORT_ENTRY = 40;

// A file whose first chunk ends with the CR of a CR LF.
ReaderCase CrLfAcrossChunks() {
    const std::size_t prefix = READER_CHUNK - SHORT_ENTRY - 2; // then ":", entry, CR
    std::string text;
    while (prefix - text.size() > COMMENT_LINE) {
        text += Repeat('x', COMMENT_LINE - 1) + "\n";
    }
    text += Repeat('x', prefix - text.size() - 1) + "\n";
    const std::string entry = Repeat('7', SHORT_ENTRY);
    text += ":" + entry + "\r\n:BB\n";
    return {"CrLfAcrossReadChunks", text, true, {entry, "BB"}};
}

// A Ctrl-Z, then a tail whose last LF ends the reader's first chunk and a record that begins
// the second: the line start is carried across the chunks.
ReaderCase RecordAfterCtrlZInTheNextChunk() {
    std::string text = ":AA\n\x1A";
    while (READER_CHUNK - text.size() > COMMENT_LINE) {
        text += Repeat('x', COMMENT_LINE - 1) + "\n";
    }
    text += Repeat('x', READER_CHUNK - text.size() - 1) + "\n";
    text += ":BB\n";
    return {"RecordAfterCtrlZInTheNextChunk", text, false, {}};
}

std::vector<ReaderCase> ReaderCases() {
    const std::string entry64 = Repeat('A', 64);
    return {
        {"CrLfLineEnds", ":10000000AB\r\n:00000001FF\r\n", true, {"10000000AB", "00000001FF"}},
        {"LfLineEnds", ":10000000AB\n:00000001FF\n", true, {"10000000AB", "00000001FF"}},
        {"MixedLineEnds", ":10000000AB\r\n:00000001FF\n", true, {"10000000AB", "00000001FF"}},
        {"BlankAndCommentLinesTakeNoIndex",
         "\n; comment\n:AA\n \t:BB\n\r\n\r\n# another\n:CC\n",
         true,
         {"AA", "CC"}},
        {"LastLineWithoutLineEndIsStored", ":AA\n:BB", true, {"AA", "BB"}},
        {"FinalLineEndAddsNoEntry", ":AA\n", true, {"AA"}},
        {"ColonAloneIsAnEmptyEntry", ":AA\n:\n:BB\n", true, {"AA", "", "BB"}},
        {"BytesAreStoredAsTheyStand", ":10000000ab  \n:A\tB\n", true, {"10000000ab  ", "A\tB"}},
        {"ZeroByteIsStored", std::string(":A\0B\n", 5), true, {std::string("A\0B", 3)}},
        {"LoneCrStaysInTheEntry", ":AA\rBB\n:CC\r", true, {"AA\rBB", "CC\r"}},
        {"CrBeforeCrLfStays", ":AA\r\r\n", true, {"AA\r"}},
        {"LongestLineWithoutColonIsSkipped",
         ":AA\n" + LongestComment() + ":BB\n",
         true,
         {"AA", "BB"}},
        {"LongestLineWithoutColonLastInFile", ":AA\n" + Repeat('x', 510), true, {"AA"}},
        {"EntryOfTextFieldSizeIsKept", ":" + entry64 + "\r\n", true, {entry64}},
        {"TrailingCtrlZIgnored", ":AA\r\n:BB\r\n\x1A", true, {"AA", "BB"}},
        {"CtrlZEndsTheFile",
         ":AA\n\x1A trailer\n\n; note :BB\n :CC\r\n\x1A\x1A\n" + Repeat('x', 1020),
         true,
         {"AA"}},
        {"CtrlZEndsTheLine", ":AA\x1A\r\n", true, {"AA"}},
        {"CtrlZAfterLoneCr", ":AA\r\x1A\n", true, {"AA\r"}},
        CrLfAcrossChunks(),
        // A byte-order mark at the start is no part of the first record, so an address record
        // there still counts; elsewhere it is an ordinary character.
        {"ByteOrderMarkIsStripped",
         "\xEF\xBB\xBF:020000040800F2\r\n:AA\r\n",
         true,
         {"020000040800F2", "AA"}},
        {"ByteOrderMarkBeforeCommentLine", "\xEF\xBB\xBF; tool 1.0\n:AA\n", true, {"AA"}},
        {"ByteOrderMarkElsewhereIsAnyOtherCharacter", ":AA\n\xEF\xBB\xBF:BB\n", true, {"AA"}},
        {"TwoByteOrderMarksStripOnlyOne", "\xEF\xBB\xBF\xEF\xBB\xBF:AA\n:BB\n", true, {"BB"}},
        // Bad files: nothing is kept.
        {"LineOverLimitWithoutColonIsBad", ":AA\n" + Repeat('x', 511) + "\n:BB\n", false, {}},
        {"LineOverLimitWithColonIsBad", ":AA\n:" + Repeat('0', 510) + "\n", false, {}},
        {"LineOverLimitLastInFileIsBad", ":AA\n" + Repeat('x', 511), false, {}},
        {"LoneCrCountsTowardsTheLimit", ":AA\n" + Repeat('x', 510) + "\r\r\n", false, {}},
        {"EntryLongerThanTextFieldIsBad", ":AA\n:" + entry64 + "B\n:CC\n", false, {}},
        {"EmptyFileIsBad", "", false, {}},
        {"FileWithoutRecordsIsBad", "hello\n\nworld\r\n ;:AA\n", false, {}},
        {"OnlyCtrlZIsBad", "\x1A:AA\n", false, {}},
        // A record after the Ctrl-Z would be lost: the file cannot be sent whole.
        {"RecordAfterCtrlZIsBad", ":AA\n\x1A\n:BB\n", false, {}},
        {"RecordRightAfterCtrlZIsBad", ":AA\x1A:BB\n", false, {}},
        {"RecordAfterCtrlZAndLoneCrIsBad", ":AA\r\x1A\n:BB\n", false, {}},
        {"RecordLinesAfterCtrlZAmongOthersIsBad", ":AA\n\x1A; trailer\n\n:00000001FF\n", false, {}},
        RecordAfterCtrlZInTheNextChunk(),
        {"OnlyByteOrderMarkIsBad", "\xEF\xBB\xBF", false, {}},
        {"PartOfAByteOrderMarkIsAnyOtherCharacter", "\xEF\xBB:AA\n", false, {}},
    };
}

class ReaderTest : public testing::TestWithParam<ReaderCase> {};

TEST_P(ReaderTest, StoresTheRecordLines) {
    const ReaderCase& c = GetParam();
    const TempFile file(c.content);
    CIOBoardTCPBootloader loader(UNUSED_PORT, false, LOOPBACK, file.Path());
    EXPECT_EQ(loader.m_nState.load(),
              c.good ? BOOT_STATUS_WAIT_FOR_CONNECTION : BOOT_STATUS_BAD_FILE);
    EXPECT_EQ(loader.m_lines, c.entries);
    EXPECT_EQ(loader.m_nLine.load(), BOOT_LINE_ERASE);
}

TEST_P(ReaderTest, ReturnsFalseForABadFile) {
    const ReaderCase& c = GetParam();
    const TempFile file(c.content);
    // A loader whose own file could not be opened holds no entries, as a new one does.
    CIOBoardTCPBootloader loader(UNUSED_PORT, false, LOOPBACK, "");
    ASSERT_TRUE(loader.m_lines.empty());
    EXPECT_EQ(loader.ReadHexFile(file.Path()), c.good);
    EXPECT_EQ(loader.m_lines, c.entries);
}

INSTANTIATE_TEST_SUITE_P(Files, ReaderTest, testing::ValuesIn(ReaderCases()),
                         [](const testing::TestParamInfo<ReaderCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(ReaderFixtureTest, CrLfCaseReallyStraddlesTheChunk) {
    const std::string text = CrLfAcrossChunks().content;
    ASSERT_GT(text.size(), READER_CHUNK);
    EXPECT_EQ(text[READER_CHUNK - 1], '\r');
    EXPECT_EQ(text[READER_CHUNK], '\n');
}

TEST(ReaderFixtureTest, CtrlZTailReallyStraddlesTheChunk) {
    const std::string text = RecordAfterCtrlZInTheNextChunk().content;
    ASSERT_GT(text.size(), READER_CHUNK);
    EXPECT_EQ(text[READER_CHUNK - 1], '\n');
    EXPECT_EQ(text[READER_CHUNK], ':');
}

struct PathCase {
    const char* name;
    std::string path;
};

void PrintTo(const PathCase& c, std::ostream* os) {
    *os << c.name;
}

class UnreadablePathTest : public testing::TestWithParam<PathCase> {};

// Cannot be opened (missing, empty name), or opens but fails on reading (a folder).
TEST_P(UnreadablePathTest, IsABadFile) {
    CIOBoardTCPBootloader loader(UNUSED_PORT, false, LOOPBACK, GetParam().path);
    EXPECT_EQ(loader.m_nState.load(), BOOT_STATUS_BAD_FILE);
    EXPECT_TRUE(loader.m_lines.empty());
    EXPECT_FALSE(loader.ReadHexFile(GetParam().path));
    EXPECT_EQ(loader.m_nState.load(), BOOT_STATUS_BAD_FILE);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, UnreadablePathTest,
    testing::Values(PathCase{"Missing", "/nonexistent/tarvex/firmware.hex"},
                    PathCase{"EmptyName", ""},
                    PathCase{"Folder", std::filesystem::temp_directory_path().string()}),
    [](const testing::TestParamInfo<PathCase>& info) { return std::string(info.param.name); });

TEST(ReaderRealSizeTest, GivesTheSameEntriesWithEitherLineEnd) {
    const auto records = loadertest::ImageRecords(loadertest::MakeImage(
        loadertest::REAL_SIZE_BASE, loadertest::REAL_SIZE_BYTES, loadertest::IMAGE_SEED));
    const TempFile crlf(loadertest::HexText(records, loadertest::CR_LF));
    const TempFile lf(loadertest::HexText(records, loadertest::LF));
    CIOBoardTCPBootloader a(UNUSED_PORT, false, LOOPBACK, crlf.Path());
    CIOBoardTCPBootloader b(UNUSED_PORT, false, LOOPBACK, lf.Path());
    EXPECT_EQ(a.m_lines, records);
    EXPECT_EQ(b.m_lines, records);
}

} // namespace
