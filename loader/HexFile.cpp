// Reading a HEX file into the loader's list of record texts.

#include "loader/IOBoardTCPBootloader.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>

namespace {

constexpr std::size_t READ_CHUNK = 4096;

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// Splits the bytes of a file into lines the way a text-mode read does: LF or CR LF end a
// line, a lone CR stays in it, Ctrl-Z ends the file. A byte-order mark at the start is no part
// of the first line. Stops at the first line that could not be sent whole, and at a record
// line after the Ctrl-Z (one that would be lost).
class LineReader {
public:
    explicit LineReader(std::vector<std::string>& lines) : m_lines(lines) {}

    // False once the file is known to be bad; the caller stops feeding then. The file is fed
    // in order; only the last piece may be short.
    bool Feed(const char* data, std::size_t size) {
        const char* cursor = data;
        const char* const end = data + size;
        if (m_atFileStart) {
            m_atFileStart = false;
            const std::string_view head(data, size);
            if (head.substr(0, HEX_BYTE_ORDER_MARK.size()) == HEX_BYTE_ORDER_MARK) {
                cursor += HEX_BYTE_ORDER_MARK.size();
            }
        }
        while (cursor != end && !m_bad) {
            if (m_ended) {
                cursor = SkipAfterEnd(cursor, end);
                continue;
            }
            // The characters up to the next line end, CR or Ctrl-Z go into the line at once;
            // only those three (and a character after a CR) need a look of their own.
            const char* const special = m_pendingCR ? cursor : NextSpecial(cursor, end);
            if (!m_inLine && special != end && WholeLine(cursor, special, end)) {
                continue;
            }
            if (special != cursor) {
                AppendRun(cursor, static_cast<std::size_t>(special - cursor));
                cursor = special;
            } else {
                Take(*cursor++);
            }
        }
        return !m_bad;
    }

    // End of the file: a last line without a line end still counts.
    bool Finish() {
        if (!m_bad && m_pendingCR) {
            m_pendingCR = false;
            Append('\r');
        }
        if (!m_bad && m_inLine) {
            EndLine();
        }
        return !m_bad;
    }

private:
    void Take(char c) {
        if (c == HEX_FILE_END) {
            m_ended = true;
            m_tailLineStart = true;
            return;
        }
        if (m_pendingCR) {
            m_pendingCR = false;
            if (c == '\n') {
                EndLine();
                return;
            }
            Append('\r');
            if (m_bad) {
                return;
            }
        }
        if (c == '\r') {
            m_pendingCR = true;
            m_inLine = true;
        } else if (c == '\n') {
            EndLine();
        } else {
            Append(c);
        }
    }

    // Past the Ctrl-Z nothing is kept, but a record there would be lost without a word: the
    // text after the Ctrl-Z runs to the next LF as the rest of its line, and any line of it
    // that starts with ':' makes the file bad. Returns where the next look starts.
    const char* SkipAfterEnd(const char* from, const char* end) {
        if (m_tailLineStart && *from == HEX_RECORD_MARK) {
            m_bad = true;
            return end;
        }
        const void* lineEnd = std::memchr(from, '\n', static_cast<std::size_t>(end - from));
        m_tailLineStart = lineEnd != nullptr;
        return lineEnd == nullptr ? end : static_cast<const char*>(lineEnd) + 1;
    }

    // The first LF, CR or Ctrl-Z in [from, to), or `to`.
    static const char* NextSpecial(const char* from, const char* to) {
        for (const char c : {'\n', '\r', HEX_FILE_END}) {
            if (const void* hit = std::memchr(from, c, static_cast<std::size_t>(to - from))) {
                to = static_cast<const char*>(hit);
            }
        }
        return to;
    }

    // A line that lies whole in the chunk, from `from` to its end at `special`, is taken
    // without a copy into m_line; `from` moves past its line end.
    bool WholeLine(const char*& from, const char* special, const char* end) {
        const char* next = nullptr;
        if (*special == '\n') {
            next = special + 1;
        } else if (*special == '\r' && special + 1 != end && special[1] == '\n') {
            next = special + 2;
        } else {
            return false;
        }
        const auto size = static_cast<std::size_t>(special - from);
        if (size > HEX_LINE_MAX) {
            m_bad = true; // the rest of the file could not be sent
            return true;
        }
        TakeLine({from, size});
        from = next;
        return true;
    }

    void AppendRun(const char* run, std::size_t size) {
        m_inLine = true;
        if (m_line.size() + size > HEX_LINE_MAX) {
            m_bad = true; // the rest of the file could not be sent
            return;
        }
        m_line.append(run, size);
    }

    void Append(char c) {
        m_inLine = true;
        if (m_line.size() >= HEX_LINE_MAX) {
            m_bad = true; // the rest of the file could not be sent
            return;
        }
        m_line.push_back(c);
    }

    void EndLine() {
        TakeLine(m_line);
        m_line.clear();
        m_inLine = false;
    }

    // A complete line, its line end removed.
    void TakeLine(std::string_view line) {
        if (!line.empty() && line.front() == HEX_RECORD_MARK) {
            if (line.size() - 1 > BOOT_TEXT_SIZE) {
                m_bad = true; // a request carries no more than its text field
                return;
            }
            m_lines.emplace_back(line.substr(1));
        }
    }

    std::vector<std::string>& m_lines;
    std::string m_line;
    bool m_inLine = false; // a character of the current line has been read
    bool m_pendingCR = false;
    bool m_ended = false;         // a Ctrl-Z has been read
    bool m_tailLineStart = false; // after the Ctrl-Z: the next byte begins a line
    bool m_atFileStart = true;
    bool m_bad = false;
};

} // namespace

// A file counts as bad, with no entry kept, when it cannot be opened, when a line is longer
// than HEX_LINE_MAX, an entry longer than the request's text field, the read fails part-way,
// a record line follows the Ctrl-Z that ends the file, or no line is a record: the board is then
// never erased for a transfer that cannot finish. The result is false for every bad file, so no
// worker starts.
bool CIOBoardTCPBootloader::ReadHexFile(std::string path) {
    const std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    bool good = file != nullptr;
    if (good) {
        LineReader reader(m_lines);
        char chunk[READ_CHUNK];
        while (good) {
            const std::size_t got = std::fread(chunk, 1, sizeof chunk, file.get());
            good = reader.Feed(chunk, got);
            if (got < sizeof chunk) {
                good = good && std::ferror(file.get()) == 0;
                break;
            }
        }
        good = good && reader.Finish() && !m_lines.empty();
    }
    if (!good) {
        m_lines.clear();
        m_nState = BOOT_STATUS_BAD_FILE;
        return false;
    }
    m_nState = BOOT_STATUS_WAIT_FOR_CONNECTION;
    return true;
}
