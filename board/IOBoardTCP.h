#pragma once
// The board link over TCP, with the request services only this link offers.

#include "board/BoardConfig.h"
#include "board/Frame.h"
#include "board/IOBoard.h"
#include "platform/net/Socket.h"

#include <array>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <optional>
#include <string>
#include <thread>

// Calibration command bytes.
inline constexpr std::uint8_t CAL_RESET = 0xFA;
inline constexpr std::uint8_t CAL_MIN = 0xFB;
inline constexpr std::uint8_t CAL_CEN = 0xFC;
inline constexpr std::uint8_t CAL_CEN_A = 0xFD;
inline constexpr std::uint8_t CAL_MAX = 0xFE;
inline constexpr std::uint8_t CAL_SAVE = 0xFF;

// The identification reply: firmware text, then hardware text, each of fixed length.
inline constexpr std::size_t FIRMWARE_TEXT_LENGTH = 12;
inline constexpr std::size_t HARDWARE_TEXT_LENGTH = 40;
// How long a request service waits for its reply.
inline constexpr std::chrono::milliseconds REPLY_WAIT{100};
// How often a service's wait looks at what can end it early: only a reply wakes it.
inline constexpr std::chrono::milliseconds REPLY_WAIT_SLICE{10};

// A request service's wait for its reply: the window's REPLY_WAIT by default. A caller that may
// wait longer (a script's own time limit: a board can answer later than the window waits, and
// a second request would only make the first reply late) passes its own wait, and a flag that
// ends the wait once set (null: none). Any wait ends once the connection its request went out
// on is gone, as no reply can come on another.
struct ReplyWait {
    std::chrono::milliseconds wait = REPLY_WAIT;
    const std::atomic<bool>* abandon = nullptr;
};
// Longest wait for the first byte of the board's reply to a step: far above any board's
// answer time, with room for a board that writes its flash after "Set" or "SAVE". A step
// without a reply by then fails and the worker reconnects, so a half-open connection (a
// pulled cable) is noticed.
inline constexpr std::chrono::milliseconds STEP_REPLY_BOUND{3000};
// The most frames one step reads: the answers still owed to step requests, the replies in
// front of them and the frames that were already waiting behind them.
inline constexpr std::size_t STEP_FRAMES_MAX = 8;
// Payload of a MSG_CALIBRATE frame: channel byte, command byte.
inline constexpr std::size_t CALIBRATE_PAYLOAD_SIZE = 2;

class CIOBoardTCP : public CIOBoard {
public:
    // The window passes its connection port and dotted address, startThread true and the state
    // of "Only monitoring". Does not connect: the worker's first step does.
    CIOBoardTCP(std::int32_t port, bool startThread, bool monitorOnly, std::string address);
    // Returns at once whatever the board does: the stop flag, then the socket is shut down so
    // that a blocked receive ends, then the worker is joined.
    ~CIOBoardTCP() override;

    std::int32_t GetLinkType() const override { return 1; }
    bool Exchange() override;

    // One connection attempt on any socket: the loader connects with it too. A socket left
    // from an earlier connection is closed first. `socket` and `connected` are written under
    // `socketLock`, which is never held across the wait; the wait ends early once `stop` is set.
    static bool Connect(net::SocketHandle& socket, const std::string& address, std::int32_t port,
                        std::atomic<bool>& connected, const std::atomic<bool>& stop,
                        std::mutex& socketLock);
    bool Connect();
    // The end of a worker that may be blocked on `socket`, never waiting on the board: sets
    // `stop`; under `socketLock` switches the socket to non-blocking and shuts it down, so a
    // blocked receive returns and Connect stores no new socket; joins; closes. The loader ends
    // its worker with it too.
    static void StopWorker(std::atomic<bool>& stop, std::thread& worker, net::SocketHandle& socket,
                           std::mutex& socketLock);
    bool SendOutputs();

    // Request services, run on the window's thread, one at a time.
    // True when a configuration reply arrived within the wait; then m_nConfigLength bytes
    // were copied into destination.
    bool ReadConfig(std::uint8_t* destination, const ReplyWait& wait = {});
    void WriteConfig(const BoardConfig& record);
    // True when an identification reply arrived within the wait; then firmware and hardware
    // hold its two texts (12 and 40 characters, zero characters included).
    bool Identify(std::string& firmware, std::string& hardware, const ReplyWait& wait = {});
    // Each is true when its frame went out whole on the connection (nothing more is known).
    bool SendCalibration(std::uint32_t channel, std::uint8_t command);
    bool SendReset();
    // Changes with every connection attempt: a caller that sees the same number before a frame
    // and after a reply knows both went over one connection.
    std::uint64_t ConnectionNumber() const { return m_nConnection.load(); }

