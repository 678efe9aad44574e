#pragma once
// The board link over USB HID (hidapi).

#include "board/IOBoard.h"

#include <array>
#include <thread>

struct hid_device_;

inline constexpr unsigned short USB_VENDOR_ID = 0x04D8;
inline constexpr unsigned short USB_PRODUCT_ID = 0x003F;
inline constexpr std::size_t HID_REPORT_SIZE = 65; // report id and the 64 report bytes
inline constexpr std::uint8_t HID_CMD_READ = 0x81;
inline constexpr std::uint8_t HID_CMD_WRITE = 0x82;

using HidReport = std::array<std::uint8_t, HID_REPORT_SIZE>;

class CIOBoardUSB : public CIOBoard {
public:
    explicit CIOBoardUSB(bool monitorOnly);
    ~CIOBoardUSB() override;

    std::int32_t GetLinkType() const override { return 0; }
    bool Exchange() override;

    void BuildOutputReport();
    void ParseStatusReport();

    hid_device_* m_hDevice = nullptr;
    HidReport m_report{};
    const bool m_bStartThread = true;
    std::thread m_thread;
    std::atomic<bool> m_bStop{false};

private:
    void ThreadProc();
    void CloseDevice();
};
