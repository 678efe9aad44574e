#pragma once
// The simulated board's HID personality: the device side of 64-byte reports, over the same
// BoardModel as the TCP personality. The fake hidapi (tests/support/FakeHidapi) calls it.
//
// A request, as handed to hid_write (65 bytes): byte 0 report id, byte 1 SIM_HID_READ or
// SIM_HID_WRITE, byte 2 length of the records that follow (taken as at most SIM_HID_RUN_MAX),
// then the records. A write request's records are applied as an output block. Every read or
// write request queues one reply report of 64 bytes, as hid_read delivers it (report id
// removed): SIM_HID_READ, the run length, the status run, zeros. Requests with another command
// byte are recorded and get no reply. At most SIM_HID_QUEUE_MAX replies wait; a further one
// pushes the oldest out, as the kernel's report queue does.

#include "sim/BoardModel.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace sim {

inline constexpr std::size_t SIM_HID_REQUEST_SIZE = 65; // report id and 64 report bytes
inline constexpr std::size_t SIM_HID_REPLY_SIZE = 64;   // report id removed
inline constexpr std::uint8_t SIM_HID_READ = 0x81;
inline constexpr std::uint8_t SIM_HID_WRITE = 0x82;
inline constexpr std::size_t SIM_HID_RUN_MAX = SIM_HID_REPLY_SIZE - 2; // 62
inline constexpr std::size_t SIM_HID_QUEUE_MAX = 32;
inline constexpr std::uint16_t SIM_HID_VENDOR_ID = 0x04D8;
inline constexpr std::uint16_t SIM_HID_PRODUCT_ID = 0x003F;

using SimHidReply = std::array<std::uint8_t, SIM_HID_REPLY_SIZE>;

// A request as it arrived (all `length` bytes given to hid_write).
struct SimHidRequest {
    std::vector<std::uint8_t> bytes;
    Clock::time_point when{};
    std::uint64_t ordinal = 0; // 1 for the first request taken, 2 for the next, ...
};

class SimHid {
public:
    // Opened handles belong to a plug session; unplugging ends it, and its handles fail for good
    // even after a replug (as a real device node does).
    using Session = std::uint64_t;

    // A personality of its own model, or of a model shared with a SimServer.
    SimHid();
    explicit SimHid(BoardModel& model);
    SimHid(const SimHid&) = delete;
    SimHid& operator=(const SimHid&) = delete;

    BoardModel& Model();

    // ---- Device side (the fake hidapi) -----------------------------------------------------

    // The current session, or nothing while unplugged.
    std::optional<Session> Open();
    // -1 if `session` is not the current one (unplugged since); otherwise takes the request and
    // returns `length`.
    int Write(Session session, const std::uint8_t* data, std::size_t length);
    // -1 for a stale session; 0 when no reply waits (buffer untouched); otherwise copies the
    // oldest waiting reply (at most `length` bytes) and returns the bytes copied.
    int Read(Session session, std::uint8_t* data, std::size_t length);

    // ---- Test controls ---------------------------------------------------------------------

    void Unplug(); // open handles fail from now on; Open fails; waiting replies are lost
    void Replug(); // a new session; Open succeeds again
    bool Plugged();
    // Silent: requests are taken (and applied) but no reply is queued.
    void SetSilent(bool silent);
    // Replies start with this byte instead of SIM_HID_READ (nothing: back to normal).
    void SetFirstByte(std::optional<std::uint8_t> value);
    // Replies carry this length byte instead of the run's length; the 62 bytes after it are
    // the run and zeros as usual (e.g. 200 to test a length above SIM_HID_RUN_MAX).
    void SetLengthByte(std::optional<std::uint8_t> value);
    void ClearFaults(); // plugged, not silent, normal first and length byte

    std::vector<SimHidRequest> Requests();
    std::size_t RequestCount();
    // Requests taken since construction, ClearRequests notwithstanding.
    std::uint64_t RequestsTaken();
    void ClearRequests();
    std::size_t RepliesWaiting();
    std::uint64_t OpenCount(); // successful Open calls

private:
    std::unique_ptr<BoardModel> m_ownModel;
    BoardModel& m_model;
    std::mutex m_mutex;
    bool m_plugged = true;
    Session m_session = 1;
    bool m_silent = false;
    std::optional<std::uint8_t> m_firstByte;
    std::optional<std::uint8_t> m_lengthByte;
    std::deque<SimHidReply> m_replies;
    std::vector<SimHidRequest> m_requests;
    std::uint64_t m_taken = 0;
    std::uint64_t m_opens = 0;
};

} // namespace sim
