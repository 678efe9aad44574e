#pragma once
// A plain loopback TCP client for the simulator's own tests: the other end of the board
// protocol, with deadlines on every receive so a test never hangs.

#include "board/Frame.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace simtest {

using Bytes = std::vector<std::uint8_t>;
inline constexpr std::chrono::milliseconds RECEIVE_DEADLINE{2000};

inline Bytes Request(std::uint32_t type, const Bytes& payload = {}) {
    // Byte by byte: GCC 12's bounds warning misreads an insert or a copy behind a lone header
    // once this is inlined with an empty payload.
    Bytes frame(FRAME_HEADER_SIZE);
    EncodeFrameHeader(frame.data(), type, static_cast<std::uint32_t>(payload.size()));
    for (const std::uint8_t byte : payload) {
        frame.push_back(byte);
    }
    return frame;
}

struct Frame {
    FrameHeader header;
    Bytes payload;
};

class LoopbackClient {
public:
    LoopbackClient() = default;
    ~LoopbackClient() { Close(); }
    LoopbackClient(const LoopbackClient&) = delete;
    LoopbackClient& operator=(const LoopbackClient&) = delete;

    bool Connect(std::uint16_t port) {
        Close();
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return m_fd >= 0 &&
               ::connect(m_fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
    }
    void Close() {
        if (m_fd >= 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    bool Send(const Bytes& bytes) {
        return ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
               static_cast<ssize_t>(bytes.size());
    }
    // What one receive call delivers once data is there (at most `max` bytes); empty on time-out,
    // close or error.
    Bytes ReceiveSome(std::size_t max, std::chrono::milliseconds deadline = RECEIVE_DEADLINE) {
        if (!Readable(deadline)) {
            return {};
        }
        Bytes data(max);
        const ssize_t n = ::recv(m_fd, data.data(), max, 0);
        data.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
        return data;
    }
    std::optional<Bytes> ReceiveExactly(std::size_t size,
                                        std::chrono::milliseconds deadline = RECEIVE_DEADLINE) {
        const auto end = std::chrono::steady_clock::now() + deadline;
        Bytes data(size);
        std::size_t got = 0;
        while (got < size) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                end - std::chrono::steady_clock::now());
            if (left.count() <= 0 || !Readable(left)) {
                return std::nullopt;
            }
            const ssize_t n = ::recv(m_fd, data.data() + got, size - got, 0);
            if (n <= 0) {
                return std::nullopt;
            }
            got += static_cast<std::size_t>(n);
        }
        return data;
    }
    std::optional<Frame> ReceiveFrame(std::chrono::milliseconds deadline = RECEIVE_DEADLINE) {
        const auto header = ReceiveExactly(FRAME_HEADER_SIZE, deadline);
        if (!header) {
            return std::nullopt;
        }
        Frame frame{DecodeFrameHeader(header->data()), {}};
        if (frame.header.size > 0) {
            const auto payload = ReceiveExactly(frame.header.size, deadline);
            if (!payload) {
                return std::nullopt;
            }
            frame.payload = *payload;
        }
        return frame;
    }
    // True when nothing arrives within `span` (and the connection is not closed).
    bool Quiet(std::chrono::milliseconds span) { return !Readable(span); }
    // True when the peer closes (or resets) the connection within `deadline`.
    bool ClosedByPeer(std::chrono::milliseconds deadline = RECEIVE_DEADLINE) {
        const auto end = std::chrono::steady_clock::now() + deadline;
        std::uint8_t byte = 0;
        while (Readable(std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now()))) {
            const ssize_t n = ::recv(m_fd, &byte, 1, 0);
            if (n <= 0) {
                return true;
            }
        }
        return false;
    }

private:
    bool Readable(std::chrono::milliseconds deadline) {
        if (m_fd < 0 || deadline.count() < 0) {
            return false;
        }
        pollfd p{m_fd, POLLIN, 0};
        int ready = 0;
        do {
            ready = ::poll(&p, 1, static_cast<int>(deadline.count()));
        } while (ready < 0 && errno == EINTR);
        return ready > 0;
    }

    int m_fd = -1;
};

} // namespace simtest
