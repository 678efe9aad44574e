// The USB link's reply handling: CIOBoardUSB::Exchange over a stand-in hidapi whose device
// answers each step's read with 64 fuzz bytes. The link's own worker is parked in hid_open (see
// HidapiStandIn.h), so this thread runs the steps. A reference image (ReferenceImage.h: the
// record rules written out, not the product's codec) decoding the same reports the way the link
// must (only 0x81 reports, a run of at most the 62 bytes after the length byte) is the
// reference: after every step both images agree field by field, and every request is the one
// the reference image asks for, byte by byte (00 81 and zeros, or 00 82 18 and the block).
//
// Input: byte 0 the flags below, then one report of 64 bytes per step (a short last one is
// padded with zeros). A step may find no reply waiting, and then decodes nothing.

#include "FuzzSupport.h"
#include "HidapiStandIn.h"
#include "ReferenceImage.h"

#include "board/IOBoardUSB.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <memory>
#include <thread>

using fuzzsupport::DetachedImage;
using fuzzsupport::ImageSnapshot;
using fuzzsupport::Require;
using hidstandin::REPORT_BYTES;

namespace {

constexpr std::uint8_t FLAG_MONITOR_ONLY = 0x01;
// Bit i + 1 set: no reply waits at step i (of the first seven); its report is not served.
constexpr unsigned FLAG_WITHHELD_SHIFT = 1;
constexpr std::size_t WITHHELD_STEPS = 7;
constexpr std::size_t REPORTS_START = 1;
constexpr std::size_t REPORTS_MAX = 8;
// Reply: command byte, length byte, then the run.
constexpr std::size_t REPLY_LENGTH_BYTE = 1;
constexpr std::size_t REPLY_RUN_START = 2;
constexpr std::size_t REPLY_RUN_MAX = REPORT_BYTES - REPLY_RUN_START;
// Request: report id, command, length, then the records.
constexpr std::size_t REQUEST_COMMAND_BYTE = 1;
constexpr std::size_t REQUEST_LENGTH_BYTE = 2;
constexpr std::size_t REQUEST_RECORDS_START = 3;
constexpr auto WORKER_PARK_DEADLINE = std::chrono::seconds(5);

// One link of each mode for the whole run, their workers parked; each input starts them from
// the state of a new link.
std::array<CIOBoardUSB*, 2> g_links{};

void ResetToNew(CIOBoardUSB& link) {
    link.m_bConnected = false;
    link.m_bUpdated = false;
    link.m_hDevice = nullptr;
    link.m_report.fill(0);
    DetachedImage fresh(link.m_bMonitorOnly);
    ImageSnapshot::Of(fresh).ApplyTo(link);
}

std::vector<std::uint8_t> ExpectedRequest(fuzzreference::Image& reference, bool monitorOnly) {
    std::vector<std::uint8_t> request(65, 0);
    if (reference.firstRead || monitorOnly) {
        request[REQUEST_COMMAND_BYTE] = 0x81;
        return request;
    }
    request[REQUEST_COMMAND_BYTE] = 0x82;
    request[REQUEST_LENGTH_BYTE] = fuzzreference::BLOCK_SIZE;
    const auto block = reference.Block(false);
    std::copy(block.begin(), block.end(), request.begin() + REQUEST_RECORDS_START);
    return request;
}

// What the link must make of a status report: the run after the length byte, never longer
// than the report holds, in a buffer of exactly that size.
void DecodeLikeTheLink(fuzzreference::Image& reference, const std::uint8_t* report) {
    std::unique_ptr<std::uint8_t[]> run(new std::uint8_t[REPLY_RUN_MAX]);
    std::copy(report + REPLY_RUN_START, report + REPORT_BYTES, run.get());
    const std::size_t length = std::min<std::size_t>(report[REPLY_LENGTH_BYTE], REPLY_RUN_MAX);
    reference.Decode(run.get(), length, REPLY_RUN_MAX);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    hidstandin::DriveFromThisThread();
    g_links = {new CIOBoardUSB(false), new CIOBoardUSB(true)};
    const auto deadline = std::chrono::steady_clock::now() + WORKER_PARK_DEADLINE;
    while (hidstandin::ParkedWorkers() < static_cast<int>(g_links.size())) {
        Require(std::chrono::steady_clock::now() < deadline, "the links' workers try to open");
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size <= REPORTS_START) {
        return 0;
    }
    CIOBoardUSB& link = *g_links[(data[0] & FLAG_MONITOR_ONLY) ? 1 : 0];
    ResetToNew(link);
    fuzzreference::Image reference;
    bool referenceUpdated = false;
    hidstandin::TakeWrites();

    const int opensBefore = hidstandin::Opens();
    Require(link.Exchange(), "the first step opens the device");
    Require(link.m_bConnected && hidstandin::Opens() == opensBefore + 1,
            "one open, and the link is connected");
    Require(hidstandin::TakeWrites().empty(), "the opening step exchanges no report");

    const std::size_t reportBytes = size - REPORTS_START;
    const std::size_t reports =
        std::min((reportBytes + REPORT_BYTES - 1) / REPORT_BYTES, REPORTS_MAX);
    for (std::size_t i = 0; i < reports; ++i) {
        std::array<std::uint8_t, REPORT_BYTES> report{};
        const std::size_t offset = REPORTS_START + i * REPORT_BYTES;
        std::copy(data + offset, data + std::min(size, offset + REPORT_BYTES), report.begin());
        const bool withheld =
            i < WITHHELD_STEPS && ((data[0] >> (FLAG_WITHHELD_SHIFT + i)) & 1U) != 0;
        if (!withheld) {
            hidstandin::QueueReport(report.data());
        }
        const std::vector<std::uint8_t> expected = ExpectedRequest(reference, link.m_bMonitorOnly);

        Require(link.Exchange(), "a step whose write and read succeed returns true");
        Require(hidstandin::QueuedReports() == 0, "every step takes the waiting report");
        const auto writes = hidstandin::TakeWrites();
        Require(writes.size() == 1, "every step writes one report");
        Require(writes.front() == expected, "the request is the one the image asks for");

        if (!withheld && report[0] == 0x81) {
            DecodeLikeTheLink(reference, report.data());
            referenceUpdated = true;
        }
        reference.RequireSameAs(ImageSnapshot::Of(link), "usb_reply");
        Require(link.m_bUpdated == referenceUpdated, "m_bUpdated follows the status reports");
        Require(link.m_bConnected, "a step without failure keeps the device open");
    }
    return 0;
}
