#pragma once
// The board link over USB HID (hidapi).

#include "board/IOBoard.h"

#include <array>
#include <string>
#include <thread>

struct hid_device_;

inline constexpr unsigned short USB_VENDOR_ID = 0x04D8;
inline constexpr unsigned short USB_PRODUCT_ID = 0x003F;
inline constexpr std::size_t HID_REPORT_SIZE = 65; // report id and the 64 report bytes
inline constexpr std::uint8_t HID_CMD_READ = 0x81;
inline constexpr std::uint8_t HID_CMD_WRITE = 0x82;

// Request: report id, command, length of the records, the records.
inline constexpr std::size_t HID_REQUEST_ID_OFFSET = 0;
inline constexpr std::size_t HID_REQUEST_CMD_OFFSET = 1;
inline constexpr std::size_t HID_REQUEST_LENGTH_OFFSET = 2;
inline constexpr std::size_t HID_REQUEST_RECORDS_OFFSET = 3;
inline constexpr std::uint8_t HID_REPORT_ID = 0;
// Reply, report id removed: command, run length L, the run.
inline constexpr std::size_t HID_REPLY_CMD_OFFSET = 0;
inline constexpr std::size_t HID_REPLY_LENGTH_OFFSET = 1;
inline constexpr std::size_t HID_REPLY_RUN_OFFSET = 2;
inline constexpr std::size_t HID_REPLY_BYTES = HID_REPORT_SIZE - 1; // 64
// The most run bytes a reply can hold; a larger length byte is taken as this.
inline constexpr std::size_t HID_RUN_MAX = HID_REPLY_BYTES - HID_REPLY_RUN_OFFSET; // 62

using HidReport = std::array<std::uint8_t, HID_REPORT_SIZE>;

class CIOBoardUSB : public CIOBoard {
public:
    // With a path, the link opens the board at that device path (one of several attached);
    // without, the first board with the board's ids, as the window does.
    explicit CIOBoardUSB(bool monitorOnly, std::string path = {});
    ~CIOBoardUSB() override;

    std::int32_t GetLinkType() const override { return 0; }
    bool Exchange() override;

    // Fills m_report as a write request carrying the wanted outputs and PWM values.
    void BuildOutputReport();
    // Decodes the reply held in m_report into the image, as far as the `received` bytes that
    // the read delivered reach.
    void ParseStatusReport(std::size_t received = HID_REPLY_BYTES);

    hid_device_* m_hDevice = nullptr;
    HidReport m_report{};
    const bool m_bStartThread = true;
    const std::string m_strPath;
    std::thread m_thread;
    std::atomic<bool> m_bStop{false};

private:
    void ThreadProc();
    void BuildReadReport();
    void CloseDevice();
};
