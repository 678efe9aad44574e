#pragma once
// The board link over TCP, with the request services only this link offers.

#include "board/BoardConfig.h"
#include "board/IOBoard.h"
#include "platform/net/Socket.h"

#include <condition_variable>
#include <string>
#include <thread>

class CIOBoardTCP : public CIOBoard {
public:
    CIOBoardTCP(std::int32_t port, bool startThread, bool monitorOnly, std::string address);
    ~CIOBoardTCP() override;

    std::int32_t GetLinkType() const override { return 1; }
    bool Exchange() override;

    // One connection attempt on any socket: the loader connects with it too. The socket is
    // replaced and closed under socketLock; the wait ends early once stop is set.
    static bool Connect(net::SocketHandle& socket, const std::string& address, std::int32_t port,
                        std::atomic<bool>& connected, const std::atomic<bool>& stop,
                        std::mutex& socketLock);
    bool Connect();
    bool SendOutputs();

    // Request services, run on the window's thread.
    bool ReadConfig(std::uint8_t* destination);
    void WriteConfig(const BoardConfig& record);
    bool Identify(std::string& firmware, std::string& hardware);
    void SendCalibration(std::uint32_t channel, std::uint8_t command);
    void SendReset();

    const std::int32_t m_nPort;
    net::SocketHandle m_socket = net::INVALID_SOCKET_HANDLE;
    const std::string m_strAddress;
    const bool m_bStartThread;
    std::thread m_thread;
    std::atomic<bool> m_bStop{false};
    std::mutex m_replyLock;
    std::condition_variable m_replyCond;
    bool m_bReplyReady = false;
    const std::uint32_t m_nConfigLength = BOARD_CONFIG_SIZE;
    std::unique_ptr<std::uint8_t[]> m_pConfig;
    std::string m_strFirmware;
    std::string m_strHardware;

private:
    void ThreadProc();
    // Sends one whole frame if the link is connected; checks the connection under the lock.
    long SendFrame(const std::uint8_t* frame, std::size_t size);
    void CloseConnection();
    bool WaitForReply();

    // Every frame goes out whole under it; the worker holds it to close or replace m_socket.
    std::mutex m_sendLock;
};

// Calibration command bytes.
inline constexpr std::uint8_t CAL_RESET = 0xFA;
inline constexpr std::uint8_t CAL_MIN = 0xFB;
inline constexpr std::uint8_t CAL_CEN = 0xFC;
inline constexpr std::uint8_t CAL_CEN_A = 0xFD;
inline constexpr std::uint8_t CAL_MAX = 0xFE;
inline constexpr std::uint8_t CAL_SAVE = 0xFF;
