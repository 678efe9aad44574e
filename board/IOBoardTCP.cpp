#include "board/IOBoardTCP.h"

#include "board/FrameReader.h"
#include "board/Worker.h"

#include <algorithm>
#include <iostream>

namespace {

constexpr std::uint32_t PORT_MASK = 0xFFFF; // the connection uses the port's low 16 bits
// The frames from the board that the link acts on; it reads every other one whole and drops it.
constexpr std::uint32_t ACTED_ON[] = {MSG_STATUS, MSG_GET_CONFIG, MSG_IDENTIFY};

} // namespace

CIOBoardTCP::CIOBoardTCP(std::int32_t port, bool startThread, bool monitorOnly, std::string address)
    : CIOBoard(monitorOnly), m_nPort(port), m_strAddress(std::move(address)),
      m_bStartThread(startThread) {
    m_pConfig = std::make_unique<std::uint8_t[]>(m_nConfigLength);
    if (m_bStartThread) {
        m_thread = std::thread(&CIOBoardTCP::ThreadProc, this);
    }
}

CIOBoardTCP::~CIOBoardTCP() {
    StopWorker(m_bStop, m_thread, m_socket, m_sendLock);
    m_bConnected.store(false);
}

void CIOBoardTCP::StopWorker(std::atomic<bool>& stop, std::thread& worker,
                             net::SocketHandle& socket, std::mutex& socketLock) {
    stop.store(true);
    {
        // Under the lock the worker is neither replacing nor closing the socket; once this is
        // done every receive and send on it returns at once, and Connect sees the stop flag
        // before it stores a new socket.
        std::lock_guard<std::mutex> guard(socketLock);
        if (socket != net::INVALID_SOCKET_HANDLE) {
            net::SetNonBlocking(socket, true);
            net::ShutdownSocket(socket);
        }
    }
    if (worker.joinable()) {
        worker.join();
    }
    net::CloseSocket(socket);
    socket = net::INVALID_SOCKET_HANDLE;
}

void CIOBoardTCP::ThreadProc() {
    RunWorker(m_bStop, [this] { return Exchange(); });
}

bool CIOBoardTCP::Connect(net::SocketHandle& socket, const std::string& address, std::int32_t port,
                          std::atomic<bool>& connected, const std::atomic<bool>& stop,
                          std::mutex& socketLock) {
    const auto fail = [&] {
        std::lock_guard<std::mutex> guard(socketLock);
        connected.store(false);
        net::CloseSocket(socket);
        socket = net::INVALID_SOCKET_HANDLE;
        return false;
    };
    if (socket != net::INVALID_SOCKET_HANDLE) {
        fail();
    }
    if (!net::SocketStartup()) {
        std::cerr << (std::string(net::STARTUP_ERROR_TEXT) + "\n");
        return fail();
    }
    const net::SocketHandle s = net::CreateTcpSocket();
    if (s == net::INVALID_SOCKET_HANDLE) {
        return fail();
    }
    {
        std::lock_guard<std::mutex> guard(socketLock);
        if (stop.load()) {
            net::CloseSocket(s);
            return false;
        }
        socket = s;
    }
    if (!net::SetNonBlocking(s, true)) {
        return fail();
    }
    const auto port16 = static_cast<std::uint16_t>(static_cast<std::uint32_t>(port) & PORT_MASK);
    switch (net::StartConnect(s, address, port16)) {
    case net::ConnectStart::Connected:
        break;
    case net::ConnectStart::InProgress:
        if (!net::SetNonBlocking(s, false) || !net::WaitConnected(s, net::CONNECT_WAIT, stop)) {
            return fail();
        }
        break;
    case net::ConnectStart::Failed:
        return fail();
    }
    if (!net::SetNonBlocking(s, false)) {
        return fail();
    }
    std::lock_guard<std::mutex> guard(socketLock);
    if (stop.load()) {
        // The destructor may have shut down the socket before it was connected; either way no
        // step is to start on it.
        connected.store(false);
        net::CloseSocket(socket);
        socket = net::INVALID_SOCKET_HANDLE;
        return false;
    }
    connected.store(true);
    return true;
}

bool CIOBoardTCP::Connect() {
    return Connect(m_socket, m_strAddress, m_nPort, m_bConnected, m_bStop, m_sendLock);
}

void CIOBoardTCP::CloseConnection() {
    std::lock_guard<std::mutex> guard(m_sendLock);
    m_bConnected.store(false);
    net::CloseSocket(m_socket);
    m_socket = net::INVALID_SOCKET_HANDLE;
}

