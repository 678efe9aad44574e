#include "board/IOBoardUSB.h"

#include "board/Worker.h"

#include <algorithm>
#include <hidapi/hidapi.h>
#include <utility>

namespace {

static_assert(HID_REQUEST_RECORDS_OFFSET + OUTPUT_BLOCK_SIZE <= HID_REPORT_SIZE,
              "the output block fits in a request");

constexpr int HID_NONBLOCKING = 1;

} // namespace

CIOBoardUSB::CIOBoardUSB(bool monitorOnly, std::string path)
    : CIOBoard(monitorOnly), m_strPath(std::move(path)) {
    // Not looked at: without the system's HID support every later open simply fails.
    hid_init();
    m_report.fill(0);
    if (m_bStartThread) {
        m_thread = std::thread([this] { ThreadProc(); });
    }
}

CIOBoardUSB::~CIOBoardUSB() {
    m_bStop = true;
    if (m_thread.joinable()) {
        m_thread.join();
    }
    if (m_bConnected) {
        CloseDevice();
    }
    hid_exit();
}

void CIOBoardUSB::ThreadProc() {
    RunWorker(m_bStop, [this] { return Exchange(); });
}

bool CIOBoardUSB::Exchange() {
    if (!m_bConnected) {
        m_hDevice = m_strPath.empty() ? hid_open(USB_VENDOR_ID, USB_PRODUCT_ID, nullptr)
                                      : hid_open_path(m_strPath.c_str());
        if (m_hDevice == nullptr) {
            return false;
        }
        m_bConnected = true;
        // Every later read returns at once, reply or not.
        hid_set_nonblocking(m_hDevice, HID_NONBLOCKING);
        return true;
    }

    // m_bFirstRead is written by this thread alone, so it is read here without the lock.
    if (m_bFirstRead || m_bMonitorOnly) {
        BuildReadReport();
    } else {
        BuildOutputReport();
    }
    if (hid_write(m_hDevice, m_report.data(), HID_REPORT_SIZE) < 0) {
        CloseDevice();
        return false;
    }
    // Cleared first, so that no byte of the request can pass for a byte of the reply: a report
    // shorter than the buffer leaves the rest of it zero, and nothing is read from there.
    m_report.fill(0);
    const int received = hid_read(m_hDevice, m_report.data(), HID_REPORT_SIZE);
    if (received < 0) {
        CloseDevice();
        return false;
    }
    // A report too short to hold its length byte carries no run at all. The first read takes
    // the board's state only from a whole run: a run cut short would end it with the image's
    // initial codes and PWM, which the next request would then write over the board's.
    const auto bytes = static_cast<std::size_t>(received);
    const bool reply =
        bytes > HID_REPLY_LENGTH_OFFSET && m_report[HID_REPLY_CMD_OFFSET] == HID_CMD_READ;
    if (reply &&
        (!m_bFirstRead ||
         bytes >= HID_REPLY_RUN_OFFSET +
                      std::min<std::size_t>(m_report[HID_REPLY_LENGTH_OFFSET], HID_RUN_MAX))) {
        ParseStatusReport(bytes);
        m_bUpdated = true;
    }
    return true;
}

void CIOBoardUSB::BuildReadReport() {
    m_report.fill(0);
    m_report[HID_REQUEST_ID_OFFSET] = HID_REPORT_ID;
    m_report[HID_REQUEST_CMD_OFFSET] = HID_CMD_READ;
}

void CIOBoardUSB::BuildOutputReport() {
    m_report.fill(0);
    m_report[HID_REQUEST_ID_OFFSET] = HID_REPORT_ID;
    m_report[HID_REQUEST_CMD_OFFSET] = HID_CMD_WRITE;
    std::size_t length = 0;
    if (m_nDigitalOutputs > 0) {
        length += m_nDigitalOutputs + RECORD_HEADER_SIZE;
    }
    if (m_nPwmOutputs > 0) {
        length += WORD_SIZE * m_nPwmOutputs + RECORD_HEADER_SIZE;
    }
    m_report[HID_REQUEST_LENGTH_OFFSET] = static_cast<std::uint8_t>(length);
    // Over USB a blink-once code stays wanted and goes out in every request.
    EncodeOutputs(m_report.data() + HID_REQUEST_RECORDS_OFFSET, false);
}

void CIOBoardUSB::ParseStatusReport(std::size_t received) {
    // The run cannot go past the 64 report bytes whatever its length byte says, nor past the
    // bytes the read delivered.
    const std::size_t bound =
        std::min(received, HID_REPLY_BYTES) - std::min(received, HID_REPLY_RUN_OFFSET);
    const std::size_t length = std::min<std::size_t>(m_report[HID_REPLY_LENGTH_OFFSET], bound);
    DecodeStatus(m_report.data() + HID_REPLY_RUN_OFFSET, length, bound);
}

void CIOBoardUSB::CloseDevice() {
    hid_close(m_hDevice);
    m_hDevice = nullptr;
    m_bConnected = false;
}
