#pragma once
// The pre-flight check of a HEX file, run before anything is erased: the record lines that the
// loader's reader keeps, read as Intel HEX. Problems make a file unfit to flash; warnings are
// told but do not.

#include "loader/HexLineReader.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Intel HEX record types.
inline constexpr std::uint8_t HEX_TYPE_DATA = 0x00;
inline constexpr std::uint8_t HEX_TYPE_END_OF_FILE = 0x01;
inline constexpr std::uint8_t HEX_TYPE_EXTENDED_SEGMENT = 0x02;
inline constexpr std::uint8_t HEX_TYPE_START_SEGMENT = 0x03;
inline constexpr std::uint8_t HEX_TYPE_EXTENDED_LINEAR = 0x04;
inline constexpr std::uint8_t HEX_TYPE_START_LINEAR = 0x05;
// Bytes of a record besides its data: count, two address bytes, type, checksum.
inline constexpr std::size_t HEX_RECORD_FRAME_BYTES = 5;
inline constexpr std::size_t HEX_DIGITS_PER_BYTE = 2;

// One problem or warning. `line` is the file's line (1 for the first; 0 for the file as a
// whole), `entry` the record's index in the loader's list (-1: none).
struct HexNote {
    std::size_t line = 0;
    std::int64_t entry = -1;
    std::string text;
};

struct HexSummary {
    std::size_t records = 0;                  // record lines
    std::size_t dataBytes = 0;                // data bytes of well-formed data records
    std::optional<std::uint32_t> lowAddress;  // the lowest address written
    std::optional<std::uint32_t> highAddress; // the highest address written
    std::optional<std::uint32_t> startAddress;
    bool startSegmented = false; // the start address is CS:IP (type 03), CS in the upper half
};

class CHexCheck {
public:
    // Checks the file; true when it has no problem (warnings allowed).
    bool Check(const std::string& path);
    // The same, on a reading of the file taken already.
    bool Check(const HexFileRead& file);

    std::vector<HexNote> m_problems;
    std::vector<HexNote> m_warnings;
    HexSummary m_summary;
};

// "line 12, entry 10: <text>", the place left out where there is none.
std::string DescribeHexNote(const HexNote& note);
// "12 records, 4096 data bytes, 0x00000000-0x00000FFF, start 0x00000000" (or "no data",
// "no start address", a start CS:IP as "start 0000:0100").
std::string DescribeHexSummary(const HexSummary& summary);