    const std::int32_t m_nPort;
    net::SocketHandle m_socket = net::INVALID_SOCKET_HANDLE; // written by the worker only
    const std::string m_strAddress;
    const bool m_bStartThread;
    std::thread m_thread;
    std::atomic<bool> m_bStop{false};
    std::mutex m_replyLock;
    std::condition_variable m_replyCond;
    bool m_bReplyReady = false; // set by a reply of either kind
    std::unique_ptr<std::uint8_t[]> m_pConfig;
    const std::uint32_t m_nConfigLength = BOARD_CONFIG_SIZE;
    std::string m_strFirmware;
    std::string m_strHardware;
    // Set by a reply of one kind only, so that a reply never answers a request of the other
    // kind. Under m_replyLock, like m_bReplyReady.
    bool m_bConfigReady = false;
    bool m_bIdentifyReady = false;

private:
    using Payload = std::array<std::uint8_t, PAYLOAD_MAX>;
    // Where a request went out: the connection, and how many step requests went before it.
    struct RequestMark {
        std::uint64_t connection = 0;
        std::uint64_t stepsBefore = 0;
    };
    // The requests of one kind whose wait timed out on this connection, each by the step
    // requests sent before it: its reply may still come, before the status that answers a
    // later step request (the board answers in order), and must never answer a later call.
    // Under m_replyLock.
    using LateRequests = std::deque<std::uint64_t>;

    void ThreadProc();
    // Sends one whole frame if the link is connected, checking the connection again under
    // m_sendLock. A frame that left only in part breaks the stream: the socket is shut down so
    // that the worker reconnects. Returns what SendBytes returned, -1 when nothing was sent.
    // `mark`, if given, is where the frame went out; `step`: the worker's step request.
    long SendFrame(const std::uint8_t* frame, std::size_t size, RequestMark* mark = nullptr,
                   bool step = false);
    // A lone header of `type`.
    long SendRequest(std::uint32_t type, RequestMark* mark = nullptr, bool step = false);
    void CloseConnection();
    // A new connection starts with nothing late and nothing counted.
    void StartConnection();
    enum class FrameOutcome {
        Handled, // a frame read whole (and acted on, if it is of a kind the link acts on)
        Ended,   // no frame: it was lost among stray bytes
        Closed,  // no frame: the peer closed where one would begin
        NoReply, // the board stopped answering
        Failed   // the connection is broken
    };
    // Reads one frame from the board and acts on it. `mayBeGone` is set once bytes in front of
    // a frame were skipped in this step, or a reply to a request service was read: the frame
    // awaited may have been among the skipped bytes, or have come as that reply, so from then
    // on a stream quiet for a frame's bound ends the wait (Ended) instead of the reply bound.
    FrameOutcome ReceiveFrame(bool& mayBeGone);
    // Counts a frame that answers a step request; a request whose reply has not come before
    // it has had its reply lost.
    void CountStepAnswer();
    void HandleFrame(std::uint32_t type, const Payload& payload, std::size_t length);
    // The step's frame got no answer, so it may never have reached the board: its single
    // blinks are put back to go out again.
    void RestoreUnansweredOneShot();
    // With m_replyLock held: true when a reply of a kind whose requests are `late` answers a
    // timed-out request (it is then taken off the list) and must not be handed over.
    static bool AnswersALateRequest(LateRequests& late);
    // Clears m_bReplyReady and `ready` under m_replyLock, before a request goes out.
    void ClearReply(bool& ready);
    // Waits as `wait` says for `ready`; runs `take` under m_replyLock when it is set. A wait
    // that times out on the connection the request went out on (`mark`, when the request went
    // out whole) enters the request in `late`.
    template <class Take>
    bool WaitForReply(const bool& ready, Take&& take, const std::optional<RequestMark>& mark,
                      LateRequests& late, const ReplyWait& wait);

    LateRequests m_lateConfig;
    LateRequests m_lateIdentify;
    // Frames read on this connection that answer a step request, counted as m_nStepAnswers is
    // but never taken as come when they were lost: the n-th was read after the n-th step
    // request went out, so a reply to a request sent before that can no longer come (the board
    // answers in order). A frame more than the board was asked for does not count, so it never
    // ends that wait early. Under m_replyLock.
    std::uint64_t m_nAnswersRead = 0;
    // Step requests sent whole on this connection. Under m_sendLock; only the worker writes it,
    // so it reads it without the lock.
    std::uint64_t m_nStepsSent = 0;
    // Frames read on this connection that answer a step request (every frame but a
    // configuration or identification reply), never more than m_nStepsSent. Worker only.
    std::uint64_t m_nStepAnswers = 0;
    // The output block of the step's frame and the outputs whose single blinks it carried: a
    // step that gets no answer puts them back, as the frame may never have reached the board.
    // Worker only.
    std::array<std::uint8_t, OUTPUT_BLOCK_SIZE> m_stepBlock{};
    std::uint32_t m_nStepOneShot = 0;
    // Counts the connections: a request's wait that times out on an older one leaves no trace.
    std::atomic<std::uint64_t> m_nConnection{0};

    // Every frame goes out whole under it; the worker holds it to close or replace m_socket.
    std::mutex m_sendLock;
};
