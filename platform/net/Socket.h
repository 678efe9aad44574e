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
// Once a frame has begun, the rest of it must arrive (or, sending, leave) within this time.
inline constexpr std::chrono::milliseconds FRAME_BOUND{1000};
// Slice of every bounded wait: a stop request ends a wait within about this time.
inline constexpr std::chrono::milliseconds STOP_SLICE{20};

// The one line written when the socket library cannot be started.
inline constexpr const char* STARTUP_ERROR_TEXT = "IOboard error: WSAStartup";

// Stands for the socket library's start-up; succeeds on POSIX unless a test made it fail.
bool SocketStartup();
void SetSocketStartupFailsForTest(bool fails);

// An IPv4 stream socket (close-on-exec, no send delay for small frames), or
// INVALID_SOCKET_HANDLE.
SocketHandle CreateTcpSocket();
// Closes s; does nothing for INVALID_SOCKET_HANDLE.
void CloseSocket(SocketHandle s);
bool SetNonBlocking(SocketHandle s, bool nonBlocking);
// Ends a receive that is blocked on s in another thread (it returns as if the peer had closed);
// later receives and sends on s return at once.
void ShutdownSocket(SocketHandle s);

enum class ConnectStart { Connected, InProgress, Failed };
// Starts a connection of a non-blocking socket to a dotted IPv4 address. Only a connection still
// in progress goes on to the wait; one that fails at once (refused, unreachable, a bad address,
// 0.0.0.0) fails the attempt. An interrupted call is retried.
ConnectStart StartConnect(SocketHandle s, const std::string& address, std::uint16_t port);
// Waits until s is connected: writable, SO_ERROR 0 and a peer. Gives up after `timeout`, or
// within about STOP_SLICE once `stop` is set.
bool WaitConnected(SocketHandle s, std::chrono::milliseconds timeout,
                   const std::atomic<bool>& stop);

// Sends the whole buffer or fails, never raising SIGPIPE. A peer that takes no data holds the
// caller for at most FRAME_BOUND, and for about STOP_SLICE once `stop` (if given) is set.
// Returns the bytes taken: `size` on success, less (possibly 0) when the send failed part-way,
// -1 when nothing could be sent at all.
long SendBytes(SocketHandle s, const void* data, std::size_t size,
               const std::atomic<bool>* stop = nullptr);

enum class RecvResult {
    Complete,      // every byte asked for arrived
    ClosedAtStart, // the peer closed (or s was shut down) before the first byte
    Failed         // error, close inside the data, or the rest did not come within FRAME_BOUND
};
// Receives exactly `size` bytes. With `begun` false the first byte may take any time (the
// board answers when it answers); from then on the rest must come within FRAME_BOUND. With
// `begun` true the whole of it must come within FRAME_BOUND, and a close is a failure.
RecvResult ReceiveExactly(SocketHandle s, void* data, std::size_t size, bool begun);
// One receive of what is there, at most `size` bytes, without waiting: the bytes taken, 0 when
// the peer has closed, -1 on an error or when nothing is there.
long ReceiveSome(SocketHandle s, void* data, std::size_t size);
// True once s has something to read (data, or the peer's close) within `timeout`.
bool WaitReadable(SocketHandle s, std::chrono::milliseconds timeout);
// Reads and drops `size` bytes of a frame already begun, within FRAME_BOUND.
bool Drain(SocketHandle s, std::size_t size);

// The same with one deadline for several calls: a frame begun must be in whole by it.
using Deadline = std::chrono::steady_clock::time_point;
// Receives exactly `size` bytes before `deadline`; a close inside them is a failure, one
// before the first byte is ClosedAtStart.
RecvResult ReceiveBefore(SocketHandle s, void* data, std::size_t size, Deadline deadline);
// True when s has something to read (data, or the peer's close) right now.
bool ReadableNow(SocketHandle s);
// True once s has something to read (data, or the peer's close) before `deadline`.
bool WaitReadableUntil(SocketHandle s, Deadline deadline);
// Reads and drops `size` bytes before `deadline`.
bool DrainBefore(SocketHandle s, std::size_t size, Deadline deadline);

} // namespace net
