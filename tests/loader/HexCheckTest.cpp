// The HEX pre-flight check as one table of files: what each reports as a problem or a warning,
// at which line of the file and which entry of the loader's list, and the summary.

#include "loader/HexCheck.h"
#include "loader/IOBoardTCPBootloader.h"
#include "tests/loader/HexFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using loadertest::TempFile;
using testsupport::RecordText;

// One expected finding, matched against a HexNote by ExpectNotes.
struct Note {
    // Counted from 1 over every line of the file, blank and comment lines included; 0 when the
    // finding concerns the file as a whole, such as a missing end-of-file record.
    std::size_t line;
    // Counted from 0 over record lines only, so it falls behind `line` as soon as a line is
    // skipped; -1 when the finding belongs to no entry, as with a record line after Ctrl-Z.
    std::int64_t entry;
    // Only a part of the reported text: ExpectNotes searches for it, so a row may leave out the
    // end of a message.
    const char* says;
};

// One row of the table. An empty `problems` also means that Check must return true, whatever
// `warnings` holds.
struct CheckCase {
    const char* name;
    std::string content;
    std::vector<Note> problems;
    std::vector<Note> warnings;
    const char* summary; // nullptr: not compared
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// CheckCase; failures then show the row's name instead of its whole content.
void PrintTo(const CheckCase& c, std::ostream* os) {
    *os << c.name;
}

// The data size is not tied to the type, which lets TypeSizes build records of the wrong size.
// Rows with a bad checksum, digit or byte count are written out by hand instead.
std::string R(std::uint8_t type, std::uint16_t offset, const std::vector<std::uint8_t>& data) {
    return ":" + RecordText(type, offset, data) + "\r\n";
}

// A std::string rather than a literal, so that rows can join it to a plain literal with +.
const std::string END = ":00000001FF\r\n";

// The parentheses matter: braces would ask for a two-element list instead of `count` copies.
std::vector<std::uint8_t> Bytes(std::size_t count, std::uint8_t value = 0x55) {
    return std::vector<std::uint8_t>(count, value);
}

std::vector<CheckCase> Cases() {
    // Covers 0x0100-0x010F; a row that holds it twice therefore also expects an overlap warning.
    const std::string data16 = R(0x00, 0x0100, Bytes(16));
    // A record of n data bytes has 2 * (n + 5) characters without its colon: 27 give 64, which
    // just fits, and 28 give 66. In the wrap row, the second byte of the record at offset 0xFFFF
    // lands on 0x00010000, not 0x00020000, so the next record overlaps it. Overlapping bytes count
    // each time: 8 + 8 + 2 makes 18 data bytes in a range of 16.
    return {
        {"CleanFile",
         R(0x04, 0, {0x1D, 0x00}) + R(0x00, 0x0000, Bytes(16)) + R(0x00, 0x0010, Bytes(4)) +
             R(0x05, 0, {0x1D, 0x00, 0x00, 0x00}) + END,
         {},
         {},
         "5 records, 20 data bytes, 0x1D000000-0x1D000013, start 0x1D000000"},
        {"LowerCaseDigitsAndCommentsAreClean",
         "; built by hand\n:0400000001020304f2\n\n:00000001ff\n",
         {},
         {},
         "2 records, 4 data bytes, 0x00000000-0x00000003, no start address"},
        {"ByteOrderMarkAndCtrlZAsTheReaderTakesThem",
         "\xEF\xBB\xBF" + data16 + END + "\x1A trailer\n",
         {},
         {},
         "2 records, 16 data bytes, 0x00000100-0x0000010F, no start address"},
        {"StartSegmentAddress",
         R(0x02, 0, {0x10, 0x00}) + R(0x00, 0x0000, {1, 2}) + R(0x03, 0, {0x00, 0x00, 0x01, 0x00}) +
             END,
         {},
         {},
         "4 records, 2 data bytes, 0x00010000-0x00010001, start 0000:0100"},
        {"LongestRecordThatFitsIsClean",
         R(0x00, 0, Bytes(27)) + END,
         {},
         {},
         "2 records, 27 data bytes, 0x00000000-0x0000001A, no start address"},
        {"BadChecksum",
         ":0400000001020304F3\r\n" + END,
         {{1, 0, "the checksum is 0xF3, the record's bytes need 0xF2"}},
         {},
         nullptr},
        {"NoHexDigitNamesTheColumn",
         "\n" + data16 + ":04000000010G0304F2\r\n" + END,
         {{3, 1, "'G' in column 13 is no hex digit"}},
         {},
         nullptr},
        {"TrailingBlankIsNoHexDigit",
         ":0400000001020304F2 \n" + END,
         {{1, 0, "' ' in column 20 is no hex digit"}},
         {},
         nullptr},
        {"LoneCrIsNoHexDigit",
         ":0400000001020304F2\r\r\n" + END,
         {{1, 0, "byte 0x0D in column 20 is no hex digit"}},
         {},
         nullptr},
        {"OddNumberOfDigits",
         ":0400000001020304F\n" + END,
         {{1, 0, "an odd number of hex digits (17)"}},
         {},
         nullptr},
        {"EmptyRecord", ":\n" + END, {{1, 0, "the record holds 0 bytes"}}, {}, nullptr},
        {"TooShortRecord", ":000000FF\n" + END, {{1, 0, "the record holds 4 bytes"}}, {}, nullptr},
        {"ByteCountDisagrees",
         ":0500000001020304F1\n" + END,
         {{1, 0, "the byte count says 5 data bytes, the record holds 4"}},
         {},
         nullptr},
        {"UnknownType",
         R(0x06, 0, {}) + END,
         {{1, 0, "record type 0x06 is none of 00 to 05"}},
         {},
         nullptr},
        {"TypeSizes",
         R(0x01, 0, {1}) + R(0x02, 0, {1}) + R(0x03, 0, {1, 2}) + R(0x04, 0, {1, 2, 3}) +
             R(0x05, 0, {1, 2}) + END,
         {{1, 0, "the end-of-file record carries 1 data byte; it needs 0"},
          {2, 1, "the extended segment address record carries 1 data byte; it needs 2"},
          {3, 2, "the start segment address record carries 2 data bytes; it needs 4"},
          {4, 3, "the extended linear address record carries 3 data bytes; it needs 2"},
          {5, 4, "the start linear address record carries 2 data bytes; it needs 4"}},
         {},
         nullptr},
        {"RecordLongerThanARequestCarries",
         R(0x00, 0, Bytes(28)) + END,
         {{1, 0,
           "the record has 66 characters; one loader request carries 64 (the longest "
           "record that fits has 27 data bytes)"}},
         {},
         nullptr},
        {"NoEndOfFileRecord",
         data16,
         {{0, -1, "the file has no end-of-file record (:00000001FF)"}},
         {},
         nullptr},
        {"DataAfterTheEndOfFileRecord",
         data16 + END + "; more\n" + data16 + R(0x00, 0x0200, {1}),
         {{4, 2, "a record after the end-of-file record of line 2"}},
         {{4, 2, "overlaps data of the records from line 1 on"}},
         nullptr},
        {"NoRecordLine",
         "; nothing here\n",
         {{0, -1, "the file holds no record line"}},
         {},
         nullptr},
        {"EmptyFile", "", {{0, -1, "the file holds no record line"}}, {}, nullptr},
        {"LineLongerThanTheReaderTakes",
         data16 + std::string(511, 'x') + "\n" + END,
         {{2, -1, "the line is longer than 510 characters; the loader reads no further"},
          {0, -1, "the file has no end-of-file record"}},
         {},
         nullptr},
        {"RecordLineAfterCtrlZ",
         data16 + END + "\x1A\r\n" + data16,
         {{4, -1, "a record line after the Ctrl-Z (0x1A) that ends the file"}},
         {},
         nullptr},
        {"OverlappingDataIsAWarningOnly",
         R(0x00, 0x0100, Bytes(8)) + R(0x00, 0x0108, Bytes(8)) + R(0x00, 0x010C, Bytes(2)) + END,
         {},
         {{3, 2, "data at 0x0000010C-0x0000010D overlaps data of the records from line 1 on"}},
         "4 records, 18 data bytes, 0x00000100-0x0000010F, no start address"},
        {"SameOffsetUnderAnotherUpperAddressDoesNotOverlap",
         R(0x00, 0, {1}) + R(0x04, 0, {0x00, 0x01}) + R(0x00, 0, {2}) + END,
         {},
         {},
         "4 records, 2 data bytes, 0x00000000-0x00010000, no start address"},
        {"DataWrapsWithinItsSegment",
         R(0x04, 0, {0x00, 0x01}) + R(0x00, 0xFFFF, {1, 2}) + R(0x00, 0x0000, {3}) + END,
         {},
         {{3, 2, "data at 0x00010000-0x00010000 overlaps"}},
         "4 records, 3 data bytes, 0x00010000-0x0001FFFF, no start address"},
    };
}

class HexCheckTable : public testing::TestWithParam<CheckCase> {};

// Compares in order, so a row must list its notes in the order the check reports them. A failed
// ASSERT leaves only this function; the calling test still goes on to the warnings and the
// summary.
void ExpectNotes(const std::vector<HexNote>& got, const std::vector<Note>& want, const char* kind) {
    // The sizes must agree before the loop indexes `got`. The message shows the first reported
    // note, and front() may not be called on an empty list.
    ASSERT_EQ(got.size(), want.size())
        << kind << ": " << (got.empty() ? "" : DescribeHexNote(got.front()));
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(got[i].line, want[i].line) << kind << " " << i << ": " << got[i].text;
        EXPECT_EQ(got[i].entry, want[i].entry) << kind << " " << i << ": " << got[i].text;
        EXPECT_NE(got[i].text.find(want[i].says), std::string::npos)
            << kind << " " << i << ": " << got[i].text;
    }
}

