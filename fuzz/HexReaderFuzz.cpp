// The HEX reader on arbitrary file contents: a loader without a worker is built on a scratch
// file holding the fuzz bytes, and its line list and state are compared with the reading rules
// written out plainly below (a byte-order mark at the start is dropped, LF or CR LF line ends,
// Ctrl-Z ends the file, a line longer than 510 characters ends the reading, ":" lines become
// entries of at most 64 characters; a file that cannot be sent whole, that holds a record line
// after its Ctrl-Z or that holds no entry is a bad file). The pre-flight check runs on the same
// file and must agree.

#include "FuzzSupport.h"

#include "loader/HexCheck.h"
#include "loader/IOBoardTCPBootloader.h"

#include <algorithm>
#include <string>
#include <vector>

using fuzzsupport::Require;

namespace {

constexpr char LINE_FEED = '\n';
constexpr char CARRIAGE_RETURN = '\r';
constexpr char END_OF_FILE_MARK = '\x1A';
constexpr char RECORD_MARK = ':';
const std::string BYTE_ORDER_MARK = "\xEF\xBB\xBF";
constexpr std::int32_t PORT_NEVER_DIALLED = 0;
const char* const LOOPBACK = "127.0.0.1";
// The reading's limits, written out here rather than taken from the loader, so that a wrong
// limit there shows as a disagreement.
constexpr std::size_t LONGEST_LINE = 510; // characters, line end not counted
constexpr std::size_t LONGEST_ENTRY = 64; // characters after the ":"

struct Reading {
    std::vector<std::string> entries;
    bool badFile = false;
};

Reading ReadLikeTheLoader(const std::string& file) {
    Reading r;
    std::size_t pos =
        file.compare(0, BYTE_ORDER_MARK.size(), BYTE_ORDER_MARK) == 0 ? BYTE_ORDER_MARK.size() : 0;
    const std::size_t end = std::min(file.find(END_OF_FILE_MARK, pos), file.size());
    // After the Ctrl-Z: its own line's rest, then whole lines; none may be a record.
    const std::string tail = end < file.size() ? file.substr(end + 1) : std::string();
    const bool recordAfterEnd = (!tail.empty() && tail.front() == RECORD_MARK) ||
                                tail.find(std::string{LINE_FEED, RECORD_MARK}) != std::string::npos;
    bool lineTooLong = false;
    while (pos < end) {
        const std::size_t lineFeed = std::min(file.find(LINE_FEED, pos), end);
        std::string line = file.substr(pos, lineFeed - pos);
        if (lineFeed < end && !line.empty() && line.back() == CARRIAGE_RETURN) {
            line.pop_back(); // the CR of a CR LF pair
        }
        if (line.size() > LONGEST_LINE) {
            lineTooLong = true;
            break;
        }
        if (!line.empty() && line.front() == RECORD_MARK) {
            r.entries.push_back(line.substr(1));
        }
        pos = lineFeed + 1;
    }
    const bool entryTooLong =
        std::any_of(r.entries.begin(), r.entries.end(),
                    [](const std::string& e) { return e.size() > LONGEST_ENTRY; });
    r.badFile = lineTooLong || entryTooLong || recordAfterEnd || r.entries.empty();
    if (r.badFile) {
        r.entries.clear();
    }
    return r;
}

fuzzsupport::ScratchFile g_file("tarvex-fuzz-hex");

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string contents(reinterpret_cast<const char*>(data), size);
    const std::string& path = g_file.Write(data, size);
    CIOBoardTCPBootloader loader(PORT_NEVER_DIALLED, false, LOOPBACK, path);

    const Reading expected = ReadLikeTheLoader(contents);
    const std::int32_t state = loader.m_nState;
    Require(state == (expected.badFile ? BOOT_STATUS_BAD_FILE : BOOT_STATUS_WAIT_FOR_CONNECTION),
            "a file that cannot be sent whole or holds no entry is bad; any other waits");
    if (!expected.badFile) {
        Require(loader.m_lines == expected.entries, "the entries are the \":\" lines in order");
    }
    // The pre-flight check reads the same lines: a file it passes is one the loader sends whole,
    // entry for entry, and every note names a line and an entry that exist.
    CHexCheck check;
    const bool clean = check.Check(path);
    Require(!clean || (!expected.badFile && check.m_summary.records == loader.m_lines.size()),
            "a file the check passes is one the loader keeps, entry for entry");
    const auto lines = static_cast<std::size_t>(std::count(contents.begin(), contents.end(), '\n'));
    for (const auto* notes : {&check.m_problems, &check.m_warnings}) {
        for (const HexNote& note : *notes) {
            Require(note.line <= lines + 1 &&
                        note.entry < static_cast<std::int64_t>(check.m_summary.records),
                    "a note names a line of the file and an entry of the list");
        }
    }
    Require(loader.m_nLine == BOOT_LINE_ERASE && !loader.m_bConnected &&
                loader.m_socket == net::INVALID_SOCKET_HANDLE,
            "reading sends nothing and connects nowhere");
    return 0;
}
