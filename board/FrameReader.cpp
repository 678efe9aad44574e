#include "board/FrameReader.h"

#include "board/Frame.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr std::size_t MAGIC_SIZE = sizeof(FRAME_MAGIC);

// Whether the `have` bytes at `at` could be the start of a frame: they begin with (a prefix
// of) the magic.
bool CouldBeginFrame(const std::uint8_t* at, std::size_t have) {
    std::uint8_t magic[MAGIC_SIZE];
    PutU32LE(magic, FRAME_MAGIC);
    const std::size_t compared = std::min(MAGIC_SIZE, have);
    return std::equal(magic, magic + compared, at);
}

// Drops the bytes of `header` before the first place at or after `from` where a frame could
// begin, and returns how many are kept.
std::size_t KeepFrameStart(std::uint8_t* header, std::size_t from) {
    for (std::size_t start = from; start < FRAME_HEADER_SIZE; ++start) {
        if (CouldBeginFrame(header + start, FRAME_HEADER_SIZE - start)) {
            const std::size_t kept = FRAME_HEADER_SIZE - start;
            std::memmove(header, header + start, kept);
            return kept;
        }
    }
    return 0;
}

bool ActedOn(const std::uint8_t* header, const FrameRules& rules) {
    const FrameHeader h = DecodeFrameHeader(header);
    return h.size <= FRAME_SIZE_LIMIT &&
           std::find(rules.actedOn.begin(), rules.actedOn.end(), h.type) != rules.actedOn.end();
}

} // namespace

FrameHeaderResult ReceiveFrameHeader(net::SocketHandle s, std::uint8_t* header,
                                     const FrameRules& rules, net::Deadline& frameEnd,
                                     bool* skipped) {
    // The board answers when it answers, but not never: a half-open connection (a pulled
    // cable) shows only as this silence.
    if (!net::WaitReadable(s, rules.replyBound)) {
        return FrameHeaderResult::NoReply;
    }
    frameEnd = net::Deadline::clock::now() + net::FRAME_BOUND;
    switch (net::ReceiveBefore(s, header, FRAME_HEADER_SIZE, frameEnd)) {
    case net::RecvResult::Complete:
        break;
    case net::RecvResult::ClosedAtStart:
        return FrameHeaderResult::Closed;
    case net::RecvResult::Failed:
        return FrameHeaderResult::Failed;
    }
    bool slid = false;
    for (;;) {
        if (CouldBeginFrame(header, FRAME_HEADER_SIZE) && (!slid || ActedOn(header, rules))) {
            return FrameHeaderResult::Header;
        }
        // Offset 0 is no header: slide on to the next place where one could begin.
        std::size_t have = KeepFrameStart(header, 1);
        slid = true;
        if (skipped != nullptr) {
            *skipped = true;
        }
        // Skipping: take only what comes, within the frame's deadline.
        while (have < FRAME_HEADER_SIZE) {
            if (!net::WaitReadableUntil(s, frameEnd)) {
                return have > 0 && CouldBeginFrame(header, have) ? FrameHeaderResult::Failed
                                                                 : FrameHeaderResult::Quiet;
            }
            const long n = net::ReceiveSome(s, header + have, FRAME_HEADER_SIZE - have);
            if (n == 0) {
                return FrameHeaderResult::Closed;
            }
            if (n < 0) {
                return FrameHeaderResult::Failed;
            }
            have += static_cast<std::size_t>(n);
        }
    }
}

bool ReceiveFramePayload(net::SocketHandle s, std::uint32_t size, std::uint8_t* buffer,
                         std::size_t capacity, net::Deadline frameEnd) {
    if (size > FRAME_SIZE_LIMIT) {
        return false;
    }
    const std::size_t kept = std::min<std::size_t>(size, capacity);
    return net::ReceiveBefore(s, buffer, kept, frameEnd) == net::RecvResult::Complete &&
           net::DrainBefore(s, size - kept, frameEnd);
}
