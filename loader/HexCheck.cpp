// The pre-flight check of a HEX file.

#include "loader/HexCheck.h"

#include "loader/HexLineReader.h"
#include "loader/IOBoardTCPBootloader.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <iterator>
#include <map>
#include <string_view>

namespace {

// Checks the record lines read from a HEX file one by one and collects what it finds as problems
// and warnings, along with a summary of sizes and addresses. CHexCheck::Check clears the earlier
// results, hands the records in file order to one Checker, which writes straight into the
// CHexCheck, then adds what the reader's end state says and calls Finish. The order matters
// because the base address, the end-of-file line and the stretches written so far carry over from
// record to record. Problems decide the result; warnings do not.
constexpr std::size_t HEX_TYPE_COUNT = 6; // 00 to 05
constexpr std::uint32_t SEGMENT_SHIFT = 4;
constexpr std::uint32_t UPPER_SHIFT = 16;
constexpr std::uint32_t OFFSET_MASK = 0xFFFF;
constexpr std::size_t NOTE_TEXT_MAX = 256;
// The data bytes of the longest record that one loader request carries whole.
constexpr std::size_t LONGEST_DATA_THAT_FITS =
    BOOT_TEXT_SIZE / HEX_DIGITS_PER_BYTE - HEX_RECORD_FRAME_BYTES;

// The data bytes each type needs; -1: any number.
constexpr int TYPE_DATA_SIZE[HEX_TYPE_COUNT] = {-1, 0, 2, 4, 2, 4};
const char* const TYPE_NAME[HEX_TYPE_COUNT] = {
    "data record",
    "end-of-file record",
    "extended segment address record",
    "start segment address record",
    "extended linear address record",
    "start linear address record",
};

// The text is cut at 255 characters, since vsnprintf keeps the last of the 256 for the terminator.
[[gnu::format(printf, 1, 2)]] std::string Text(const char* format, ...) {
    char buffer[NOTE_TEXT_MAX];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return buffer;
}

// "1 data byte", "2 data bytes".
std::string DataBytes(std::size_t count) {
    return std::to_string(count) + (count == 1 ? " data byte" : " data bytes");
}

// Returns -1 for anything but a hex digit, which Decode uses to reject a character before it
// converts any.
int HexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

// The cast comes first: where char is signed, a byte such as 0xE9 would otherwise be negative and
// print as 0xFFFFFFE9.
std::string Shown(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte >= ' ' && byte < 0x7F ? Text("'%c'", c) : Text("byte 0x%02X", byte);
}

class Checker {
public:
    explicit Checker(CHexCheck& check) : m_check(check) {}

    // Each test relies on the ones before it, so all but the length test return at the first
    // failure. A record that fails one of those never reaches Apply: it moves no base address,
    // adds no data and does not count as the end-of-file record.
    void Record(std::string_view text, std::size_t line) {
        // Malformed records count too, so the entry number is the record's zero-based place among
        // all records.
        const auto entry = static_cast<std::int64_t>(m_check.m_summary.records++);
        m_line = line;
        m_entry = entry;
        // No return here: a record that is too long is still decoded and applied, so that the
        // records after it are judged against the right addresses.
        if (text.size() > BOOT_TEXT_SIZE) {
            Problem(Text("the record has %zu characters; one loader request carries %zu (the "
                         "longest record that fits has %zu data bytes)",
                         text.size(), BOOT_TEXT_SIZE, LONGEST_DATA_THAT_FITS));
        }
        std::vector<std::uint8_t> bytes;
        if (!Decode(text, bytes)) {
            return;
        }
        // Decode has made sure of the five frame bytes, so bytes[0] exists and the subtraction
        // below cannot wrap.
        const std::size_t count = bytes[0];
        if (bytes.size() != HEX_RECORD_FRAME_BYTES + count) {
            Problem(Text("the byte count says %s, the record holds %zu", DataBytes(count).c_str(),
                         bytes.size() - HEX_RECORD_FRAME_BYTES));
            return;
        }
        std::uint8_t sum = 0;
        for (std::size_t i = 0; i + 1 < bytes.size(); ++i) {
            sum = static_cast<std::uint8_t>(sum + bytes[i]);
        }
        // The checksum brings the sum of all bytes to zero modulo 256. For 00000001FF the bytes
        // before it add up to 0x01, so 0xFF is wanted.
        const auto wanted = static_cast<std::uint8_t>(0u - sum);
        if (bytes.back() != wanted) {
            Problem(Text("the checksum is 0x%02X, the record's bytes need 0x%02X", bytes.back(),
                         wanted));
            return;
        }
        const std::uint8_t type = bytes[3];
        // Must come before the type indexes TYPE_DATA_SIZE and TYPE_NAME.
        if (type >= HEX_TYPE_COUNT) {
            Problem(Text("record type 0x%02X is none of 00 to 05", type));
            return;
        }
        if (TYPE_DATA_SIZE[type] >= 0 && count != static_cast<std::size_t>(TYPE_DATA_SIZE[type])) {
            Problem(Text("the %s carries %s; it needs %d", TYPE_NAME[type],
                         DataBytes(count).c_str(), TYPE_DATA_SIZE[type]));
            return;
        }
        Apply(type, static_cast<std::uint16_t>(bytes[1] << 8 | bytes[2]), bytes.data() + 4, count);
    }

