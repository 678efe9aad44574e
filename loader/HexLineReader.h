#pragma once
// Splitting a HEX file into its record lines by the loader's rules, for the loader's reader and
// for the pre-flight check alike: LF or CR LF end a line, a lone CR stays in it, a byte-order
// mark at the start is no part of the first line, Ctrl-Z ends the file.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// Where a reading ended.
enum class HexReadEnd {
    Complete,       // the end of the file, or its Ctrl-Z
    CannotOpen,     // the file could not be opened
    ReadError,      // the read failed part-way
    LineTooLong,    // a line holds more than HEX_LINE_MAX characters
    RecordAfterEnd, // a record line follows the Ctrl-Z: it would be lost without a word
    Stopped,        // the sink refused a record
};

struct HexReadResult {
    HexReadEnd end = HexReadEnd::Complete;
    std::size_t line = 0; // the file's line (1 for the first) where a reading that failed ended
};

// Gets each record line in file order: its text after the ":" and its line number in the file.
// False stops the reading.
using HexRecordSink = std::function<bool(std::string_view text, std::size_t line)>;

HexReadResult ReadHexLines(const std::string& path, const HexRecordSink& sink);

// One record line as read: its text after the ":" and its line in the file (1 for the first).
struct HexRecordLine {
    std::string text;
    std::size_t line = 0;
};

// A HEX file read once: every record line in file order and where the reading ended. The
// pre-flight check and the loader both take the same reading, so a file changed after its
// check is never sent in place of the file that was checked.
struct HexFileRead {
    HexReadResult read;
    std::vector<HexRecordLine> records;
};

HexFileRead ReadHexRecords(const std::string& path);
