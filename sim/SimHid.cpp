/*
 * Plays the device end of a HID link in memory. Write records a request, applies the records of a
 * write request to the board model and queues one reply built from the model's status run; Read
 * hands out the replies, oldest first. Both demand the session number that Open gave, which Replug
 * changes after an Unplug, so old handles keep failing. The fault settings only shape replies
 * queued after they are set. One mutex guards everything except the model.
 */
#include "sim/SimHid.h"

#include <algorithm>
#include <cstring>

namespace sim {

namespace {
// Request layout: report id, command, length, records.
constexpr std::size_t REQUEST_COMMAND = 1;
constexpr std::size_t REQUEST_LENGTH = 2;
constexpr std::size_t REQUEST_RECORDS = 3;
// Reply layout (report id removed): command, run length, run.
constexpr std::size_t REPLY_COMMAND = 0;
constexpr std::size_t REPLY_LENGTH = 1;
constexpr std::size_t REPLY_RUN = 2;
static_assert(STATUS_RUN_SIZE <= SIM_HID_RUN_MAX, "the status run fits one report");
} // namespace

// m_ownModel is declared before m_model and so is built first; the reference depends on that
// order.
SimHid::SimHid() : m_ownModel(std::make_unique<BoardModel>()), m_model(*m_ownModel) {}

SimHid::SimHid(BoardModel& model) : m_model(model) {}

BoardModel& SimHid::Model() {
    return m_model;
}

std::optional<SimHid::Session> SimHid::Open() {
    std::lock_guard lock(m_mutex);
    if (!m_plugged) {
        return std::nullopt;
    }
    ++m_opens;
    return m_session;
}

int SimHid::Write(Session session, const std::uint8_t* data, std::size_t length) {
    std::lock_guard lock(m_mutex);
    if (!m_plugged || session != m_session) {
        return -1;
    }
    // Recorded before any check of the content, so short and unknown requests show up in Requests
    // too.
    m_requests.push_back(
        SimHidRequest{std::vector<std::uint8_t>(data, data + length), Clock::now(), ++m_taken});
    // Two bytes or fewer have no length byte to read, so there is nothing to act on.
    if (length <= REQUEST_LENGTH) {
        return static_cast<int>(length);
    }
    const std::uint8_t command = data[REQUEST_COMMAND];
    if (command != SIM_HID_READ && command != SIM_HID_WRITE) {
        return static_cast<int>(length);
    }
    if (command == SIM_HID_WRITE && length > REQUEST_RECORDS) {
        // The smallest of the stated length, the report's room and the bytes present: 5 bytes
        // stating 10 records' bytes give min(10, 62, 2) = 2.
        const std::size_t records = std::min({static_cast<std::size_t>(data[REQUEST_LENGTH]),
                                              SIM_HID_RUN_MAX, length - REQUEST_RECORDS});
        // The model has a lock of its own; it never calls back, so holding ours is safe.
        m_model.ApplyOutputBlock(data + REQUEST_RECORDS, records);
    }
    if (m_silent) {
        return static_cast<int>(length);
    }
    // Taken after the block was applied, so the reply to a write shows its effect.
    const std::vector<std::uint8_t> run = m_model.StatusRun();
    SimHidReply reply{};
    reply[REPLY_COMMAND] = m_firstByte.value_or(SIM_HID_READ);
    reply[REPLY_LENGTH] = m_lengthByte.value_or(static_cast<std::uint8_t>(run.size()));
    std::copy_n(run.begin(), std::min(run.size(), SIM_HID_RUN_MAX), reply.begin() + REPLY_RUN);
    m_replies.push_back(reply);
    if (m_replies.size() > SIM_HID_QUEUE_MAX) {
        m_replies.pop_front();
    }
    return static_cast<int>(length);
}

int SimHid::Read(Session session, std::uint8_t* data, std::size_t length) {
    std::lock_guard lock(m_mutex);
    if (!m_plugged || session != m_session) {
        return -1;
    }
    if (m_replies.empty()) {
        return 0;
    }
    // The reply is removed whole even when the buffer is shorter, so the bytes beyond `length` are
    // lost.
    const std::size_t n = std::min(length, SIM_HID_REPLY_SIZE);
    std::memcpy(data, m_replies.front().data(), n);
    m_replies.pop_front();
    return static_cast<int>(n);
}

void SimHid::Unplug() {
    std::lock_guard lock(m_mutex);
    m_plugged = false;
    m_replies.clear();
}

void SimHid::Replug() {
    std::lock_guard lock(m_mutex);
    // While plugged this changes nothing, so open handles survive a needless call.
    if (!m_plugged) {
        m_plugged = true;
        ++m_session;
    }
}

bool SimHid::Plugged() {
    std::lock_guard lock(m_mutex);
    return m_plugged;
}

void SimHid::SetSilent(bool silent) {
    std::lock_guard lock(m_mutex);
    m_silent = silent;
}

void SimHid::SetFirstByte(std::optional<std::uint8_t> value) {
    std::lock_guard lock(m_mutex);
    m_firstByte = value;
}

void SimHid::SetLengthByte(std::optional<std::uint8_t> value) {
    std::lock_guard lock(m_mutex);
    m_lengthByte = value;
}

void SimHid::ClearFaults() {
    {
        // The lock must be released before Replug, which takes the same non-recursive mutex.
        std::lock_guard lock(m_mutex);
        m_silent = false;
        m_firstByte.reset();
        m_lengthByte.reset();
    }
    Replug();
}

std::vector<SimHidRequest> SimHid::Requests() {
    std::lock_guard lock(m_mutex);
    return m_requests;
}

std::size_t SimHid::RequestCount() {
    std::lock_guard lock(m_mutex);
    return m_requests.size();
}

std::uint64_t SimHid::RequestsTaken() {
    std::lock_guard lock(m_mutex);
    return m_taken;
}

void SimHid::ClearRequests() {
    std::lock_guard lock(m_mutex);
    m_requests.clear();
}

std::size_t SimHid::RepliesWaiting() {
    std::lock_guard lock(m_mutex);
    return m_replies.size();
}

std::uint64_t SimHid::OpenCount() {
    std::lock_guard lock(m_mutex);
    return m_opens;
}

} // namespace sim