    void Finish() {
        if (m_check.m_summary.records == 0) {
            m_check.m_problems.push_back({0, -1,
                                          "the file holds no record line (one that starts "
                                          "with ':')"});
        } else if (!m_endLine) {
            m_check.m_problems.push_back(
                {0, -1, "the file has no end-of-file record (:00000001FF)"});
        }
    }

private:
    void Problem(std::string text) { m_check.m_problems.push_back({m_line, m_entry, text}); }
    void Warning(std::string text) { m_check.m_warnings.push_back({m_line, m_entry, text}); }

    // The record's bytes from its hex digits; false (and a problem) when they are no bytes.
    bool Decode(std::string_view text, std::vector<std::uint8_t>& bytes) {
        // All characters are tested before the first is converted, so the shift below never meets
        // a -1.
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (HexValue(text[i]) < 0) {
                // The ":" is the line's first column.
                Problem(Text("%s in column %zu is no hex digit", Shown(text[i]).c_str(), i + 2));
                return false;
            }
        }
        // An even length is what lets the loop below read text[i + 1].
        if (text.size() % HEX_DIGITS_PER_BYTE != 0) {
            Problem(Text("an odd number of hex digits (%zu)", text.size()));
            return false;
        }
        if (text.size() < HEX_RECORD_FRAME_BYTES * HEX_DIGITS_PER_BYTE) {
            Problem(Text("the record holds %zu bytes; one needs at least %zu (count, address, "
                         "type, checksum)",
                         text.size() / HEX_DIGITS_PER_BYTE, HEX_RECORD_FRAME_BYTES));
            return false;
        }
        for (std::size_t i = 0; i < text.size(); i += HEX_DIGITS_PER_BYTE) {
            bytes.push_back(
                static_cast<std::uint8_t>(HexValue(text[i]) << 4 | HexValue(text[i + 1])));
        }
        return true;
    }

    // A well-formed record.
    void Apply(std::uint8_t type, std::uint16_t offset, const std::uint8_t* data,
               std::size_t count) {
        // Told once per file, for the first such record, which may be a second end-of-file record.
        // The records after the end are still applied.
        if (m_endLine && !m_afterEndTold) {
            m_afterEndTold = true;
            Problem(Text("a record after the end-of-file record of line %zu", *m_endLine));
        }
        HexSummary& summary = m_check.m_summary;
        // Big-endian, as HEX records store their words. The size table has already guaranteed the
        // two or four bytes that the cases below read.
        const auto word = [data](std::size_t at) {
            return static_cast<std::uint32_t>(data[at] << 8 | data[at + 1]);
        };
        switch (type) {
        case HEX_TYPE_DATA:
            summary.dataBytes += count;
            AddData(offset, count);
            break;
        case HEX_TYPE_END_OF_FILE:
            if (!m_endLine) {
                m_endLine = m_line;
            }
            break;
        case HEX_TYPE_EXTENDED_SEGMENT:
            // Both kinds of extended address replace the same base, so the latest one holds:
            // segment 0x1000 gives 0x10000, while linear 0x0800 gives 0x08000000.
            m_base = word(0) << SEGMENT_SHIFT;
            break;
        case HEX_TYPE_EXTENDED_LINEAR:
            m_base = word(0) << UPPER_SHIFT;
            break;
        case HEX_TYPE_START_SEGMENT:
        case HEX_TYPE_START_LINEAR:
            // The segmented form keeps the segment in the upper half and the offset in the lower,
            // which DescribeHexSummary splits again. A later start record replaces an earlier one.
            summary.startAddress = word(0) << UPPER_SHIFT | word(2);
            summary.startSegmented = type == HEX_TYPE_START_SEGMENT;
            break;
        default:
            break;
        }
    }

    // Records the bytes of a data record, a run of addresses at a time (the offset wraps within
    // its 64 KiB), and warns of bytes that an earlier record wrote.
    void AddData(std::uint16_t offset, std::size_t count) {
        // With offset 0xFFFE and 4 bytes, the first run is 2 bytes at base + 0xFFFE, the second 2
        // bytes at base + 0. A record without data adds no run.
        std::size_t done = 0;
        while (done < count) {
            const std::uint32_t low = (offset + done) & OFFSET_MASK;
            const std::size_t run = std::min<std::size_t>(count - done, OFFSET_MASK + 1 - low);
            AddRun(m_base + low, m_base + low + static_cast<std::uint32_t>(run) - 1);
            done += run;
        }
    }

