// The loader's reply handling: CIOBoardTCPBootloader::Exchange, one step at a time without a
// worker, on a real socket pair whose far end sends the fuzz bytes as the boot loader's whole
// stream and then stops sending. Whatever the replies hold, every step returns without waiting
// for more, the line index never leaves the list, every request is a whole 80-byte request for
// the current line (the erase request for -1), nothing is sent once the transfer is done, and
// line, state and connection follow the replies as a plain model of the protocol says (for
// streams whose headers all start where the frame before ended).
//
// Input: byte 0 picks the HEX file (how many lines), the rest the board's stream.

#include "FuzzSupport.h"

#include "board/Frame.h"
#include "loader/IOBoardTCPBootloader.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <memory>

using fuzzsupport::Require;

namespace {

constexpr std::size_t STREAM_START = 1;
constexpr std::int32_t PORT_NEVER_DIALLED = 0;
const char* const LOOPBACK = "127.0.0.1";
constexpr std::size_t STEPS_AFTER_STREAM = 2;
constexpr auto STEP_LIMIT = net::FRAME_BOUND / 2;

constexpr std::size_t BOOT_REQUEST_SIZE = 80;
constexpr std::uint32_t BOOT_REQUEST_PAYLOAD = 68;
constexpr std::size_t REQUEST_INDEX_OFFSET = FRAME_HEADER_SIZE;
constexpr std::size_t REPLY_INDEX_SIZE = 4;
constexpr std::size_t REQUEST_TEXT_OFFSET = REQUEST_INDEX_OFFSET + REPLY_INDEX_SIZE;

// Firmware files of one, two and five records (the last one a full 64-character entry).
constexpr std::array<const char*, 3> HEX_FILES = {
    ":00000001FF\n",
    ":0400000001020304F2\r\n:00000001FF\r\n",
    ":020000040000FA\n"
    ":10000000000102030405060708090A0B0C0D0E0F78\n"
    "; a comment between records takes no index\n"
    ":10001000101112131415161718191A1B1C1D1E1F68\n"
    ":1B0020000102030405060708090A0B0C0D0E0F101112131415161718191A1B4B\n"
    ":00000001FF\n",
};

std::vector<std::unique_ptr<fuzzsupport::ScratchFile>> g_files;

const std::string& HexFile(std::uint8_t pick) {
    if (g_files.empty()) {
        for (std::size_t i = 0; i < HEX_FILES.size(); ++i) {
            auto file = std::make_unique<fuzzsupport::ScratchFile>("tarvex-fuzz-loader-" +
                                                                   std::to_string(i));
            file->Write(HEX_FILES[i], std::char_traits<char>::length(HEX_FILES[i]));
            g_files.push_back(std::move(file));
        }
    }
    return g_files[pick % g_files.size()]->Path();
}

void CheckRequest(const std::vector<std::uint8_t>& sent, std::int32_t line,
                  const std::vector<std::string>& lines) {
    Require(sent.size() == BOOT_REQUEST_SIZE, "a step sends one whole 80-byte request");
    const FrameHeader header = DecodeFrameHeader(sent.data());
    Require(header.magic == FRAME_MAGIC && header.type == MSG_BOOT &&
                header.size == BOOT_REQUEST_PAYLOAD,
            "the request's header");
    const auto index = static_cast<std::int32_t>(GetU32LE(sent.data() + REQUEST_INDEX_OFFSET));
    Require(index == line, "the request carries the current line");
    std::array<std::uint8_t, BOOT_TEXT_SIZE> text{};
    if (line != BOOT_LINE_ERASE) {
        const std::string& entry = lines.at(static_cast<std::size_t>(line));
        std::copy(entry.begin(), entry.end(), text.begin());
    }
    Require(std::equal(text.begin(), text.end(), sent.begin() + REQUEST_TEXT_OFFSET),
            "the request's text is the line's, zero-filled; all zero for the erase request");
}

// The loader as the protocol describes it: each step sends the request for its line and reads
// one frame whole (a reply's first four bytes are the line index; the rest, and foreign frames,
// are dropped); the last line's index ends the transfer once the last line has gone out. Where a
// header lacks the magic, how the loader finds the next frame is its own choice, and a frame above
// FRAME_SIZE_LIMIT may be closed on or dropped: from there on the model stays silent.
class LoaderModel {
public:
    LoaderModel(const std::uint8_t* stream, std::size_t size, std::int32_t lastLine)
        : m_stream(stream), m_size(size), m_lastLine(lastLine) {}

    bool Known() const { return m_known; }
    std::int32_t Line() const { return m_line; }

