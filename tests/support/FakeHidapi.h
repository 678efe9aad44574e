#pragma once
// hidapi for tests: FakeHidapi.cpp defines the hidapi functions the USB link calls (hid_init,
// hid_exit, hid_open, hid_open_path, hid_set_nonblocking, hid_write, hid_read, hid_close; declared
// by <hidapi/hidapi.h>) over the simulator's HID personality that a test installs. Linking
// tarvex_fake_hidapi instead of libhidapi-hidraw is the seam: the link's code is unchanged.
//
// hid_open succeeds only for vendor 0x04D8, product 0x003F, with an installed, plugged SimHid.
// hid_write / hid_read go to the SimHid with the handle's session: after an unplug they return
// -1 for good, as on a real device node. hid_set_nonblocking records the mode; hid_read never
// blocks either way (a blocking read with no report waiting returns 0 and is counted).

#include "sim/SimHid.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace fakehid {

// The device path at which hid_open_path finds the simulated device.
inline constexpr const char* FAKE_HID_PATH = "/dev/hidraw-sim";

// The device the fake hidapi talks to; nullptr: no device attached (hid_open fails). The
// caller keeps it alive while any link may call hidapi. Install(nullptr) before it goes.
void Install(sim::SimHid* hid);

struct Counters {
    std::uint64_t init = 0;           // hid_init calls
    std::uint64_t exit = 0;           // hid_exit calls
    std::uint64_t open = 0;           // hid_open calls, successful or not
    std::uint64_t openFailed = 0;     // hid_open calls that returned null
    std::uint64_t openWithSerial = 0; // hid_open calls given a non-null serial number
    std::uint64_t close = 0;          // hid_close calls with a handle
    std::uint64_t setNonblocking = 0;
    std::uint64_t write = 0;
    std::uint64_t writeFailed = 0;
    std::uint64_t read = 0;
    std::uint64_t readFailed = 0;
    std::uint64_t readEmpty = 0;     // reads that found no report waiting
    std::uint64_t readShort = 0;     // reads cut short by SetReportLength
    std::uint64_t blockingReads = 0; // reads on a handle not switched to non-blocking
};
Counters GetCounters();
void ResetCounters();
// Handles opened and not yet closed.
std::size_t OpenHandles();
// Every report a read delivers is cut to its first `bytes` bytes (a short report), as a device
// that sends fewer bytes than its report size; nothing: whole reports again.
void SetReportLength(std::optional<std::size_t> bytes);
// Every report a read takes off the device reaches the caller as `bytes` instead (cut to the
// caller's buffer), as a board whose reports the test writes out itself; nothing: the device's
// own reports again.
void SetReplyReport(std::optional<std::vector<std::uint8_t>> bytes);
// hid_init returns -1 while set (the link ignores the result; later opens still follow the
// installed device).
void SetInitFails(bool fails);

// Installs a device for the scope of a test and resets the counters; uninstalls on exit.
class ScopedInstall {
public:
    explicit ScopedInstall(sim::SimHid& hid) {
        ResetCounters();
        SetReportLength(std::nullopt);
        SetReplyReport(std::nullopt);
        Install(&hid);
    }
    ~ScopedInstall() {
        Install(nullptr);
        SetReportLength(std::nullopt);
        SetReplyReport(std::nullopt);
    }
    ScopedInstall(const ScopedInstall&) = delete;
    ScopedInstall& operator=(const ScopedInstall&) = delete;
};

} // namespace fakehid
