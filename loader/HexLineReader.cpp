// Splitting a HEX file into record lines by the loader's rules.

#include "loader/HexLineReader.h"

#include "loader/IOBoardTCPBootloader.h"

#include <cstdio>
#include <cstring>
#include <memory>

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
    explicit LineReader(const HexRecordSink& sink) : m_sink(sink) {}

    // False once the reading has ended in a failure; the caller stops feeding then. The file
    // is fed in order; only the last piece may be short.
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
        while (cursor != end && !Failed()) {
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
        return !Failed();
    }

    // End of the file: a last line without a line end still counts.
    bool Finish() {
        if (!Failed() && m_pendingCR) {
            m_pendingCR = false;
            Append('\r');
        }
        if (!Failed() && m_inLine) {
            EndLine();
        }
        return !Failed();
    }

    bool Failed() const { return m_result.end != HexReadEnd::Complete; }
    // A failure that the reader itself did not see, at the line being read.
    void Fail(HexReadEnd end) {
        if (!Failed()) {
            m_result = {end, m_lineNumber};
        }
    }
    const HexReadResult& Result() const { return m_result; }

private:
    void Take(char c) {
        if (c == HEX_FILE_END) {
            m_ended = true;
            m_tailLineStart = true;
            m_tailLine = m_lineNumber;
            return;
        }
        if (m_pendingCR) {
            m_pendingCR = false;
            if (c == '\n') {
                EndLine();
                return;
            }
            Append('\r');
            if (Failed()) {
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
            m_result = {HexReadEnd::RecordAfterEnd, m_tailLine};
            return end;
        }
        const void* lineEnd = std::memchr(from, '\n', static_cast<std::size_t>(end - from));
        m_tailLineStart = lineEnd != nullptr;
        m_tailLine += m_tailLineStart ? 1 : 0;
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
            Fail(HexReadEnd::LineTooLong); // the rest of the file could not be sent
            return true;
        }
        TakeLine({from, size});
        from = next;
        return true;
    }

    void AppendRun(const char* run, std::size_t size) {
        m_inLine = true;
        if (m_line.size() + size > HEX_LINE_MAX) {
            Fail(HexReadEnd::LineTooLong); // the rest of the file could not be sent
            return;
        }
        m_line.append(run, size);
    }

    void Append(char c) {
        m_inLine = true;
        if (m_line.size() >= HEX_LINE_MAX) {
            Fail(HexReadEnd::LineTooLong); // the rest of the file could not be sent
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
        if (!line.empty() && line.front() == HEX_RECORD_MARK &&
            !m_sink(line.substr(1), m_lineNumber)) {
            Fail(HexReadEnd::Stopped);
        }
        ++m_lineNumber;
    }

    const HexRecordSink& m_sink;
    std::string m_line;
    bool m_inLine = false; // a character of the current line has been read
    bool m_pendingCR = false;
    bool m_ended = false;         // a Ctrl-Z has been read
    bool m_tailLineStart = false; // after the Ctrl-Z: the next byte begins a line
    std::size_t m_tailLine = 0;   // after the Ctrl-Z: the file's line being skipped
    bool m_atFileStart = true;
    std::size_t m_lineNumber = 1; // the file's line being read
    HexReadResult m_result;
};

} // namespace

HexReadResult ReadHexLines(const std::string& path, const HexRecordSink& sink) {
    const std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (file == nullptr) {
        return {HexReadEnd::CannotOpen, 0};
    }
    LineReader reader(sink);
    char chunk[READ_CHUNK];
    while (true) {
        const std::size_t got = std::fread(chunk, 1, sizeof chunk, file.get());
        if (!reader.Feed(chunk, got)) {
            return reader.Result();
        }
        if (got < sizeof chunk) {
            if (std::ferror(file.get()) != 0) {
                reader.Fail(HexReadEnd::ReadError);
                return reader.Result();
            }
            break;
        }
    }
    reader.Finish();
    return reader.Result();
}

HexFileRead ReadHexRecords(const std::string& path) {
    HexFileRead file;
    file.read = ReadHexLines(path, [&file](std::string_view text, std::size_t line) {
        file.records.push_back({std::string(text), line});
        return true;
    });
    return file;
}
