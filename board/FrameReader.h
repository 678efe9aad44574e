#pragma once
// Reading frames from a board's stream, shared by the board link and the loader: a header,
// found again after bytes that cannot begin one, and a payload kept up to a buffer's size.
// A frame has one deadline, net::FRAME_BOUND from the first byte of the reply (stray bytes
// in front of it included), for its header, its payload and the bytes drained past the buffer.

#include "platform/net/Socket.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>

enum class FrameHeaderResult {
    Header,  // FRAME_HEADER_SIZE bytes that begin with FRAME_MAGIC
    Closed,  // the peer closed (or the socket was shut down) where a frame would begin
    Quiet,   // bytes that cannot begin a frame were skipped, then nothing came in the bound
    NoReply, // not a byte came within the reply bound: the board has stopped answering
    Failed   // error, or a frame begun and not completed within its deadline
};

// What a reader waits for and takes from the stream.
struct FrameRules {
    // Longest wait for the first byte of a reply.
    std::chrono::milliseconds replyBound;
    // The types this reader acts on. A header found by sliding over stray bytes counts as
    // one only with one of them and a size within FRAME_SIZE_LIMIT; otherwise its magic is
    // taken for stray bytes too (stray bytes may well hold the magic).
    std::span<const std::uint32_t> actedOn;
};

// Reads the next frame header into `header` (FRAME_HEADER_SIZE bytes) and sets `frameEnd`,
// the deadline of the whole frame. A header whose magic is wrong is skipped up to the first
// place where a frame could begin; since the frame that was awaited may have been among the
// skipped bytes, a stream that then stays quiet ends the wait (Quiet) instead of waiting for a
// frame never sent. A start of the magic kept from the skipped bytes that does not complete
// by the deadline is a frame cut short (Failed). `skipped`, if given, is set (never cleared)
// once bytes were skipped.
FrameHeaderResult ReceiveFrameHeader(net::SocketHandle s, std::uint8_t* header,
                                     const FrameRules& rules, net::Deadline& frameEnd,
                                     bool* skipped = nullptr);

// Receives a payload of `size` bytes: the first min(size, capacity) into `buffer`, the rest
// read and dropped, all before `frameEnd`. False when that fails or when `size` is above
// FRAME_SIZE_LIMIT (nothing is read then: the stream is broken and the caller closes it).
bool ReceiveFramePayload(net::SocketHandle s, std::uint32_t size, std::uint8_t* buffer,
                         std::size_t capacity, net::Deadline frameEnd);
