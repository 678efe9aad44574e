// hidapi over a queue of fuzz reports; see HidapiStandIn.h.

#include "HidapiStandIn.h"

#include "hidapi.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <deque>
#include <thread>

// Implements the hidapi calls in memory: hid_read hands out what QueueReport stored, oldest first,
// and hid_write collects copies that TakeWrites empties out. The one static device is the sole
// valid handle; reads, writes and the nonblocking call answer -1 for another pointer. The queue,
// the writes and the open count have no lock, so they rely on hid_open holding other threads back.
struct hid_device_ {
    int unused = 0;
};

namespace {

// Touched by the driving thread only, once the workers are parked.
hid_device_ g_device;
std::deque<std::array<std::uint8_t, hidstandin::REPORT_BYTES>> g_replies;
std::vector<std::vector<std::uint8_t>> g_writes;
int g_opens = 0;

// A default id matches no running thread, so until DriveFromThisThread has run, every caller of
// hid_open parks.
std::atomic<std::thread::id> g_driver{};
std::atomic<int> g_parked{0};
constexpr auto PARKED_NAP = std::chrono::hours(1);

[[noreturn]] void Park() {
    // Counted before the first sleep, so ParkedWorkers sees the thread at once. The loop never
    // ends: joining a parked thread would hang.
    g_parked.fetch_add(1);
    for (;;) {
        std::this_thread::sleep_for(PARKED_NAP);
    }
}

} // namespace

namespace hidstandin {

void DriveFromThisThread() {
    g_driver = std::this_thread::get_id();
}
int ParkedWorkers() {
    return g_parked.load();
}

void QueueReport(const std::uint8_t* report) {
    std::array<std::uint8_t, REPORT_BYTES> r{};
    std::copy(report, report + REPORT_BYTES, r.begin());
    g_replies.push_back(r);
}
std::size_t QueuedReports() {
    return g_replies.size();
}

std::vector<std::vector<std::uint8_t>> TakeWrites() {
    std::vector<std::vector<std::uint8_t>> writes;
    writes.swap(g_writes);
    return writes;
}
int Opens() {
    return g_opens;
}

} // namespace hidstandin

extern "C" {

int hid_init(void) {
    return 0;
}
int hid_exit(void) {
    return 0;
}

hid_device* hid_open(unsigned short vendor_id, unsigned short product_id,
                     const wchar_t* serial_number) {
    if (std::this_thread::get_id() != g_driver.load()) {
        Park();
    }
    // Counts attempts, so an open refused below for its ids or serial number adds one too.
    ++g_opens;
    if (vendor_id != USB_VENDOR_ID || product_id != USB_PRODUCT_ID || serial_number != nullptr) {
        return nullptr;
    }
    return &g_device;
}

// The links under fuzzing open by ids only; a path never names the stand-in.
hid_device* hid_open_path(const char*) {
    return nullptr;
}

int hid_set_nonblocking(hid_device* device, int) {
    return device == &g_device ? 0 : -1;
}

int hid_write(hid_device* device, const unsigned char* data, size_t length) {
    if (device != &g_device) {
        return -1;
    }
    g_writes.emplace_back(data, data + length);
    return static_cast<int>(length);
}

int hid_read(hid_device* device, unsigned char* data, size_t length) {
    if (device != &g_device) {
        return -1;
    }
    // An empty queue reads as 0 bytes, not as an error, and never blocks.
    if (g_replies.empty()) {
        return 0;
    }
    // A length below REPORT_BYTES cuts the report short; its rest is lost with the pop.
    const std::size_t n = std::min(length, hidstandin::REPORT_BYTES);
    std::copy(g_replies.front().begin(), g_replies.front().begin() + n, data);
    g_replies.pop_front();
    return static_cast<int>(n);
}

// Queue, writes and open count survive a close and carry over to the next open.
void hid_close(hid_device*) {}

} // extern "C"
