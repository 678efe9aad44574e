#include "loader/IOBoardTCPBootloader.h"

#include "board/FrameReader.h"
#include "board/IOBoardTCP.h"
#include "board/Worker.h"

#include <algorithm>
#include <cstring>
#include <utility>

void EncodeBootRequest(std::uint8_t* out, std::int32_t index, std::string_view text) {
    EncodeFrameHeader(out, MSG_BOOT, static_cast<std::uint32_t>(BOOT_REQUEST_PAYLOAD));
    PutU32LE(out + FRAME_HEADER_SIZE, static_cast<std::uint32_t>(index));
    std::uint8_t* field = out + FRAME_HEADER_SIZE + BOOT_INDEX_SIZE;
    std::memset(field, 0, BOOT_TEXT_SIZE);
    if (!text.empty()) { // an empty view may carry no pointer at all
        std::memcpy(field, text.data(), std::min(text.size(), BOOT_TEXT_SIZE));
    }
}

CIOBoardTCPBootloader::CIOBoardTCPBootloader(std::int32_t port, bool startThread,
                                             std::string address, std::string hexPath)
    : CIOBoardTCPBootloader(port, startThread, std::move(address), ReadHexRecords(hexPath)) {}

CIOBoardTCPBootloader::CIOBoardTCPBootloader(std::int32_t port, bool startThread,
                                             std::string address, const HexFileRead& file)
    : m_nPort(port), m_strAddress(std::move(address)), m_bStartThread(startThread) {
    if (TakeHexLines(file) && m_bStartThread) {
        m_thread = std::thread(&CIOBoardTCPBootloader::ThreadProc, this);
    }
}

CIOBoardTCPBootloader::~CIOBoardTCPBootloader() {
    Stop();
}

void CIOBoardTCPBootloader::Stop() {
    CIOBoardTCP::StopWorker(m_bStop, m_thread, m_socket, m_socketLock);
}

void CIOBoardTCPBootloader::ThreadProc() {
    RunWorker(m_bStop, [this] { return Exchange(); });
}

bool CIOBoardTCPBootloader::Connect() {
    return CIOBoardTCP::Connect(m_socket, m_strAddress, m_nPort, m_bConnected, m_bStop,
                                m_socketLock);
}

void CIOBoardTCPBootloader::CloseConnection() {
    {
        const std::lock_guard<std::mutex> guard(m_socketLock);
        net::CloseSocket(m_socket);
        m_socket = net::INVALID_SOCKET_HANDLE;
    }
    m_bConnected = false;
}

bool CIOBoardTCPBootloader::Exchange() {
    if (!m_bConnected) {
        const bool connected = Connect();
        if (connected) {
            m_nState = BOOT_STATUS_ERASE;
        }
        return connected;
    }
    const std::int32_t state = m_nState;
    if ((state != BOOT_STATUS_ERASE && state != BOOT_STATUS_RUNNING) || m_lines.empty()) {
        return true; // done, or nothing to send: no request goes out
    }
    if (!SendLine()) {
        CloseConnection();
        return false;
    }
    if (!ReceiveReply()) {
        CloseConnection();
        return false;
    }
    return true;
}

bool CIOBoardTCPBootloader::SendLine() {
    std::uint8_t request[BOOT_REQUEST_SIZE];
    const std::int32_t line = m_nLine;
    if (line == BOOT_LINE_ERASE) {
        m_nState = BOOT_STATUS_ERASE;
        m_bEraseSent = true;
        EncodeBootRequest(request, BOOT_LINE_ERASE, {});
    } else {
        m_nState = BOOT_STATUS_RUNNING;
        EncodeBootRequest(request, line, m_lines.at(static_cast<std::size_t>(line)));
    }
    // A request cut short leaves the board's stream out of step: that counts as a failed send.
    if (net::SendBytes(m_socket, request, sizeof request, &m_bStop) !=
        static_cast<long>(sizeof request)) {
        m_bConnected = false;
        return false;
    }
    if (line == static_cast<std::int32_t>(m_lines.size()) - 1) {
        m_bLastLineSent = true;
    }
    return true;
}

bool CIOBoardTCPBootloader::ReceiveReply() {
    static constexpr std::uint32_t ACTED_ON[] = {MSG_BOOT};
    const FrameRules rules{m_nLine == BOOT_LINE_ERASE ? ERASE_REPLY_BOUND : LINE_REPLY_BOUND,
                           ACTED_ON};
    std::uint8_t header[FRAME_HEADER_SIZE];
    net::Deadline frameEnd{};
    switch (ReceiveFrameHeader(m_socket, header, rules, frameEnd)) {
    case FrameHeaderResult::Header:
        break;
    case FrameHeaderResult::Quiet: // the reply was lost among stray bytes: ask again
        return true;
    case FrameHeaderResult::Closed:  // nothing more can come, and a board that ended only its
                                     // side would never make a later send fail
    case FrameHeaderResult::NoReply: // a board that stopped answering
    case FrameHeaderResult::Failed:  // start over on a new connection
        return false;
    }
    const FrameHeader frame = DecodeFrameHeader(header);
    if (frame.size == 0) {
        return true; // the same request goes out next step
    }
    // Not an answer (another type, or too short to carry an index): dropped whole so that
    // the next header is read where it starts.
    const bool answer = frame.type == MSG_BOOT && frame.size >= BOOT_REPLY_PAYLOAD;
    std::uint8_t index[BOOT_REPLY_PAYLOAD];
    if (!ReceiveFramePayload(m_socket, frame.size, index, answer ? sizeof index : 0, frameEnd)) {
        return false; // broken or oversize stream: start over on a new connection
    }
    if (answer) {
        TakeReply(static_cast<std::int32_t>(GetU32LE(index)));
    }
    return true;
}

void CIOBoardTCPBootloader::TakeReply(std::int32_t r) {
    const auto count = static_cast<std::int32_t>(m_lines.size());
    const std::int32_t last = count - 1;
    if (r == BOOT_LINE_ERASE) {
        // The board starts again from line 0: only the last line of this new round ends it.
        m_nLine = 0;
        m_bLastLineSent = false;
    } else if (r == last && m_bLastLineSent) {
        // Only a board that has been sent the last line can have taken it; before that, its
        // naming is an ordinary reply.
        m_nState = BOOT_STATUS_DONE;
    } else {
        // Only the board's naming of the last line ends the transfer: past the end of the
        // list, the last line goes out again.
        m_nLine = std::min(m_nLine + 1, last);
    }
}
