// The request services of the TCP link. They run on the window's thread, send their frames on
// the worker's socket (under the send lock, through SendFrame) and leave every receive to the
// worker, which stores the replies under m_replyLock.

#include "board/IOBoardTCP.h"

#include <algorithm>

void CIOBoardTCP::ClearReply(bool& ready) {
    std::lock_guard<std::mutex> guard(m_replyLock);
    m_bReplyReady = false;
    ready = false;
}

template <class Take>
bool CIOBoardTCP::WaitForReply(const bool& ready, Take&& take,
                               const std::optional<RequestMark>& mark, LateRequests& late,
                               const ReplyWait& wait) {
    std::unique_lock<std::mutex> lock(m_replyLock);
    const auto end = std::chrono::steady_clock::now() + wait.wait;
    const auto over = [&] {
        return (wait.abandon != nullptr && wait.abandon->load()) || !m_bConnected.load() ||
               (mark && mark->connection != m_nConnection.load());
    };
    bool answered = ready;
    for (auto now = std::chrono::steady_clock::now(); !answered && now < end && !over();
         now = std::chrono::steady_clock::now()) {
        answered = m_replyCond.wait_until(lock, std::min(end, now + REPLY_WAIT_SLICE),
                                          [&ready] { return ready; });
    }
    if (!answered) {
        // Its reply may still come; it is then dropped, not handed to the next call. A new
        // connection has cleared the list and will never carry that reply, and once a frame
        // answering a later step request has been read, it can no longer come (the board
        // answers in order).
        if (mark && mark->connection == m_nConnection.load() &&
            m_nAnswersRead <= mark->stepsBefore) {
            late.push_back(mark->stepsBefore);
        }
        return false;
    }
    take();
    return true;
}

bool CIOBoardTCP::ReadConfig(std::uint8_t* destination, const ReplyWait& wait) {
    if (!m_bConnected.load()) {
        return false;
    }
    // Cleared before the request goes out, so a reply stored earlier never answers it.
    ClearReply(m_bConfigReady);
    RequestMark mark;
    if (SendRequest(MSG_GET_CONFIG, &mark) != static_cast<long>(FRAME_HEADER_SIZE)) {
        return false;
    }
    return WaitForReply(
        m_bConfigReady, [&] { std::copy_n(m_pConfig.get(), m_nConfigLength, destination); }, mark,
        m_lateConfig, wait);
}

bool CIOBoardTCP::Identify(std::string& firmware, std::string& hardware, const ReplyWait& wait) {
    if (!m_bConnected.load()) {
        return false;
    }
    ClearReply(m_bIdentifyReady);
    // A request that did not go out ends in the wait's time-out, and no reply is owed to it.
    RequestMark mark;
    const bool whole = SendRequest(MSG_IDENTIFY, &mark) == static_cast<long>(FRAME_HEADER_SIZE);
    return WaitForReply(
        m_bIdentifyReady,
        [&] {
            firmware = m_strFirmware;
            hardware = m_strHardware;
        },
        whole ? std::optional<RequestMark>(mark) : std::nullopt, m_lateIdentify,
        whole ? wait : ReplyWait{REPLY_WAIT, wait.abandon});
}

void CIOBoardTCP::WriteConfig(const BoardConfig& record) {
    std::uint8_t frame[FRAME_HEADER_SIZE + BOARD_CONFIG_SIZE];
    EncodeFrameHeader(frame, MSG_SET_CONFIG, m_nConfigLength);
    const auto bytes = record.Encode();
    std::copy(bytes.begin(), bytes.end(), frame + FRAME_HEADER_SIZE);
    SendFrame(frame, sizeof frame);
}

bool CIOBoardTCP::SendCalibration(std::uint32_t channel, std::uint8_t command) {
    if (channel >= m_nAnalogInputs) {
        return false;
    }
    std::uint8_t frame[FRAME_HEADER_SIZE + CALIBRATE_PAYLOAD_SIZE];
    EncodeFrameHeader(frame, MSG_CALIBRATE, CALIBRATE_PAYLOAD_SIZE);
    frame[FRAME_HEADER_SIZE] = static_cast<std::uint8_t>(channel);
    frame[FRAME_HEADER_SIZE + 1] = command;
    return SendFrame(frame, sizeof frame) == static_cast<long>(sizeof frame);
}

bool CIOBoardTCP::SendReset() {
    return SendRequest(MSG_RESET) == static_cast<long>(FRAME_HEADER_SIZE);
}
