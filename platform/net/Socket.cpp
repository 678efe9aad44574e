#include "platform/net/Socket.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace net {

namespace {

std::atomic<bool> g_startupFails{false};

using Clock = std::chrono::steady_clock;

// Scratch space for dropping bytes; the drained frames are small.
constexpr std::size_t DRAIN_CHUNK = 512;

int MillisecondsLeft(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    // Round a part of a millisecond up so that the last poll does not spin.
    return static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count() + 1, 0));
}

enum class Readiness { Ready, TimedOut, Failed };

// Waits for `events` on s until `deadline`, in STOP_SLICE pieces when a stop flag is given.
Readiness WaitFor(SocketHandle s, short events, Clock::time_point deadline,
                  const std::atomic<bool>* stop, short* revents = nullptr) {
    for (;;) {
        if (stop != nullptr && stop->load()) {
            return Readiness::TimedOut;
        }
        const auto now = Clock::now();
        if (now >= deadline) {
            return Readiness::TimedOut;
        }
        int wait = MillisecondsLeft(deadline);
        if (stop != nullptr) {
            wait = std::min(wait, static_cast<int>(STOP_SLICE.count()));
        }
        pollfd p{s, events, 0};
        const int r = ::poll(&p, 1, wait);
        if (r < 0) {
            if (errno == EINTR) {
                continue;
            }
            return Readiness::Failed;
        }
        if (r > 0) {
            if (revents != nullptr) {
                *revents = p.revents;
            }
            return Readiness::Ready;
        }
    }
}

bool WouldBlock(int error) {
    return error == EAGAIN || error == EWOULDBLOCK;
}

// Receives into data[0, size), returning Complete, ClosedAtStart (nothing came and the peer
// closed) or Failed. While `bounded`, every byte must arrive before `deadline`; an unbounded
// receive becomes bounded, FRAME_BOUND from its first byte, once that byte is in.
RecvResult ReceiveInto(SocketHandle s, std::uint8_t* data, std::size_t size, bool bounded,
                       Clock::time_point deadline, bool allowCloseAtStart) {
    std::size_t got = 0;
    while (got < size) {
        // Within the bound, take what is there first: a frame's rest has mostly arrived already,
        // and one system call a step is saved.
        const ssize_t n = ::recv(s, data + got, size - got, bounded ? MSG_DONTWAIT : 0);
        if (n > 0) {
            got += static_cast<std::size_t>(n);
            if (!bounded) {
                bounded = true;
                deadline = Clock::now() + FRAME_BOUND;
            }
            continue;
        }
        if (n == 0) {
            return (got == 0 && allowCloseAtStart) ? RecvResult::ClosedAtStart : RecvResult::Failed;
        }
        if (errno == EINTR) {
            continue;
        }
        if (bounded && WouldBlock(errno)) {
            // Never block beyond the bound: wait for the rest.
            if (WaitFor(s, POLLIN, deadline, nullptr) != Readiness::Ready) {
                return RecvResult::Failed;
            }
            continue;
        }
        // A socket switched to non-blocking mode for destruction lands here too.
        return RecvResult::Failed;
    }
    return RecvResult::Complete;
}

} // namespace

bool SocketStartup() {
    return !g_startupFails.load();
}

void SetSocketStartupFailsForTest(bool fails) {
    g_startupFails.store(fails);
}

SocketHandle CreateTcpSocket() {
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (s < 0) {
        return INVALID_SOCKET_HANDLE;
    }
    // Every frame is small and goes out whole in one send: holding one back until the board
    // has acknowledged the one before (which it may delay by tens of milliseconds) would only
    // make the replies late.
    const int noDelay = 1;
    ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
    return s;
}

void CloseSocket(SocketHandle s) {
    if (s != INVALID_SOCKET_HANDLE) {
        // Linux releases the descriptor even when close reports EINTR: never retry.
        ::close(s);
    }
}

bool SetNonBlocking(SocketHandle s, bool nonBlocking) {
    const int flags = ::fcntl(s, F_GETFL);
    if (flags < 0) {
        return false;
    }
    const int wanted = nonBlocking ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
    return wanted == flags || ::fcntl(s, F_SETFL, wanted) == 0;
}

void ShutdownSocket(SocketHandle s) {
    if (s != INVALID_SOCKET_HANDLE) {
        ::shutdown(s, SHUT_RDWR);
    }
}