long CIOBoardTCP::SendFrame(const std::uint8_t* frame, std::size_t size, RequestMark* mark,
                            bool step) {
    if (!m_bConnected.load()) {
        return -1;
    }
    std::lock_guard<std::mutex> guard(m_sendLock);
    if (!m_bConnected.load() || m_socket == net::INVALID_SOCKET_HANDLE) {
        return -1;
    }
    if (mark != nullptr) {
        *mark = RequestMark{m_nConnection.load(), m_nStepsSent};
    }
    const long sent = net::SendBytes(m_socket, frame, size, &m_bStop);
    if (sent >= 0 && static_cast<std::size_t>(sent) != size) {
        net::ShutdownSocket(m_socket);
    } else if (step && sent >= 0) {
        ++m_nStepsSent;
    }
    return sent;
}

long CIOBoardTCP::SendRequest(std::uint32_t type, RequestMark* mark, bool step) {
    std::uint8_t header[FRAME_HEADER_SIZE];
    EncodeFrameHeader(header, type, 0);
    return SendFrame(header, sizeof header, mark, step);
}

void CIOBoardTCP::StartConnection() {
    {
        // No service sends meanwhile: the link is not connected.
        std::lock_guard<std::mutex> guard(m_sendLock);
        m_nConnection.fetch_add(1);
        m_nStepsSent = 0;
    }
    m_nStepAnswers = 0;
    std::lock_guard<std::mutex> guard(m_replyLock);
    m_lateConfig.clear();
    m_lateIdentify.clear();
    m_nAnswersRead = 0;
}

bool CIOBoardTCP::AnswersALateRequest(LateRequests& late) {
    if (late.empty()) {
        return false;
    }
    late.pop_front();
    return true;
}

bool CIOBoardTCP::SendOutputs() {
    std::uint8_t frame[FRAME_HEADER_SIZE + OUTPUT_BLOCK_SIZE];
    static_assert(OUTPUT_BLOCK_SIZE == DIGITAL_OUTPUTS + 2 * PWM_OUTPUTS + 2 * RECORD_HEADER_SIZE);
    EncodeFrameHeader(frame, MSG_SET_OUTPUTS, static_cast<std::uint32_t>(OUTPUT_BLOCK_SIZE));
    std::uint8_t* const block = frame + FRAME_HEADER_SIZE;
    const std::uint32_t replaced = EncodeOutputs(block, true);
    if (SendFrame(frame, sizeof frame, nullptr, true) != static_cast<long>(sizeof frame)) {
        // The board never saw these single blinks: they go out with the next frame instead.
        RestoreOneShot(block, replaced);
        m_bConnected.store(false);
        return false;
    }
    std::copy_n(block, OUTPUT_BLOCK_SIZE, m_stepBlock.begin());
    m_nStepOneShot = replaced;
    return true;
}

bool CIOBoardTCP::Exchange() {
    if (!m_bConnected.load()) {
        StartConnection();
        return Connect();
    }
    bool sent = false;
    m_nStepOneShot = 0;
    if (m_bFirstRead || m_bMonitorOnly) {
        sent =
            SendRequest(MSG_STATUS_REQUEST, nullptr, true) == static_cast<long>(FRAME_HEADER_SIZE);
    } else {
        sent = SendOutputs();
    }
    if (!sent) {
        CloseConnection();
        return false;
    }
    // One frame answers each step request, normally a status. A reply to a request service
    // comes on top of them: read alone in place of the step's own answer, it would leave every
    // later status a step late for the rest of the connection. So the step reads on while an
    // answer to a step request is still owed (the board answers in order: it comes after the
    // reply), then while bytes already wait (a status behind another is the newer one).
    bool mayBeGone = false;
    for (std::size_t frames = 1;; ++frames) {
        switch (ReceiveFrame(mayBeGone)) {
        case FrameOutcome::Handled:
            break;
        case FrameOutcome::Closed:
            // A board that closed before it answered may have closed before the frame came.
            RestoreUnansweredOneShot();
            // Nothing more can come on this connection, and a board that ended only its side
            // and goes on reading would never make a later send fail: the next step dials.
            CloseConnection();
            return true;
        case FrameOutcome::Ended:
            // Whatever was owed was lost on the way: no later step waits for it.
            m_nStepAnswers = m_nStepsSent;
            return true;
        case FrameOutcome::NoReply:
            // The frame may still sit in the local send buffer of a half-open connection.
        case FrameOutcome::Failed:
            RestoreUnansweredOneShot();
            CloseConnection();
            return false;
        }
        if (frames == STEP_FRAMES_MAX) {
            return true;
        }
        if (m_nStepAnswers >= m_nStepsSent && !net::ReadableNow(m_socket)) {
            return true;
        }
    }
}