    // Both ends are inclusive. The overlap test has to come before the merge, which would make the
    // new run part of the stretch it is compared with.
    void AddRun(std::uint32_t first, std::uint32_t last) {
        HexSummary& summary = m_check.m_summary;
        summary.lowAddress = std::min(first, summary.lowAddress.value_or(first));
        summary.highAddress = std::max(last, summary.highAddress.value_or(last));
        // m_runs holds the stretches written so far, disjoint, by first address: of those that
        // start at or before `last`, the one that starts last is the one that may reach `first`.
        auto after = m_runs.upper_bound(last);
        if (after != m_runs.begin() && std::prev(after)->second.last >= first) {
            Warning(Text("data at 0x%08X-0x%08X overlaps data of the records from line %zu on",
                         first, last, std::prev(after)->second.line));
        }
        // Merge every stretch that overlaps or touches this one.
        Run merged{last, m_line};
        // Of the stretches that start below `first`, only the nearest can reach or touch it. The
        // 64-bit sum keeps a stretch ending at 0xFFFFFFFF from wrapping to 0.
        auto it = m_runs.lower_bound(first);
        if (it != m_runs.begin() && std::uint64_t{std::prev(it)->second.last} + 1 >= first) {
            --it;
        }
        // Comparing with the unchanged `last` is enough, because stored stretches never touch one
        // another. With 0x00-0x0F and 0x20-0x2F stored, adding 0x10-0x1F leaves the single stretch
        // 0x00-0x2F.
        while (it != m_runs.end() && it->first <= last + 1ull) {
            first = std::min(first, it->first);
            merged.last = std::max(merged.last, it->second.last);
            merged.line = std::min(merged.line, it->second.line);
            it = m_runs.erase(it);
        }
        m_runs.emplace(first, merged);
    }

    // `last` is the stretch's inclusive end; `line` is the lowest line among the records merged
    // into it, not necessarily the one that wrote a given byte.
    struct Run {
        std::uint32_t last;
        std::size_t line;
    };

    CHexCheck& m_check;
    std::size_t m_line = 0;
    std::int64_t m_entry = -1;
    std::uint32_t m_base = 0;
    // Line of the first valid end-of-file record; later ones do not move it.
    std::optional<std::size_t> m_endLine;
    bool m_afterEndTold = false;
    std::map<std::uint32_t, Run> m_runs;
};

} // namespace

bool CHexCheck::Check(const std::string& path) {
    return Check(ReadHexRecords(path));
}

bool CHexCheck::Check(const HexFileRead& file) {
    // Clearing first lets one object check several files in turn.
    m_problems.clear();
    m_warnings.clear();
    m_summary = {};
    Checker checker(*this);
    for (const HexRecordLine& record : file.records) {
        checker.Record(record.text, record.line);
    }
    const HexReadResult& read = file.read;
    switch (read.end) {
    case HexReadEnd::CannotOpen:
        m_problems.push_back({0, -1, "the file cannot be opened"});
        // Returns before Finish, which would add that the file holds no record line. The other
        // ends go on to it, so a file cut short can also be told that its end-of-file record is
        // missing.
        return false;
    case HexReadEnd::ReadError:
        m_problems.push_back({read.line, -1, "the file could not be read to its end"});
        break;
    case HexReadEnd::LineTooLong:
        m_problems.push_back({read.line, -1,
                              Text("the line is longer than %zu characters; the "
                                   "loader reads no further",
                                   HEX_LINE_MAX)});
        break;
    case HexReadEnd::RecordAfterEnd:
        m_problems.push_back({read.line, -1,
                              "a record line after the Ctrl-Z (0x1A) that ends "
                              "the file"});
        break;
    case HexReadEnd::Complete:
    case HexReadEnd::Stopped:
        break;
    }
    checker.Finish();
    return m_problems.empty();
}

std::string DescribeHexNote(const HexNote& note) {
    std::string place;
    if (note.line != 0) {
        place = Text("line %zu", note.line);
        if (note.entry >= 0) {
            place += Text(", entry %lld", static_cast<long long>(note.entry));
        }
        place += ": ";
    }
    return place + note.text;
}

std::string DescribeHexSummary(const HexSummary& summary) {
    std::string text =
        Text("%zu records, %s, ", summary.records, DataBytes(summary.dataBytes).c_str());
    if (summary.lowAddress && summary.highAddress) {
        text += Text("0x%08X-0x%08X, ", *summary.lowAddress, *summary.highAddress);
    } else {
        text += "no data, ";
    }
    if (!summary.startAddress) {
        text += "no start address";
    } else if (summary.startSegmented) {
        // A stored 0x12340005 prints as 1234:0005.
        text += Text("start %04X:%04X", *summary.startAddress >> UPPER_SHIFT,
                     *summary.startAddress & OFFSET_MASK);
    } else {
        text += Text("start 0x%08X", *summary.startAddress);
    }
    return text;
}
