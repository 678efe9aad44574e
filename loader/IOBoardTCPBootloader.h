#pragma once
// Streams the record lines of an Intel HEX file to the board's boot loader.

#include "platform/net/Socket.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

inline constexpr std::int32_t BOOT_STATUS_BAD_FILE = 1;
inline constexpr std::int32_t BOOT_STATUS_WAIT_FOR_CONNECTION = 2;
inline constexpr std::int32_t BOOT_STATUS_ERASE = 4;
inline constexpr std::int32_t BOOT_STATUS_RUNNING = 5;
inline constexpr std::int32_t BOOT_STATUS_DONE = 6;

inline constexpr std::size_t HEX_LINE_MAX = 510;
inline constexpr std::size_t BOOT_TEXT_SIZE = 64;
inline constexpr std::int32_t BOOT_LINE_ERASE = -1;

class CIOBoardTCPBootloader {
public:
    CIOBoardTCPBootloader(std::int32_t port, bool startThread, std::string address,
                          std::string hexPath);
    virtual ~CIOBoardTCPBootloader();
    CIOBoardTCPBootloader(const CIOBoardTCPBootloader&) = delete;
    CIOBoardTCPBootloader& operator=(const CIOBoardTCPBootloader&) = delete;

    bool ReadHexFile(std::string path);
    bool Exchange();
    bool SendLine();
    bool Connect();

    std::vector<std::string> m_lines;
    std::atomic<std::int32_t> m_nLine{BOOT_LINE_ERASE};
    const std::int32_t m_nPort;
    net::SocketHandle m_socket = net::INVALID_SOCKET_HANDLE;
    const std::string m_strAddress;
    const bool m_bStartThread;
    std::thread m_thread;
    std::atomic<bool> m_bStop{false};
    std::atomic<bool> m_bConnected{false};
    std::atomic<std::int32_t> m_nState{BOOT_STATUS_WAIT_FOR_CONNECTION};

private:
    void ThreadProc();
    void CloseConnection();
    // Guards m_socket against the destructor's shutdown while the worker replaces it.
    std::mutex m_socketLock;
};
