// The hidapi functions the USB link calls, over an installed sim::SimHid.

#include "tests/support/FakeHidapi.h"

#include <string_view>

#include <hidapi/hidapi.h>

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

// hidapi's opaque handle: the device it was opened on and the plug session of that open.
struct hid_device_ {
    // Fixed when the handle is opened: a later Install changes what new opens reach, not this
    // handle, so the device has to outlive it.
    sim::SimHid* hid = nullptr;
    sim::SimHid::Session session = 0;
    // Read and written under g_mutex. It changes only what hid_read counts, not how the read is
    // done.
    bool nonBlocking = false;
};

namespace fakehid {
namespace {

std::mutex g_mutex; // guards everything below; never held while the SimHid works
sim::SimHid* g_hid = nullptr;
Counters g_counters;
// Kept apart from Counters, so ResetCounters leaves it alone and handles opened before a reset
// still count as open.
std::size_t g_openHandles = 0;
bool g_initFails = false;
std::optional<std::size_t> g_reportLength;
std::optional<std::vector<std::uint8_t>> g_replyReport;

constexpr int HID_FAILURE = -1;

} // namespace

void Install(sim::SimHid* hid) {
    std::lock_guard lock(g_mutex);
    g_hid = hid;
}

Counters GetCounters() {
    std::lock_guard lock(g_mutex);
    return g_counters;
}

void ResetCounters() {
    std::lock_guard lock(g_mutex);
    g_counters = Counters{};
}

std::size_t OpenHandles() {
    std::lock_guard lock(g_mutex);
    return g_openHandles;
}

void SetReportLength(std::optional<std::size_t> bytes) {
    std::lock_guard lock(g_mutex);
    g_reportLength = bytes;
}

void SetReplyReport(std::optional<std::vector<std::uint8_t>> bytes) {
    std::lock_guard lock(g_mutex);
    g_replyReport = std::move(bytes);
}

void SetInitFails(bool fails) {
    std::lock_guard lock(g_mutex);
    g_initFails = fails;
}

} // namespace fakehid

using fakehid::g_counters;
using fakehid::g_mutex;

