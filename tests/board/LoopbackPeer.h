#pragma once
// Raw loopback peers for the socket and link tests: a listener that accepts, a listener whose
// backlog is full (a connection attempt to it stays pending), a port where nothing listens,
// a connected pair whose one end the socket layer made, and a peer that ends only its side.

#include "platform/net/Socket.h"
#include "tests/support/Wait.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace boardtest {

inline constexpr const char* LOOPBACK = "127.0.0.1";

// A listening socket on an ephemeral loopback port.
class LoopbackListener {
public:
    explicit LoopbackListener(int backlog = SOMAXCONN) {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof a;
        if (::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
            ::listen(m_fd, backlog) == 0 &&
            ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &length) == 0) {
            m_port = ntohs(a.sin_port);
        }
    }
    ~LoopbackListener() { ::close(m_fd); }
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;

    std::uint16_t Port() const { return m_port; }
    // The listening socket, for a peer that polls it along with its connections.
    int Fd() const { return m_fd; }
    // The next connection, or -1 when none came within `deadline`.
    int Accept(std::chrono::milliseconds deadline = testsupport::DEFAULT_DEADLINE) {
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(deadline.count())) != 1) {
            return -1;
        }
        return ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
    }

private:
    int m_fd = -1;
    std::uint16_t m_port = 0;
};

// A plain blocking client connection to 127.0.0.1:port, or -1.
inline int ConnectClient(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A listener that never accepts and whose backlog one connection fills: the kernel drops
// the SYN of every later attempt, which then stays pending as with a board that is not there.
class StalledListener {
public:
    StalledListener() : m_listener(0), m_filler(ConnectClient(m_listener.Port())) {}
    ~StalledListener() { ::close(m_filler); }
    StalledListener(const StalledListener&) = delete;
    StalledListener& operator=(const StalledListener&) = delete;
    std::uint16_t Port() const { return m_listener.Port(); }

private:
    LoopbackListener m_listener;
    int m_filler;
};

// A loopback port where nothing listens, held for the object's life by a socket that is bound
// and never listens: connection attempts are refused, and no other socket is given the port
// meanwhile (a board may still be made to listen there, as SimServer binds with SO_REUSEADDR).
class ClosedPort {
public:
    ClosedPort() {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int yes = 1;
        ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof a;
        if (::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
            ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &length) == 0) {
            m_port = ntohs(a.sin_port);
        }
        EXPECT_NE(m_port, 0) << "no loopback port to hold";
    }
    ~ClosedPort() { ::close(m_fd); }
    ClosedPort(const ClosedPort&) = delete;
    ClosedPort& operator=(const ClosedPort&) = delete;
    std::uint16_t Port() const { return m_port; }

private:
    int m_fd = -1;
    std::uint16_t m_port = 0;
};

// Bytes received on fd and not yet read.
inline int QueuedBytes(int fd) {
    int n = 0;
    ::ioctl(fd, FIONREAD, &n);
    return n;
}

// Starts and completes a connection of `s` the way the links do.
inline bool ConnectTo(net::SocketHandle s, std::uint16_t port, std::chrono::milliseconds wait,
                      const std::atomic<bool>& stop) {
    if (!net::SetNonBlocking(s, true)) {
        return false;
    }
    switch (net::StartConnect(s, LOOPBACK, port)) {
    case net::ConnectStart::Connected:
        return true;
    case net::ConnectStart::InProgress:
        return net::WaitConnected(s, wait, stop);
    case net::ConnectStart::Failed:
        break;
    }
    return false;
}

// Sends all of `bytes` from a raw peer socket in one call.
inline void SendWhole(int fd, const std::vector<std::uint8_t>& bytes) {
    ASSERT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(bytes.size()));
}

// A connected pair: `client` made by the socket layer (blocking), `peer` the accepted end.
struct SocketPair {
    LoopbackListener listener;
    net::SocketHandle client = net::CreateTcpSocket();
    int peer = -1;

    SocketPair() {
        std::atomic<bool> stop{false};
        if (ConnectTo(client, listener.Port(), net::CONNECT_WAIT, stop) &&
            net::SetNonBlocking(client, false)) {
            peer = listener.Accept();
        }
    }
    ~SocketPair() {
        net::CloseSocket(client);
        ClosePeer();
    }
    void ClosePeer() {
        if (peer >= 0) {
            ::close(peer);
            peer = -1;
        }
    }
    void PeerSends(const std::vector<std::uint8_t>& bytes) const { SendWhole(peer, bytes); }
    // Sends the pieces one by one, each only after the client has taken the one before, so
    // that every piece reaches a receive of its own.
    void PeerSendsInPieces(const std::vector<std::uint8_t>& bytes,
                           const std::vector<std::size_t>& pieces) const {
        std::size_t at = 0;
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            if (i > 0) {
                ASSERT_TRUE(testsupport::WaitUntil([&] { return QueuedBytes(client) == 0; }));
            }
            PeerSends(std::vector<std::uint8_t>(bytes.begin() + static_cast<long>(at),
                                                bytes.begin() + static_cast<long>(at + pieces[i])));
            at += pieces[i];
        }
    }
};

// A peer that ends its side of the connection on `fd` (its FIN goes out) and goes on taking
// whatever the other end sends until it is destroyed: no send to it fails, and every receive
// from it meets the end of the stream. The caller keeps `fd` and closes it afterwards.
class HalfClosedPeer {
public:
    explicit HalfClosedPeer(int fd) : m_fd(fd), m_bShut(::shutdown(fd, SHUT_WR) == 0) {
        m_drain = std::thread([this] { Drain(); });
    }
    ~HalfClosedPeer() {
        m_bStop.store(true);
        m_drain.join();
    }
    HalfClosedPeer(const HalfClosedPeer&) = delete;
    HalfClosedPeer& operator=(const HalfClosedPeer&) = delete;
    bool Shut() const { return m_bShut; }

private:
    static constexpr int POLL_MS = 10;
    void Drain() {
        std::uint8_t bytes[256];
        while (!m_bStop.load()) {
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, POLL_MS) == 1 && ::recv(m_fd, bytes, sizeof bytes, 0) <= 0) {
                return;
            }
        }
    }
    int m_fd;
    bool m_bShut;
    std::atomic<bool> m_bStop{false};
    std::thread m_drain;
};

} // namespace boardtest
