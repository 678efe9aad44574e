#pragma once
// The few socket operations the board links and the loader use, with the Windows semantics they
// rely on (connect completion, blocking receive ended by shutdown), over POSIX sockets.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace net {

using SocketHandle = int;
inline constexpr SocketHandle INVALID_SOCKET_HANDLE = -1;

// Longest wait for a connection attempt to complete.
inline constexpr std::chrono::milliseconds CONNECT_WAIT{2000};
// Once a frame has begun, the rest of it must arrive within this time.
inline constexpr std::chrono::milliseconds FRAME_BOUND{1000};

// Stands for the socket library's start-up; succeeds on POSIX unless a test made it fail.
bool SocketStartup();
void SetSocketStartupFailsForTest(bool fails);

SocketHandle CreateTcpSocket();
void CloseSocket(SocketHandle s);
bool SetNonBlocking(SocketHandle s, bool nonBlocking);
// Ends a receive that is blocked on s in another thread; no new one blocks either.
void ShutdownSocket(SocketHandle s);

enum class ConnectStart { Connected, InProgress, Failed };
// Starts a connection to a dotted IPv4 address; only EINPROGRESS goes on to the wait.
ConnectStart StartConnect(SocketHandle s, const std::string& address, std::uint16_t port);
// Waits until s is connected: writable and SO_ERROR 0. Gives up after `timeout`, or within
// about 20 ms once `stop` is set.
bool WaitConnected(SocketHandle s, std::chrono::milliseconds timeout,
                   const std::atomic<bool>& stop);

// One send call of the whole buffer, never raising SIGPIPE. Returns the bytes taken or -1.
long SendBytes(SocketHandle s, const void* data, std::size_t size);

enum class RecvResult {
    Complete,      // every byte asked for arrived
    ClosedAtStart, // the peer closed before the first byte
    Failed         // error, close inside the data, or the rest did not come within FRAME_BOUND
};
// Receives exactly `size` bytes. With `begun` false the first byte may take any time (the
// board answers when it answers); after that the rest must come within FRAME_BOUND.
RecvResult ReceiveExactly(SocketHandle s, void* data, std::size_t size, bool begun);
// Reads and drops `size` bytes of a frame already begun.
bool Drain(SocketHandle s, std::size_t size);

} // namespace net
