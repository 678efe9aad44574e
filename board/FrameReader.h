#pragma once
// Reading frames from a board's stream, shared by the board link and the loader: a header,
// found again after bytes that cannot begin one, and a payload kept up to a buffer's size.

#include "platform/net/Socket.h"

#include <cstddef>
#include <cstdint>

enum class FrameHeaderResult {
    Header, // FRAME_HEADER_SIZE bytes that begin with FRAME_MAGIC
    Closed, // the peer closed (or the socket was shut down) where a frame would begin
    Quiet,  // bytes were skipped, then nothing came within net::FRAME_BOUND
    Failed  // error, or a header begun and not completed within net::FRAME_BOUND
};

// Reads the next frame header into `header` (FRAME_HEADER_SIZE bytes). The first byte may take
// any time. A header whose magic is wrong is skipped up to the first place where a frame could
// begin; since the frame that was awaited may have been among the skipped bytes, a stream that
// then stays quiet ends the wait (Quiet) instead of waiting for a frame never sent.
FrameHeaderResult ReceiveFrameHeader(net::SocketHandle s, std::uint8_t* header);

// Receives a payload of `size` bytes: the first min(size, capacity) into `buffer`, the rest
// read and dropped, all within net::FRAME_BOUND. False when that fails or when `size` is above
// FRAME_SIZE_LIMIT (nothing is read then: the stream is broken and the caller closes it).
bool ReceiveFramePayload(net::SocketHandle s, std::uint32_t size, std::uint8_t* buffer,
                         std::size_t capacity);