TEST_P(HexCheckTable, ReportsProblemsWarningsAndSummary) {
    const CheckCase& c = GetParam();
    TempFile file(c.content);
    CHexCheck check;
    // Warnings alone must not make the check fail.
    EXPECT_EQ(check.Check(file.Path()), c.problems.empty());
    ExpectNotes(check.m_problems, c.problems, "problem");
    ExpectNotes(check.m_warnings, c.warnings, "warning");
    // A std::string must not be compared with a null pointer, hence the guard.
    if (c.summary != nullptr) {
        EXPECT_EQ(DescribeHexSummary(check.m_summary), c.summary);
    }
}

INSTANTIATE_TEST_SUITE_P(Files, HexCheckTable, testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<CheckCase>& info) {
                             // GoogleTest accepts only unique names of letters, digits and
                             // underscores here, which binds the `name` of every row.
                             return std::string(info.param.name);
                         });

TEST(HexCheck, MissingFileIsAProblem) {
    CHexCheck check;
    EXPECT_FALSE(check.Check("/nonexistent/tarvex/firmware.hex"));
    ASSERT_EQ(check.m_problems.size(), 1u);
    // With neither a line nor an entry, the description is the bare text without a prefix.
    EXPECT_EQ(DescribeHexNote(check.m_problems[0]), "the file cannot be opened");
}