    void Step() {
        if (!m_known || !m_connected || m_state == BOOT_STATUS_DONE) {
            return;
        }
        m_state = m_line == BOOT_LINE_ERASE ? BOOT_STATUS_ERASE : BOOT_STATUS_RUNNING;
        m_lastLineSent = m_lastLineSent || m_line == m_lastLine;
        if (m_pos == m_size) {
            Lose(); // the board closed between frames: nothing more can come
            return;
        }
        if (m_size - m_pos < FRAME_HEADER_SIZE) {
            Lose(); // closed inside a header
            return;
        }
        const FrameHeader h = DecodeFrameHeader(m_stream + m_pos);
        m_pos += FRAME_HEADER_SIZE;
        if (h.magic != FRAME_MAGIC || h.size > FRAME_SIZE_LIMIT) {
            m_known = false;
            return;
        }
        if (h.size == 0) {
            return;
        }
        if (m_size - m_pos < h.size) {
            Lose(); // closed inside a payload
            return;
        }
        const std::uint8_t* payload = m_stream + m_pos;
        m_pos += h.size;
        if (h.type != MSG_BOOT || h.size < REPLY_INDEX_SIZE) {
            return;
        }
        const auto r = static_cast<std::int32_t>(GetU32LE(payload));
        if (r == BOOT_LINE_ERASE) {
            m_line = 0;
        } else if (r == m_lastLine && m_lastLineSent) {
            // Before the last line went out, its naming is an ordinary reply.
            m_state = BOOT_STATUS_DONE;
        } else {
            m_line = std::min(m_line + 1, m_lastLine); // the last line goes out again
        }
    }

    void Compare(const CIOBoardTCPBootloader& loader) const {
        if (!m_known) {
            return;
        }
        Require(loader.m_nLine == m_line, "the line index follows the replies");
        Require(loader.m_nState == m_state, "the state follows the replies");
        Require(loader.m_bConnected == m_connected,
                "only a close or a frame cut short loses the connection");
    }

private:
    void Lose() {
        m_connected = false;
        m_pos = m_size;
    }

    const std::uint8_t* m_stream;
    std::size_t m_size;
    std::int32_t m_lastLine;
    std::size_t m_pos = 0;
    std::int32_t m_line = BOOT_LINE_ERASE;
    std::int32_t m_state = BOOT_STATUS_ERASE;
    bool m_connected = true;
    bool m_known = true;
    bool m_lastLineSent = false;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < STREAM_START) {
        return 0;
    }
    fuzzsupport::SocketPair board;
    CIOBoardTCPBootloader loader(PORT_NEVER_DIALLED, false, LOOPBACK, HexFile(data[0]));
    Require(loader.m_nState == BOOT_STATUS_WAIT_FOR_CONNECTION, "the firmware file is good");
    const auto lastLine = static_cast<std::int32_t>(loader.m_lines.size()) - 1;
    // Where a successful connect leaves the loader.
    loader.m_socket = board.ReleaseNear();
    loader.m_bConnected = true;
    loader.m_nState = BOOT_STATUS_ERASE;
    board.SendAllThenEnd(data + STREAM_START, size - STREAM_START);

    LoaderModel model(data + STREAM_START, size - STREAM_START, lastLine);
    const std::size_t steps = (size - STREAM_START) / FRAME_HEADER_SIZE + STEPS_AFTER_STREAM;
    for (std::size_t step = 0; step < steps && loader.m_bConnected; ++step) {
        const std::int32_t line = loader.m_nLine;
        if (model.Known()) {
            Require(line == model.Line(), "the request goes out for the model's line");
        }
        const bool done = loader.m_nState == BOOT_STATUS_DONE;
        const auto begin = std::chrono::steady_clock::now();
        loader.Exchange();
        Require(std::chrono::steady_clock::now() - begin < STEP_LIMIT,
                "a step on a complete stream returns at once");
        const std::vector<std::uint8_t> sent = board.TakeSent();
        if (done) {
            Require(sent.empty() && loader.m_nState == BOOT_STATUS_DONE,
                    "nothing is sent once the transfer is done");
        } else {
            CheckRequest(sent, line, loader.m_lines);
        }
        const std::int32_t state = loader.m_nState;
        Require(state == BOOT_STATUS_ERASE || state == BOOT_STATUS_RUNNING ||
                    state == BOOT_STATUS_DONE,
                "a connected loader erases, runs or is done");
        Require(loader.m_nLine >= BOOT_LINE_ERASE && loader.m_nLine <= lastLine,
                "the line index never leaves the list");
        model.Step();
        model.Compare(loader);
    }
    return 0;
}
