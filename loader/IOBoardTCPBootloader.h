#pragma once
// Streams the record lines of an Intel HEX file to the board's boot loader over a TCP
// connection of its own.

#include "board/Frame.h"
#include "loader/HexLineReader.h"
#include "platform/net/Socket.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

inline constexpr std::int32_t BOOT_STATUS_BAD_FILE = 1;
inline constexpr std::int32_t BOOT_STATUS_WAIT_FOR_CONNECTION = 2;
inline constexpr std::int32_t BOOT_STATUS_ERASE = 4;
inline constexpr std::int32_t BOOT_STATUS_RUNNING = 5;
inline constexpr std::int32_t BOOT_STATUS_DONE = 6;

// Longest line the reader takes, the ":" counted, the line end not.
inline constexpr std::size_t HEX_LINE_MAX = 510;
// Ends a HEX file wherever it stands, as old HEX tools append one.
inline constexpr char HEX_FILE_END = '\x1A';
inline constexpr char HEX_RECORD_MARK = ':';
// The UTF-8 byte-order mark some editors write at the start of a text file; not part of the
// first line.
inline constexpr std::string_view HEX_BYTE_ORDER_MARK = "\xEF\xBB\xBF";

// Longest waits for the first byte of the board's reply: to a line, and to the erase request
// (a whole flash is erased before that answer). A request without a reply by then counts as a
// lost connection: the loader reconnects and resumes as after any drop.
inline constexpr std::chrono::milliseconds LINE_REPLY_BOUND{3000};
inline constexpr std::chrono::milliseconds ERASE_REPLY_BOUND{60000};

// The line index of the erase request, and of the board's answer "start with line 0".
inline constexpr std::int32_t BOOT_LINE_ERASE = -1;
inline constexpr std::size_t BOOT_INDEX_SIZE = 4;
inline constexpr std::size_t BOOT_TEXT_SIZE = 64;
// BootRequest: header, line index, line text.
inline constexpr std::size_t BOOT_REQUEST_PAYLOAD = BOOT_INDEX_SIZE + BOOT_TEXT_SIZE;
inline constexpr std::size_t BOOT_REQUEST_SIZE = FRAME_HEADER_SIZE + BOOT_REQUEST_PAYLOAD;
// BootReply: header, line index.
inline constexpr std::size_t BOOT_REPLY_PAYLOAD = BOOT_INDEX_SIZE;

// Writes the BOOT_REQUEST_SIZE bytes of one request; at most BOOT_TEXT_SIZE bytes of `text`
// are taken, the rest of the field is zero.
void EncodeBootRequest(std::uint8_t* out, std::int32_t index, std::string_view text);

class CIOBoardTCPBootloader {
public:
    CIOBoardTCPBootloader(std::int32_t port, bool startThread, std::string address,
                          std::string hexPath);
    // The same on a file read already, the reading its pre-flight check took: the lines sent
    // are those that were checked, whatever became of the file since.
    CIOBoardTCPBootloader(std::int32_t port, bool startThread, std::string address,
                          const HexFileRead& file);
    virtual ~CIOBoardTCPBootloader();
    CIOBoardTCPBootloader(const CIOBoardTCPBootloader&) = delete;
    CIOBoardTCPBootloader& operator=(const CIOBoardTCPBootloader&) = delete;

    // Reads the record lines into m_lines and sets m_nState. False (and BOOT_STATUS_BAD_FILE,
    // an empty list) when the file could not be opened or cannot be sent whole; the
    // constructor starts the worker only on true.
    bool ReadHexFile(std::string path);
    // The same on a reading taken already.
    bool TakeHexLines(const HexFileRead& file);
    // One step of the worker; true when the link is up after it.
    bool Exchange();
    // Sends the request for m_nLine and sets m_nState first; false when the send failed.
    bool SendLine();
    // One connection attempt with the board link's own routine.
    bool Connect();

    std::vector<std::string> m_lines;
    std::atomic<std::int32_t> m_nLine{BOOT_LINE_ERASE};
    const std::int32_t m_nPort;
    // Written by the worker only, under m_socketLock; the destructor reads it under the lock.
    net::SocketHandle m_socket = net::INVALID_SOCKET_HANDLE;
    const std::string m_strAddress;
    const bool m_bStartThread;
    std::thread m_thread;
    std::atomic<bool> m_bStop{false};
    std::atomic<bool> m_bConnected{false};
    std::atomic<std::int32_t> m_nState{BOOT_STATUS_WAIT_FOR_CONNECTION};
    // An erase request has been handed to a connection (set before the send: a send that
    // fails part-way may still have reached the board). Read after Stop, it says whether the
    // board may have been erased.
    std::atomic<bool> m_bEraseSent{false};

    // Stops the worker and waits for it, as the destructor does first; nothing is sent after
    // it. The values above stay as the worker left them.
    void Stop();

private:
    void ThreadProc();
    // Takes one reply after a request; false when the connection failed.
    bool ReceiveReply();
    // Moves m_nLine on by the board's answer r.
    void TakeReply(std::int32_t r);
    void CloseConnection();
    // Guards m_socket against the destructor's shutdown while the worker replaces it.
    std::mutex m_socketLock;
    // The last line has gone out whole at least once since the transfer (re)started from line
    // 0, on any connection: only then can the board's naming of it end the transfer. Worker
    // only.
    bool m_bLastLineSent = false;
};