ConnectStart StartConnect(SocketHandle s, const std::string& address, std::uint16_t port) {
    sockaddr_in destination{};
    destination.sin_family = AF_INET;
    destination.sin_port = htons(port);
    if (::inet_pton(AF_INET, address.c_str(), &destination.sin_addr) != 1) {
        return ConnectStart::Failed;
    }
    if (destination.sin_addr.s_addr == htonl(INADDR_ANY)) {
        // A blank address names no peer. Linux would take it for this machine, so a local
        // simulator could take what was meant for a board; Winsock refuses it.
        return ConnectStart::Failed;
    }
    const auto* target = reinterpret_cast<const sockaddr*>(&destination);
    for (;;) {
        if (::connect(s, target, sizeof destination) == 0) {
            return ConnectStart::Connected;
        }
        switch (errno) {
        case EINTR:
            continue; // the next call reports how the interrupted attempt stands
        case EINPROGRESS:
        case EALREADY:
            return ConnectStart::InProgress;
        case EISCONN:
            return ConnectStart::Connected;
        default:
            return ConnectStart::Failed;
        }
    }
}

bool WaitConnected(SocketHandle s, std::chrono::milliseconds timeout,
                   const std::atomic<bool>& stop) {
    short revents = 0;
    if (WaitFor(s, POLLOUT, Clock::now() + timeout, &stop, &revents) != Readiness::Ready ||
        stop.load() || (revents & POLLOUT) == 0) {
        return false;
    }
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(s, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) {
        return false;
    }
    // And a peer: a socket that has none never counts as connected, whatever poll said.
    sockaddr_in peer{};
    socklen_t peerLength = sizeof peer;
    return ::getpeername(s, reinterpret_cast<sockaddr*>(&peer), &peerLength) == 0;
}

long SendBytes(SocketHandle s, const void* data, std::size_t size, const std::atomic<bool>* stop) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    const auto deadline = Clock::now() + FRAME_BOUND;
    std::size_t sent = 0;
    while (sent < size) {
        const ssize_t n = ::send(s, bytes + sent, size - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && WouldBlock(errno) && WaitFor(s, POLLOUT, deadline, stop) == Readiness::Ready) {
            continue;
        }
        return sent == 0 ? -1 : static_cast<long>(sent);
    }
    return static_cast<long>(sent);
}

RecvResult ReceiveExactly(SocketHandle s, void* data, std::size_t size, bool begun) {
    return ReceiveInto(s, static_cast<std::uint8_t*>(data), size, begun, Clock::now() + FRAME_BOUND,
                       !begun);
}

long ReceiveSome(SocketHandle s, void* data, std::size_t size) {
    for (;;) {
        const ssize_t n = ::recv(s, data, size, MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        return n < 0 ? -1 : static_cast<long>(n);
    }
}

bool WaitReadable(SocketHandle s, std::chrono::milliseconds timeout) {
    return WaitFor(s, POLLIN, Clock::now() + timeout, nullptr) == Readiness::Ready;
}

bool Drain(SocketHandle s, std::size_t size) {
    return DrainBefore(s, size, Clock::now() + FRAME_BOUND);
}

RecvResult ReceiveBefore(SocketHandle s, void* data, std::size_t size, Deadline deadline) {
    return ReceiveInto(s, static_cast<std::uint8_t*>(data), size, true, deadline, true);
}

bool ReadableNow(SocketHandle s) {
    for (;;) {
        pollfd p{s, POLLIN, 0};
        const int r = ::poll(&p, 1, 0);
        if (r < 0 && errno == EINTR) {
            continue;
        }
        return r > 0;
    }
}

bool WaitReadableUntil(SocketHandle s, Deadline deadline) {
    return WaitFor(s, POLLIN, deadline, nullptr) == Readiness::Ready;
}

bool DrainBefore(SocketHandle s, std::size_t size, Deadline deadline) {
    std::uint8_t scratch[DRAIN_CHUNK];
    while (size > 0) {
        const std::size_t chunk = std::min(size, DRAIN_CHUNK);
        if (ReceiveInto(s, scratch, chunk, true, deadline, false) != RecvResult::Complete) {
            return false;
        }
        size -= chunk;
    }
    return true;
}

} // namespace net