TEST(HexCheck, NoteNamesLineAndEntry) {
    EXPECT_EQ(DescribeHexNote({12, 10, "x"}), "line 12, entry 10: x");
    // An entry of -1 drops the entry part and keeps the line.
    EXPECT_EQ(DescribeHexNote({3, -1, "y"}), "line 3: y");
}

// The entries the check counts are the loader's own: a clean file's record count is the
// length of the loader's list, for a file with every kind of skipped line.
TEST(HexCheck, EntriesAreTheLoadersOwn) {
    // Three lines count as records: the two data records and the end-of-file record. The blank
    // before the colon makes " :skipped" an ordinary line.
    const std::string text = "\xEF\xBB\xBF; c\n\n" + R(0x00, 0, {1}) + "x\r\n" + R(0x00, 1, {2}) +
                             " :skipped\n" + END + "\x1A tail\n";
    TempFile file(text);
    CHexCheck check;
    // The message is evaluated only on failure, so at(0) does not run on the empty list of a clean
    // file.
    EXPECT_TRUE(check.Check(file.Path())) << DescribeHexNote(check.m_problems.at(0));
    // The constructor already reads the file into m_lines; the test calls no Exchange.
    CIOBoardTCPBootloader loader(5000, false, "127.0.0.1", file.Path());
    EXPECT_EQ(check.m_summary.records, loader.m_lines.size());
}

} // namespace
