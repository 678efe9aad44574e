#include "board/FrameReader.h"

#include "board/Frame.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr std::size_t MAGIC_SIZE = sizeof(FRAME_MAGIC);

// How many bytes at the end of `header` could be the start of a frame: the whole header when
// it begins with the magic, otherwise the longest tail that begins with (a prefix of) it.
std::size_t FrameStartLength(const std::uint8_t* header) {
    std::uint8_t magic[MAGIC_SIZE];
    PutU32LE(magic, FRAME_MAGIC);
    for (std::size_t start = 0; start < FRAME_HEADER_SIZE; ++start) {
        const std::size_t compared = std::min(MAGIC_SIZE, FRAME_HEADER_SIZE - start);
        if (std::equal(magic, magic + compared, header + start)) {
            return FRAME_HEADER_SIZE - start;
        }
    }
    return 0;
}

} // namespace

FrameHeaderResult ReceiveFrameHeader(net::SocketHandle s, std::uint8_t* header) {
    switch (net::ReceiveExactly(s, header, FRAME_HEADER_SIZE, false)) {
    case net::RecvResult::Complete:
        break;
    case net::RecvResult::ClosedAtStart:
        return FrameHeaderResult::Closed;
    case net::RecvResult::Failed:
        return FrameHeaderResult::Failed;
    }
    for (;;) {
        std::size_t have = FrameStartLength(header);
        if (have == FRAME_HEADER_SIZE) {
            return FrameHeaderResult::Header;
        }
        std::memmove(header, header + FRAME_HEADER_SIZE - have, have);
        // Skipping: take only what comes.
        while (have < FRAME_HEADER_SIZE) {
            if (!net::WaitReadable(s, net::FRAME_BOUND)) {
                return FrameHeaderResult::Quiet;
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
                         std::size_t capacity) {
    if (size > FRAME_SIZE_LIMIT) {
        return false;
    }
    const std::size_t kept = std::min<std::size_t>(size, capacity);
    return net::ReceiveExactly(s, buffer, kept, true) == net::RecvResult::Complete &&
           net::Drain(s, size - kept);
}