CIOBoardTCP::FrameOutcome CIOBoardTCP::ReceiveFrame(bool& mayBeGone) {
    const bool answering = mayBeGone;
    const FrameRules rules{answering ? net::FRAME_BOUND : STEP_REPLY_BOUND, ACTED_ON};
    std::uint8_t raw[FRAME_HEADER_SIZE];
    net::Deadline frameEnd{};
    switch (ReceiveFrameHeader(m_socket, raw, rules, frameEnd, &mayBeGone)) {
    case FrameHeaderResult::Header:
        break;
    case FrameHeaderResult::Closed:
        // A close between frames: the step ends the connection.
        return FrameOutcome::Closed;
    case FrameHeaderResult::Quiet:
        return FrameOutcome::Ended;
    case FrameHeaderResult::NoReply:
        // The board is answering: what it owes was lost among the skipped bytes, or came as
        // the reply it sent.
        return answering ? FrameOutcome::Ended : FrameOutcome::NoReply;
    case FrameHeaderResult::Failed:
        return FrameOutcome::Failed;
    }
    const FrameHeader header = DecodeFrameHeader(raw);
    if (header.type != MSG_GET_CONFIG && header.type != MSG_IDENTIFY) {
        // An answer to a step request, whatever it holds.
        CountStepAnswer();
    } else {
        // A reply comes on top of the step's answer, unless the board answered the step with
        // it (a board that sends one unasked): what follows it is waited for only as a frame.
        mayBeGone = true;
    }
    if (header.size == 0) {
        return FrameOutcome::Handled; // consumed as its header, whatever its type
    }
    // Cleared for every frame, so that a short payload reads as zeros beyond its end.
    Payload payload{};
    // Above FRAME_SIZE_LIMIT the stream is taken as broken: no board sends such a frame.
    if (!ReceiveFramePayload(m_socket, header.size, payload.data(), payload.size(), frameEnd)) {
        return FrameOutcome::Failed;
    }
    const std::size_t kept = std::min<std::size_t>(header.size, payload.size());
    HandleFrame(header.type, payload, kept);
    return FrameOutcome::Handled;
}

void CIOBoardTCP::RestoreUnansweredOneShot() {
    // The board answers in order: the step's own answer is the last one owed.
    if (m_nStepAnswers < m_nStepsSent) {
        RestoreOneShot(m_stepBlock.data(), m_nStepOneShot);
    }
}

void CIOBoardTCP::CountStepAnswer() {
    // A board that sent more than it was asked for owes nothing ahead.
    m_nStepAnswers = std::min(m_nStepAnswers + 1, m_nStepsSent);
    std::lock_guard<std::mutex> guard(m_replyLock);
    m_nAnswersRead = std::min(m_nAnswersRead + 1, m_nStepsSent);
    for (LateRequests* late : {&m_lateConfig, &m_lateIdentify}) {
        while (!late->empty() && late->front() < m_nAnswersRead) {
            late->pop_front();
        }
    }
}

void CIOBoardTCP::HandleFrame(std::uint32_t type, const Payload& payload, std::size_t length) {
    switch (type) {
    case MSG_STATUS: {
        DecodeStatus(payload.data(), length, payload.size());
        m_bUpdated.store(true);
        break;
    }
    case MSG_GET_CONFIG: {
        static_assert(BOARD_CONFIG_SIZE <= PAYLOAD_MAX);
        std::lock_guard<std::mutex> guard(m_replyLock);
        // Whatever it holds, it answers the oldest request still owed one.
        const bool late = AnswersALateRequest(m_lateConfig);
        if (length < m_nConfigLength) {
            // A record cut short is no record: its missing fields would show as zeros, and a
            // following "Set" would write them into the board. A longer one gives its first
            // bytes.
            break;
        }
        std::copy_n(payload.begin(), m_nConfigLength, m_pConfig.get());
        m_bReplyReady = true;
        // Stored, but the answer to a request that timed out answers no later call.
        m_bConfigReady = !late;
        m_replyCond.notify_all();
        break;
    }
    case MSG_IDENTIFY: {
        static_assert(FIRMWARE_TEXT_LENGTH + HARDWARE_TEXT_LENGTH <= PAYLOAD_MAX);
        const auto* text = reinterpret_cast<const char*>(payload.data());
        std::lock_guard<std::mutex> guard(m_replyLock);
        m_strFirmware.assign(text, FIRMWARE_TEXT_LENGTH);
        m_strHardware.assign(text + FIRMWARE_TEXT_LENGTH, HARDWARE_TEXT_LENGTH);
        m_bReplyReady = true;
        m_bIdentifyReady = !AnswersALateRequest(m_lateIdentify);
        m_replyCond.notify_all();
        break;
    }
    default:
        break; // read whole and dropped
    }
}