extern "C" {

// The call is counted even when it is set to fail, and no other function here depends on its
// result.
int HID_API_EXPORT HID_API_CALL hid_init(void) {
    std::lock_guard lock(g_mutex);
    ++g_counters.init;
    return fakehid::g_initFails ? fakehid::HID_FAILURE : 0;
}

int HID_API_EXPORT HID_API_CALL hid_exit(void) {
    std::lock_guard lock(g_mutex);
    ++g_counters.exit;
    return 0;
}

HID_API_EXPORT hid_device* HID_API_CALL hid_open(unsigned short vendor_id,
                                                 unsigned short product_id,
                                                 const wchar_t* serial_number) {
    // The installed pointer is copied under the lock, and the device is then called without it.
    // The lock is taken again below to record the outcome.
    sim::SimHid* hid = nullptr;
    {
        std::lock_guard lock(g_mutex);
        ++g_counters.open;
        // A serial number is only counted; it plays no part in whether the open succeeds.
        if (serial_number != nullptr) {
            ++g_counters.openWithSerial;
        }
        hid = fakehid::g_hid;
    }
    std::optional<sim::SimHid::Session> session;
    // No device, other ids and a refused Open all leave the session empty and end in the same
    // failure below.
    if (hid != nullptr && vendor_id == sim::SIM_HID_VENDOR_ID &&
        product_id == sim::SIM_HID_PRODUCT_ID) {
        session = hid->Open();
    }
    std::lock_guard lock(g_mutex);
    if (!session) {
        ++g_counters.openFailed;
        return nullptr;
    }
    ++fakehid::g_openHandles;
    // A new handle starts in blocking mode, so its reads add to blockingReads until
    // hid_set_nonblocking is called with a nonzero value.
    return new hid_device{hid, *session, false};
}

// The one simulated device answers at FAKE_HID_PATH only.
HID_API_EXPORT hid_device* HID_API_CALL hid_open_path(const char* path) {
    // Null is tested first because a string_view must not be built from a null pointer. This
    // branch counts the failed open itself; the matching path leaves that to hid_open, so each
    // call is counted once.
    if (path == nullptr || std::string_view(path) != fakehid::FAKE_HID_PATH) {
        std::lock_guard lock(g_mutex);
        ++g_counters.open;
        ++g_counters.openFailed;
        return nullptr;
    }
    return hid_open(sim::SIM_HID_VENDOR_ID, sim::SIM_HID_PRODUCT_ID, nullptr);
}

int HID_API_EXPORT HID_API_CALL hid_set_nonblocking(hid_device* dev, int nonblock) {
    std::lock_guard lock(g_mutex);
    ++g_counters.setNonblocking;
    if (dev == nullptr) {
        return fakehid::HID_FAILURE;
    }
    dev->nonBlocking = nonblock != 0;
    return 0;
}

int HID_API_EXPORT HID_API_CALL hid_write(hid_device* dev, const unsigned char* data,
                                          size_t length) {
    // A null handle or buffer fails without reaching the device, yet still counts as a write and
    // as a failed one.
    const int result = dev == nullptr || data == nullptr
                           ? fakehid::HID_FAILURE
                           : dev->hid->Write(dev->session, data, length);
    std::lock_guard lock(g_mutex);
    ++g_counters.write;
    if (result < 0) {
        ++g_counters.writeFailed;
    }
    return result;
}

int HID_API_EXPORT HID_API_CALL hid_read(hid_device* dev, unsigned char* data, size_t length) {
    std::optional<std::size_t> cut;
    std::optional<std::vector<std::uint8_t>> replacement;
    {
        // Both settings are copied before the device is called, so a test that changes them during
        // the read affects the next read, not this one.
        std::lock_guard lock(g_mutex);
        cut = fakehid::g_reportLength;
        replacement = fakehid::g_replyReport;
    }
    int result = fakehid::HID_FAILURE;
    bool shortened = false;
    if (dev != nullptr && data != nullptr) {
        // The whole report is taken off the device; only what the caller is meant to get reaches
        // it, and the rest of the caller's buffer is left as it was.
        std::vector<std::uint8_t> report(length);
        result = dev->hid->Read(dev->session, report.data(), length);
        // Replaces only a report that was really taken: an empty or failed read keeps its result.
        // The replacement comes before the cut, so both can apply: with a 64-byte buffer, a
        // 10-byte replacement and a cut of 4, the result goes from 10 to 4 and the read counts as
        // short.
        if (result > 0 && replacement) {
            report = *replacement;
            result = static_cast<int>(std::min(length, report.size()));
        }
        // A report no longer than the cut passes whole and is not counted as short. A cut of 0
        // gives a result of 0, counted both as short and as empty.
        if (result > 0 && cut && static_cast<std::size_t>(result) > *cut) {
            result = static_cast<int>(*cut);
            shortened = true;
        }
        // A failed read has a negative result, which max turns into a copy of nothing. The result
        // never exceeds the size of report here, even after a shorter replacement.
        std::copy_n(report.begin(), std::max(result, 0), data);
    }
    std::lock_guard lock(g_mutex);
    ++g_counters.read;
    if (shortened) {
        ++g_counters.readShort;
    }
    if (result < 0) {
        ++g_counters.readFailed;
    } else if (result == 0) {
        ++g_counters.readEmpty;
    }
    // Counted whatever the read returned, failures included; a null handle has no mode and is left
    // out.
    if (dev != nullptr && !dev->nonBlocking) {
        ++g_counters.blockingReads;
    }
    return result;
}

// Closing null does nothing and is not counted, which keeps the number of open handles in step
// with the opens that succeeded. The device is not told of the close.
void HID_API_EXPORT HID_API_CALL hid_close(hid_device* dev) {
    if (dev == nullptr) {
        return;
    }
    {
        std::lock_guard lock(g_mutex);
        ++g_counters.close;
        --fakehid::g_openHandles;
    }
    delete dev;
}

} // extern "C"
