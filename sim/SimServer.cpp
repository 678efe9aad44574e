/*
 * Runs a TCP server that acts as a board: one thread accepts, and each connection gets a thread
 * that reads frames, records them and has Handle act on the model or the boot loader. Replies pass
 * through a fault choice that can delay, alter, split or withhold them, or close the connection
 * instead. The owner's calls read the records, arm faults and wait on a condition variable that
 * the threads signal. Shared state sits under one mutex, while each connection has a lock of its
 * own for sending. Shutting down has a fixed order: accept thread first, then connections, then
 * their threads.
 */
#include "sim/SimServer.h"

#include "sim/SimBootLoader.h"
#include "sim/SimCapture.h"

#include <algorithm>
#include <arpa/inet.h>
#include <array>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sstream>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace sim {

namespace {

// Sizes the arrays indexed by KindIndex; a further reply kind needs this raised with it.
constexpr std::size_t REPLY_KINDS = 3;
// How often the accept loop looks at its stop flag.
constexpr int ACCEPT_POLL_MS = 20;
constexpr int LISTEN_BACKLOG = 16;
constexpr std::uint8_t STRAY_BYTE_FIRST = 0xE0; // never FRAME_MAGIC's first byte (0x56)

// The result is used as an array index without a check, so the enumerators must run from 0 to
// REPLY_KINDS - 1.
std::size_t KindIndex(ReplyKind kind) {
    return static_cast<std::size_t>(kind);
}

const char* KindName(ReplyKind kind) {
    switch (kind) {
    case ReplyKind::Status:
        return "status";
    case ReplyKind::Config:
        return "config";
    case ReplyKind::Identify:
        return "identify";
    }
    return "?";
}

// Receives up to exactly `size` bytes and returns how many came: fewer on error or close. A
// blocked call ends with shutdown().
std::size_t ReceiveAll(int fd, std::uint8_t* data, std::size_t size) {
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = ::recv(fd, data + got, size - got, 0);
        if (n > 0) {
            got += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            break;
        }
    }
    return got;
}

bool SendAll(int fd, const std::uint8_t* data, std::size_t size) {
    std::size_t sent = 0;
    while (sent < size) {
        // MSG_NOSIGNAL turns a send to a closed peer into an error return; without it SIGPIPE
        // would by default end the whole process.
        const ssize_t n = ::send(fd, data + sent, size - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            return false;
        }
    }
    return true;
}

// Bytes that are no frames can end a peer's step twice: by a quiet time after them, and by a
// header that begins before them or runs on after them.
constexpr std::uint64_t NOT_FRAMES_STEP_ENDS = 2;
constexpr std::size_t MAGIC_SIZE = 4;

// True when the bytes divide exactly into complete frames with the right magic, which also holds
// for no bytes at all.
bool IsWholeFrames(const std::uint8_t* data, std::size_t size) {
    std::size_t at = 0;
    while (at < size) {
        if (size - at < FRAME_HEADER_SIZE || GetU32LE(data + at) != FRAME_MAGIC) {
            return false;
        }
        const std::size_t payload = GetU32LE(data + at + FRAME_SIZE_OFFSET);
        // Compared with what is left rather than by adding to `at`, so a huge size field cannot
        // overflow the sum. The header test above keeps the subtraction from going below zero.
        if (payload > size - at - FRAME_HEADER_SIZE) {
            return false;
        }
        at += FRAME_HEADER_SIZE + payload;
    }
    return true;
}

// The steps of a peer that these bytes, sent as one piece, can end (see ConnectionMark).
std::uint64_t StepEnds(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    std::uint64_t ends = 0;
    // Looks at every offset, not just at frame starts, so a magic inside a payload counts too. The
    // count is an upper bound on what the peer can make of the bytes.
    for (std::size_t at = 0; at + MAGIC_SIZE <= size; ++at) {
        if (GetU32LE(data + at) == FRAME_MAGIC) {
            ++ends;
        }
    }
    // One whole frame without a magic in its payload gives 1. The same frame with three stray
    // bytes behind it gives 1 + 2 = 3, and stray bytes alone give 2.
    return ends + (IsWholeFrames(data, size) ? 0 : NOT_FRAMES_STEP_ENDS);
}

std::string Hex(const std::uint8_t* data, std::size_t size) {
    static constexpr char DIGITS[] = "0123456789ABCDEF";
    std::string text;
    for (std::size_t i = 0; i < size; ++i) {
        if (i != 0) {
            text += ' ';
        }
        text += DIGITS[data[i] >> 4];
        text += DIGITS[data[i] & 0xF];
    }
    return text;
}

} // namespace

// ---- Frame builders --------------------------------------------------------------------------

std::vector<std::uint8_t> MakeHeader(std::uint32_t magic, std::uint32_t type, std::uint32_t size) {
    // The three fields are written little-endian whatever the host's byte order is.
    std::vector<std::uint8_t> header(FRAME_HEADER_SIZE);
    PutU32LE(header.data(), magic);
    PutU32LE(header.data() + FRAME_TYPE_OFFSET, type);
    PutU32LE(header.data() + FRAME_SIZE_OFFSET, size);
    return header;
}

std::vector<std::uint8_t> MakeFrame(std::uint32_t type, const std::vector<std::uint8_t>& payload) {
    std::vector<std::uint8_t> frame =
        MakeHeader(FRAME_MAGIC, type, static_cast<std::uint32_t>(payload.size()));
    frame.insert(frame.end(), payload.begin(), payload.end());
    return frame;
}

std::vector<std::uint8_t> StrayBytes(std::size_t count) {
    std::vector<std::uint8_t> bytes(count);
    for (std::size_t i = 0; i < count; ++i) {
        // Runs through 0xE0 to 0xEF and starts again: of 18 bytes the last two are 0xE0 and 0xE1.
        // No byte can therefore begin a frame magic.
        bytes[i] = static_cast<std::uint8_t>(STRAY_BYTE_FIRST + i % 16);
    }
    return bytes;
}

ReplyFault RandomFault(std::mt19937_64& rng, ReplyKind kind) {
    // The menu: each entry is one kind of trouble, bounded so a soak never stalls.
    enum Entry {
        DELAY,
        SPLIT,
        STRAY,
        WRONG_MAGIC_FRAME,
        ZERO_SIZE_FRAME,
        OVERSIZE,
        FOREIGN_FRAME,
        ZERO_OR_LATE,
        CLOSE_OR_OTHER,
        ENTRIES
    };
    constexpr int DELAY_MAX_MS = 20;
    constexpr int SPLIT_CHUNK_MAX = 12;
    constexpr int SPLIT_PAUSE_MAX_MS = 3;
    constexpr int STRAY_MAX = 24;
    constexpr int SOME_TYPE_MAX = 20; // types 0..20: known and unknown ones
    constexpr int FOREIGN_TYPE_MIN = 100;
    constexpr int FOREIGN_TYPE_MAX = 200;
    constexpr int FOREIGN_PAYLOAD_MAX = 40;
    constexpr int OVERSIZE_MIN = PAYLOAD_MAX + 1;
    constexpr int OVERSIZE_MAX = 4 * PAYLOAD_MAX;
    constexpr int LATE_REQUEST_MS = 150; // beyond a request service's 100 ms wait
    constexpr int CLOSE_ONE_IN = 10;
    // Both bounds are included, so pick(0, ENTRIES - 1) gives each of the nine entries the same
    // chance.
    const auto pick = [&rng](int low, int high) {
        return std::uniform_int_distribution<int>(low, high)(rng);
    };
    ReplyFault fault;
    switch (pick(0, ENTRIES - 1)) {
    case DELAY:
        fault.delay = std::chrono::milliseconds(pick(1, DELAY_MAX_MS));
        break;
    case SPLIT:
        fault.splitChunk = static_cast<std::size_t>(pick(1, SPLIT_CHUNK_MAX));
        fault.splitPause = std::chrono::milliseconds(pick(0, SPLIT_PAUSE_MAX_MS));
        break;
    case STRAY:
        fault.before = StrayBytes(static_cast<std::size_t>(pick(1, STRAY_MAX)));
        break;
    case WRONG_MAGIC_FRAME:
        // Header only, with size 0; the normal reply follows it, so the peer has to find its way
        // back to a good frame.
        fault.before = MakeHeader(WRONG_MAGIC, MSG_STATUS, 0);
        break;
    case ZERO_SIZE_FRAME:
        // The type may be a known one, so the peer can meet an empty frame of a kind that normally
        // has a payload.
        fault.before =
            MakeHeader(FRAME_MAGIC, static_cast<std::uint32_t>(pick(0, SOME_TYPE_MAX)), 0);
        break;
    case OVERSIZE:
        // At least one byte beyond PAYLOAD_MAX and at most four times it. SendReply states the
        // padded size in the header, so the frame is too long but well formed.
        fault.padTo = static_cast<std::size_t>(pick(OVERSIZE_MIN, OVERSIZE_MAX));
        break;
    case FOREIGN_FRAME:
        fault.before = MakeFrame(
            static_cast<std::uint32_t>(pick(FOREIGN_TYPE_MIN, FOREIGN_TYPE_MAX)),
            std::vector<std::uint8_t>(static_cast<std::size_t>(pick(1, FOREIGN_PAYLOAD_MAX))));
        break;
    case ZERO_OR_LATE:
        // Only a status reply is emptied; the replies to the other requests come late instead.
        if (kind == ReplyKind::Status) {
            fault.zeroSize = true;
        } else {
            fault.delay = std::chrono::milliseconds(LATE_REQUEST_MS);
        }
        break;
    default:
        // Now and then the board goes away.
        if (pick(1, CLOSE_ONE_IN) == 1) {
            fault.closeInstead = true;
        } else if (kind != ReplyKind::Status) {
            fault.otherKind = true;
        }
        break;
    }
    return fault;
}

// ---- Internals -------------------------------------------------------------------------------

struct SimServer::Connection {
    // Counted from 1 in order of acceptance; the received frames and the capture name the
    // connection by the same number.
    std::uint64_t id = 0;
    std::string peer;
    std::mutex sendMutex; // guards fd against the close, and keeps each send whole
    // Goes to -1 when Serve has closed it, so a later Send or Shutdown cannot reach a descriptor
    // number the system has given to something else.
    int fd = -1;
    // Says that the connection is to end: Send refuses from then on and Serve leaves its loop. It
    // does not mean that the thread has finished.
    std::atomic<bool> closing{false};
    // Set by Serve when its cleanup is over; from then on Reap may join the thread without a long
    // wait.
    std::atomic<bool> done{false};
    std::thread thread;
    std::shared_ptr<SimCapture> capture; // set before the thread starts
    // CloseAfterFrames bookkeeping, under Impl::mutex.
    std::uint64_t closeArm = 0;
    std::size_t closeCount = 0;
    // Status requests and output blocks received, under Impl::mutex.
    std::uint64_t requests = 0;
    // Grows before the bytes that can end a step leave (see ConnectionMark).
    std::atomic<std::uint64_t> stepEnds{0};

    void Shutdown() {
        // Set before the lock is asked for, so a Send that gets the lock first after this already
        // refuses. The shutdown then ends a receive that Serve is blocked in, while the closing of
        // the descriptor is left to Serve.
        closing = true;
        std::lock_guard lock(sendMutex);
        if (fd >= 0) {
            ::shutdown(fd, SHUT_RDWR);
        }
    }
    // `ends`: the steps of the peer these bytes can end (StepEnds).
    bool Send(const std::uint8_t* data, std::size_t size, std::uint64_t ends) {
        std::lock_guard lock(sendMutex);
        // Tested under the lock, since Serve closes the descriptor and sets it to -1 under the
        // same lock.
        if (fd < 0 || closing) {
            return false;
        }
        // Counted even if the send then fails, because part of the bytes may have left.
        stepEnds += ends;
        if (!SendAll(fd, data, size)) {
            return false;
        }
        // Under the send lock, so the capture holds the segments in the order they left.
        Captured(true, data, size);
        return true;
    }
    // Bytes sent in one piece, counted for the steps they can end.
    bool Send(const std::vector<std::uint8_t>& bytes) {
        return Send(bytes.data(), bytes.size(), StepEnds(bytes.data(), bytes.size()));
    }
    void Captured(bool fromServer, const std::uint8_t* data, std::size_t size) const {
        if (capture && size != 0) {
            capture->Segment(id, fromServer, data, size);
        }
    }
};

// State shared by the owner's calls, the accept thread and the connection threads. `mutex` and a
// connection's sendMutex are not held together: lists are copied under `mutex` and used after its
// release, so a peer that reads slowly holds up its own connection's sends and not the whole
// server. Keep it so when adding calls.
struct SimServer::Impl {
    SimServerOptions options;
    std::unique_ptr<BoardModel> ownModel;
    // Points at ownModel or at a model of the caller's, which then has to outlive the server, as
    // connection threads use it until the destructor has joined them.
    BoardModel* model = nullptr;
    std::unique_ptr<SimBootLoader> ownBootLoader;
    SimBootLoader* bootLoader = nullptr;

    std::atomic<bool> stopping{false};

    // Listener: changed by the owner's thread only (construction, StopListening, Restart).
    std::mutex listenMutex;
    int listenFd = -1;
    // Bound to the port from the first listen on and never listening: the port stays this
    // server's while it does not listen (StopListening, Restart), so nothing else takes it in
    // between, and connection attempts meanwhile are refused.
    int keeperFd = -1;
    // Separate from `stopping`, so the listener can go while connections carry on.
    std::atomic<bool> acceptStop{false};
    std::thread acceptThread;
    // 0 until the first successful listen; after that it keeps the port for Restart.
    std::atomic<std::uint16_t> port{0};
    std::atomic<bool> listening{false};

    // Everything else, under `mutex`; `cond` tells waiters about frames, connections and stop.
    mutable std::mutex mutex;
    std::condition_variable cond;
    // Shared pointers, because a connection can be reaped from this list while SendRaw or DropAll
    // still works on a copy.
    std::vector<std::shared_ptr<Connection>> connections;
    std::uint64_t accepted = 0;
    std::deque<ReceivedFrame> frames;
    // 0 keeps all frames.
    std::size_t frameLimit = 0;
    std::uint64_t frameSequence = 0;
    std::uint64_t protocolErrors = 0;
    std::uint64_t incompleteFrames = 0;
    std::uint64_t cuts = 0;
    std::array<std::uint64_t, REPLY_KINDS> replies{};
    std::array<std::deque<ReplyFault>, REPLY_KINDS> queued;
    std::array<std::optional<ReplyFault>, REPLY_KINDS> standing;
    std::deque<ReplyFault> bootQueued;
    FaultChooser chooser;
    // Counts fault choices of all kinds together, on all connections.
    std::uint64_t replyIndex = 0;
    bool withholdAll = false;
    std::chrono::milliseconds delayAll{0};
    std::size_t closeAfter = 0;
    bool closeEvery = false;
    // Raised whenever the close fault is set or cleared. A connection whose own number differs
    // starts its count afresh at its next frame, so there is no need to go through all
    // connections.
    std::uint64_t closeArm = 0;
    LogSink log;
    bool verbose = false;
    std::shared_ptr<SimCapture> capture;

    void Log(const std::string& line) {
        // The sink is copied and called without the mutex, so it may call back into the server.
        // Several connection threads can call it at the same time.
        LogSink sink;
        {
            std::lock_guard lock(mutex);
            sink = log;
        }
        if (sink) {
            sink(line);
        }
    }
    bool Verbose() {
        std::lock_guard lock(mutex);
        // Also false when no sink is set, which spares the callers from building lines that nobody
        // reads.
        return verbose && log;
    }

    bool Listen();
    void CloseListener();
    void AcceptLoop();
    void Reap(bool all);
    void Serve(const std::shared_ptr<Connection>& conn);
    // False when the connection is to end.
    bool Handle(Connection& conn, const ReceivedFrame& frame);
    bool SendReply(Connection& conn, ReplyKind kind);
    // The boot loader's reply, through the next queued boot reply fault if there is one.
    bool SendBootReply(Connection& conn, const std::vector<std::uint8_t>& reply);
    bool SendInPieces(Connection& conn, const std::vector<std::uint8_t>& frame, std::size_t chunk,
                      std::chrono::milliseconds pause);
    std::optional<ReplyFault> PickFault(ReplyKind kind);
    std::vector<std::uint8_t> ReplyPayload(ReplyKind kind, std::uint32_t& type);
    // Waits `span` unless the server stops or the connection closes first (then false).
    bool Pause(Connection& conn, std::chrono::milliseconds span);
    bool CountForClose(Connection& conn);
    // A connection ended inside a frame (`begun`) that the server did not cut short itself.
    void CountIncomplete(const Connection& conn, bool begun) {
        if (begun && !conn.closing && !stopping) {
            std::lock_guard lock(mutex);
            ++incompleteFrames;
        }
    }
    void DropAll();
};

namespace {

// A loopback TCP socket bound to `addr` with SO_REUSEADDR, or -1.
int BoundSocket(const sockaddr_in& addr) {
    // Close-on-exec, so a child program does not inherit the socket and hold the port.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    // Has to be set before bind, on both sockets: the keeper and the listener share one port,
    // which bind would refuse without it.
    const int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

bool SimServer::Impl::Listen() {
    std::lock_guard lock(listenMutex);
    // Already listening counts as success, so a needless Restart starts no second accept thread.
    if (listenFd >= 0) {
        return true;
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    // A port obtained earlier wins over the option. With option 0 the first listen lets the system
    // choose, and each later one asks for that same port.
    addr.sin_port = htons(port != 0 ? port.load() : options.port);
    if (::inet_pton(AF_INET, options.address.c_str(), &addr.sin_addr) != 1) {
        return false;
    }
    // The keeper first: a listener already bound would refuse it the port.
    const bool firstListen = keeperFd < 0;
    if (firstListen) {
        keeperFd = BoundSocket(addr);
        if (keeperFd < 0) {
            return false;
        }
        // Reads the real port back into addr. If 0 was asked for and the system gave 41000, the
        // listener below binds 41000 and not another free port.
        socklen_t length = sizeof addr;
        ::getsockname(keeperFd, reinterpret_cast<sockaddr*>(&addr), &length);
    }
    const int fd = BoundSocket(addr);
    if (fd < 0 || ::listen(fd, LISTEN_BACKLOG) != 0) {
        if (fd >= 0) {
            ::close(fd);
        }
        // Undoes only a keeper made by this call; one from an earlier listen stays and goes on
        // holding the port.
        if (firstListen) {
            ::close(keeperFd);
            keeperFd = -1;
        }
        return false;
    }
    port = ntohs(addr.sin_port);
    listenFd = fd;
    // Cleared before the thread starts, as the last CloseListener left it set and the loop would
    // end at once.
    acceptStop = false;
    listening = true;
    // Started last: the loop reads listenFd without a lock, which works because the value is set
    // before the thread exists and changes only after it is joined.
    acceptThread = std::thread([this] { AcceptLoop(); });
    return true;
}

void SimServer::Impl::CloseListener() {
    std::lock_guard lock(listenMutex);
    if (listenFd < 0) {
        return;
    }
    // The loop sees the flag after its current poll, at most about ACCEPT_POLL_MS later. It must
    // not take listenMutex itself, since that is held here during the join.
    acceptStop = true;
    acceptThread.join();
    ::close(listenFd);
    listenFd = -1;
    listening = false;
}

void SimServer::Impl::AcceptLoop() {
    while (!acceptStop) {
        pollfd p{listenFd, POLLIN, 0};
        const int ready = ::poll(&p, 1, ACCEPT_POLL_MS);
        // Done on every turn, also when nobody connects, so ended connections are joined soon
        // while the server listens.
        Reap(false);
        if (ready <= 0) {
            continue;
        }
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        const int fd =
            ::accept4(listenFd, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
        // The peer may have gone between poll and accept; the loop just goes on to the next turn.
        if (fd < 0) {
            continue;
        }
        auto conn = std::make_shared<Connection>();
        conn->fd = fd;
        char text[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
        conn->peer = std::string(text) + ":" + std::to_string(ntohs(peer.sin_port));
        sockaddr_in local{};
        socklen_t localLength = sizeof local;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLength);
        {
            std::lock_guard lock(mutex);
            conn->id = ++accepted;
            // Takes the current arm number, so a new connection counts towards an already armed
            // close from its first frame.
            conn->closeArm = closeArm;
            conn->capture = capture;
            // The handshake is in the capture before anything can be sent on the connection.
            if (capture) {
                // Converted to host byte order, as CaptureEndpoint asks. The capture has its own
                // lock, taken here inside `mutex`, and it does not call back.
                capture->Opened(conn->id, {ntohl(peer.sin_addr.s_addr), ntohs(peer.sin_port)},
                                {ntohl(local.sin_addr.s_addr), ntohs(local.sin_port)});
            }
            // The connection is in the list before its thread runs, so a frame from it cannot turn
            // up for an unlisted connection.
            connections.push_back(conn);
        }
        cond.notify_all();
        Log("connection " + std::to_string(conn->id) + " from " + conn->peer + " opened");
        // The lambda holds its own reference, which keeps the Connection alive for as long as the
        // thread runs.
        conn->thread = std::thread([this, conn] { Serve(conn); });
    }
}

// Joins the finished connections, or with `all` every one of them. With `all` it waits for threads
// still at work, so DropAll has to come first or a silent peer would hold it up.
void SimServer::Impl::Reap(bool all) {
    std::vector<std::shared_ptr<Connection>> finished;
    {
        std::lock_guard lock(mutex);
        // Stable, so the connections that stay keep their order of acceptance.
        auto keep = std::stable_partition(connections.begin(), connections.end(),
                                          [all](const auto& c) { return !all && !c->done; });
        finished.assign(keep, connections.end());
        connections.erase(keep, connections.end());
    }
    // Joined after the mutex is released, because a thread that is still ending needs the mutex to
    // count its cut and to log.
    for (auto& conn : finished) {
        if (conn->thread.joinable()) {
            conn->thread.join();
        }
    }
}

void SimServer::Impl::DropAll() {
    std::vector<std::shared_ptr<Connection>> open;
    {
        std::lock_guard lock(mutex);
        // Shutdown waits for the sendMutex of each connection, so the work is done on a copy and
        // not under the server's mutex.
        open = connections;
    }
    for (auto& conn : open) {
        conn->Shutdown();
    }
    cond.notify_all();
}

void SimServer::Impl::Serve(const std::shared_ptr<Connection>& conn) {
    const int fd = conn->fd; // only Serve closes it
    // Tells a connection the peer ended from one the server cut. It becomes true only where a
    // receive came up short while `closing` was not set.
    bool peerEnded = false;
    while (!stopping && !conn->closing) {
        std::array<std::uint8_t, FRAME_HEADER_SIZE> header{};
        const std::size_t headerGot = ReceiveAll(fd, header.data(), header.size());
        if (headerGot != header.size()) {
            conn->Captured(false, header.data(), headerGot);
            // No bytes at all means a close between two frames, which is a normal end; a partial
            // header is an incomplete frame.
            CountIncomplete(*conn, headerGot != 0);
            peerEnded = !conn->closing;
            break;
        }
        ReceivedFrame frame;
        frame.connection = conn->id;
        frame.magic = GetU32LE(header.data());
        frame.type = GetU32LE(header.data() + FRAME_TYPE_OFFSET);
        frame.size = GetU32LE(header.data() + FRAME_SIZE_OFFSET);
        frame.bytes.assign(header.begin(), header.end());
        // The size is tested before the buffer grows, so a header cannot ask for more than
        // FRAME_SIZE_LIMIT bytes. After either error the next frame's start is unknown, so the
        // connection ends below.
        const bool broken = frame.magic != FRAME_MAGIC || frame.size > FRAME_SIZE_LIMIT;
        if (!broken) {
            frame.bytes.resize(FRAME_HEADER_SIZE + frame.size);
            const std::size_t got =
                ReceiveAll(fd, frame.bytes.data() + FRAME_HEADER_SIZE, frame.size);
            if (got != frame.size) {
                conn->Captured(false, frame.bytes.data(), FRAME_HEADER_SIZE + got);
                CountIncomplete(*conn, true);
                peerEnded = !conn->closing;
                break;
            }
        }
        // One segment per frame, as the panel sends each frame in one call.
        conn->Captured(false, frame.bytes.data(), frame.bytes.size());
        frame.when = Clock::now();
        {
            std::lock_guard lock(mutex);
            // Numbered under the same lock as the push, so the order in `frames` is the order of
            // the numbers across all connections.
            frame.sequence = ++frameSequence;
            // Only these two types ask for a status reply; frames of other types do not take a
            // request number.
            if (!broken && (frame.type == MSG_STATUS_REQUEST || frame.type == MSG_SET_OUTPUTS)) {
                frame.request = ++conn->requests;
            }
            // A broken frame is kept too, with only its header bytes, so tests can look at what
            // arrived.
            frames.push_back(frame);
            if (frameLimit != 0 && frames.size() > frameLimit) {
                frames.pop_front();
            }
            if (broken) {
                ++protocolErrors;
            }
        }
        // Signalled before the frame is handled, so WaitForFrame can return before the model has
        // changed or the reply has left.
        cond.notify_all();
        if (broken) {
            Log("connection " + std::to_string(conn->id) + ": broken frame header " +
                Hex(header.data(), header.size()) + ", closing");
            break;
        }
        // Stands between recording and handling: the frame that trips the close is in Frames(),
        // but it is not applied and gets no reply.
        if (CountForClose(*conn)) {
            Log("connection " + std::to_string(conn->id) + ": closing after frame (fault)");
            break;
        }
        if (!Handle(*conn, frame)) {
            break;
        }
    }
    // Set before the close, so that other threads' sends refuse and a Pause ends false.
    conn->closing = true;
    {
        // Waits for a send in progress, so the descriptor is not closed under it.
        std::lock_guard lock(conn->sendMutex);
        ::close(conn->fd);
        conn->fd = -1;
    }
    // Every way out of the loop other than a receive that ended by itself counts as a cut.
    if (!peerEnded) {
        std::lock_guard lock(mutex);
        ++cuts;
    }
    // Comes after fd is -1, when no Send can add a segment, so the closing packets are the last of
    // this flow.
    if (conn->capture) {
        conn->capture->Closed(conn->id);
    }
    Log("connection " + std::to_string(conn->id) + " closed");
    // Last of the state changes: whoever sees `done` also finds the cut counted and the capture
    // closed.
    conn->done = true;
    cond.notify_all();
}

// With CloseAfterFrames(3, false), a connection's first two frames return false and its third
// returns true and disarms the fault for all. With everyConnection it stays armed, and each
// connection is closed at its own third frame.
bool SimServer::Impl::CountForClose(Connection& conn) {
    std::lock_guard lock(mutex);
    if (closeAfter == 0) {
        return false;
    }
    if (conn.closeArm != closeArm) {
        conn.closeArm = closeArm;
        conn.closeCount = 0;
    }
    if (++conn.closeCount < closeAfter) {
        return false;
    }
    if (!closeEvery) {
        closeAfter = 0;
    }
    return true;
}

// Needs a frame that passed Serve's checks, since it relies on `size` bytes really being there
// behind the header. Runs on the connection's own thread, without any lock held.
bool SimServer::Impl::Handle(Connection& conn, const ReceivedFrame& frame) {
    const std::uint8_t* payload = frame.bytes.data() + FRAME_HEADER_SIZE;
    const std::size_t size = frame.size;
    const std::string who = "connection " + std::to_string(conn.id) + ": ";
    switch (frame.type) {
    case MSG_STATUS_REQUEST:
        if (Verbose()) {
            Log(who + "status request");
        }
        return SendReply(conn, ReplyKind::Status);
    case MSG_SET_OUTPUTS: {
        const OutputCommands before = model->ReportedCommands();
        const PwmValues pwmBefore = model->Pwm();
        model->ApplyOutputBlock(payload, size);
        const OutputCommands after = model->ReportedCommands();
        const PwmValues pwmAfter = model->Pwm();
        // Panels may repeat the same outputs over and over; unless verbose, only a block that
        // changed something is logged.
        if (before != after || pwmBefore != pwmAfter || Verbose()) {
            std::ostringstream line;
            line << who << "set outputs";
            for (const std::uint8_t code : after) {
                line << ' ' << static_cast<int>(code);
            }
            line << ", PWM " << pwmAfter[0] << ' ' << pwmAfter[1];
            Log(line.str());
        }
        return SendReply(conn, ReplyKind::Status);
    }
    case MSG_GET_CONFIG:
        Log(who + "get configuration");
        return SendReply(conn, ReplyKind::Config);
    case MSG_IDENTIFY:
        Log(who + "identify");
        return SendReply(conn, ReplyKind::Identify);
    case MSG_SET_CONFIG:
        model->StoreConfig(payload, size);
        // The model gets the whole payload; only the log line is cut to the length of one record.
        // No reply goes out for this type.
        Log(who + "set configuration " + Hex(payload, std::min(size, CONFIG_RECORD_SIZE)));
        return true;
    case MSG_CALIBRATE:
        // Both the channel and the command byte must be present before they are read.
        if (size >= 2) {
            model->Calibrate(payload[0], payload[1]);
            Log(who + "calibrate channel " + std::to_string(payload[0]) + " command " +
                std::to_string(payload[1]));
        } else {
            Log(who + "calibrate frame too short, ignored");
        }
        return true;
    case MSG_RESET:
        Log(who + "reset: rebooting, every connection dropped");
        model->Reset();
        // Includes the connection that asked for the reset, so its peer sees a close and no reply.
        DropAll();
        return false;
    case MSG_BOOT: {
        if (Verbose()) {
            Log(who + "boot loader frame of " + std::to_string(size) + " bytes");
        }
        const SimBootLoader::Reply reply = bootLoader->Handle(payload, size);
        // The reply goes out before dropConnection is looked at, so a final answer reaches the
        // peer ahead of the close.
        if (!reply.bytes.empty() && !SendBootReply(conn, reply.bytes)) {
            return false;
        }
        if (reply.dropConnection) {
            Log(who + "boot loader drops the connection");
            return false;
        }
        return true;
    }
    default:
        Log(who + "frame of unknown type " + std::to_string(frame.type) + " with " +
            std::to_string(size) + " bytes dropped");
        return true;
    }
}

// The first source that applies wins: withhold all, then the queue, the standing fault, the
// general delay and last the chooser. Nothing found means a normal reply.
std::optional<ReplyFault> SimServer::Impl::PickFault(ReplyKind kind) {
    FaultChooser choose;
    std::uint64_t index = 0;
    {
        std::lock_guard lock(mutex);
        // Advances for every reply, also where another source decides, so the chooser may see
        // gaps: if reply 0 used a queued fault, its first index is 1.
        index = replyIndex++;
        const std::size_t k = KindIndex(kind);
        // Comes before the queue, so queued faults are not used up while all replies are withheld.
        if (withholdAll) {
            ReplyFault fault;
            fault.withhold = true;
            return fault;
        }
        if (!queued[k].empty()) {
            ReplyFault fault = queued[k].front();
            queued[k].pop_front();
            return fault;
        }
        if (standing[k]) {
            return standing[k];
        }
        if (delayAll.count() > 0) {
            ReplyFault fault;
            fault.delay = delayAll;
            return fault;
        }
        choose = chooser;
    }
    // Called without the mutex, so the chooser may use the server's methods. Connections have
    // threads of their own, so it has to cope with calls at the same time.
    if (choose) {
        return choose(kind, index);
    }
    return std::nullopt;
}

// Reads the model at the moment of the call and sets `type` to match, so when it is called decides
// which state the peer sees.
std::vector<std::uint8_t> SimServer::Impl::ReplyPayload(ReplyKind kind, std::uint32_t& type) {
    switch (kind) {
    case ReplyKind::Status:
        type = MSG_STATUS;
        return model->StatusRun();
    case ReplyKind::Config: {
        type = MSG_GET_CONFIG;
        const ConfigRecord record = model->Config();
        return std::vector<std::uint8_t>(record.begin(), record.end());
    }
    case ReplyKind::Identify: {
        type = MSG_IDENTIFY;
        const Identification id = model->IdentificationBytes();
        return std::vector<std::uint8_t>(id.begin(), id.end());
    }
    }
    return {};
}

bool SimServer::Impl::Pause(Connection& conn, std::chrono::milliseconds span) {
    std::unique_lock lock(mutex);
    // wait_for returns the predicate's value, so the negation is true only if the span passed with
    // neither flag set. The mutex is free during the wait, and other connections go on.
    return !cond.wait_for(lock, span, [&] { return stopping || conn.closing; });
}

// Returns false when the connection is to end, and true also for a withheld reply. The steps of a
// fault run in a fixed order: delay, withhold, close, bytes before, late pause, and then the
// altered frame.
bool SimServer::Impl::SendReply(Connection& conn, ReplyKind kind) {
    const std::optional<ReplyFault> fault = PickFault(kind);
    const std::string who = "connection " + std::to_string(conn.id) + ": ";
    ReplyKind sent = kind;
    if (fault && fault->otherKind) {
        // Configuration and identification stand in for each other; a status request gets the
        // configuration.
        sent = kind == ReplyKind::Identify ? ReplyKind::Config
               : kind == ReplyKind::Config ? ReplyKind::Identify
                                           : ReplyKind::Config;
    }
    std::uint32_t type = 0;
    std::optional<std::vector<std::uint8_t>> early;
    if (fault && fault->lateBy.count() > 0) {
        // With lateBy the payload is taken before the pauses, so the reply carries old values.
        // With a plain delay it is read afterwards and is up to date.
        early = ReplyPayload(sent, type);
    }
    if (fault) {
        if (fault->delay.count() > 0 && !Pause(conn, fault->delay)) {
            return false;
        }
        if (fault->withhold) {
            if (Verbose()) {
                Log(who + KindName(kind) + " reply withheld (fault)");
            }
            return true;
        }
        if (fault->closeInstead) {
            Log(who + "closing instead of a " + KindName(kind) + " reply (fault)");
            return false;
        }
        if (!fault->before.empty() && !conn.Send(fault->before)) {
            return false;
        }
        if (fault->lateBy.count() > 0 && !Pause(conn, fault->lateBy)) {
            return false;
        }
    }
    std::vector<std::uint8_t> payload = early ? *early : ReplyPayload(sent, type);
    std::uint32_t magic = FRAME_MAGIC;
    std::size_t chunk = 0;
    std::chrono::milliseconds pause{0};
    if (fault) {
        if (fault->type) {
            type = *fault->type;
        }
        // Padding, cutting and emptying apply in this order. A payload of 10 with padTo 20 and
        // cutTo 15 ends up at 15, and zeroSize overrides both. A cutTo of 0 means no cut.
        if (fault->padTo > payload.size()) {
            payload.resize(fault->padTo, fault->padByte);
        }
        if (fault->cutTo != 0 && fault->cutTo < payload.size()) {
            payload.resize(fault->cutTo);
        }
        if (fault->zeroSize) {
            payload.clear();
        }
        if (fault->wrongMagic) {
            magic = WRONG_MAGIC;
        }
        chunk = fault->splitChunk;
        pause = fault->splitPause;
    }
    std::vector<std::uint8_t> frame =
        MakeHeader(magic, type, static_cast<std::uint32_t>(payload.size()));
    frame.insert(frame.end(), payload.begin(), payload.end());
    if (!SendInPieces(conn, frame, chunk, pause)) {
        return false;
    }
    {
        std::lock_guard lock(mutex);
        // Counted under the kind that was asked for, even if another was sent. Withheld and closed
        // replies have returned before this point.
        ++replies[KindIndex(kind)];
    }
    return true;
}

bool SimServer::Impl::SendInPieces(Connection& conn, const std::vector<std::uint8_t>& frame,
                                   std::size_t chunk, std::chrono::milliseconds pause) {
    // A chunk of 0 means no splitting, and a chunk as long as the frame would be one piece anyway.
    if (chunk == 0 || chunk >= frame.size()) {
        return conn.Send(frame);
    }
    // The whole frame is counted before its first piece leaves; every later piece of bytes
    // that are no frame can end a step by the quiet time before it.
    const std::uint64_t laterEnds = IsWholeFrames(frame.data(), frame.size()) ? 0 : 1;
    // A frame of 30 bytes with chunk 12 leaves as 12, 12 and 6, with the pause before the second
    // and third piece. The send lock is taken anew for each piece.
    for (std::size_t at = 0; at < frame.size(); at += chunk) {
        if (at != 0 && pause.count() > 0 && !Pause(conn, pause)) {
            return false;
        }
        const std::uint64_t ends = at == 0 ? StepEnds(frame.data(), frame.size()) : laterEnds;
        if (!conn.Send(frame.data() + at, std::min(chunk, frame.size() - at), ends)) {
            return false;
        }
    }
    return true;
}

// Takes faults from bootQueued alone, so the standing, general and chosen faults leave boot
// replies as they are. Of a fault it uses the timing, the bytes before, the close and the split,
// and not the fields that alter a payload. RepliesSent does not count these replies.
bool SimServer::Impl::SendBootReply(Connection& conn, const std::vector<std::uint8_t>& reply) {
    std::optional<ReplyFault> fault;
    {
        std::lock_guard lock(mutex);
        if (!bootQueued.empty()) {
            fault = bootQueued.front();
            bootQueued.pop_front();
        }
    }
    if (!fault) {
        return conn.Send(reply);
    }
    const std::string who = "connection " + std::to_string(conn.id) + ": ";
    if (fault->delay.count() > 0 && !Pause(conn, fault->delay)) {
        return false;
    }
    if (fault->withhold) {
        // The connection goes on; the peer just hears nothing for this line.
        return true;
    }
    if (fault->closeInstead) {
        // The line has been taken: a board that drops right after it flashed the line.
        Log(who + "boot loader took the line, closing before the reply (fault)");
        return false;
    }
    if (!fault->before.empty() && !conn.Send(fault->before)) {
        return false;
    }
    if (fault->lateBy.count() > 0 && !Pause(conn, fault->lateBy)) {
        return false;
    }
    return SendInPieces(conn, reply, fault->splitChunk, fault->splitPause);
}

// ---- SimServer -------------------------------------------------------------------------------

SimServer::SimServer() : SimServer(SimServerOptions{}) {}

SimServer::SimServer(const SimServerOptions& options) : m_impl(std::make_unique<Impl>()) {
    m_impl->options = options;
    m_impl->ownModel = std::make_unique<BoardModel>();
    // Model and boot loader must be in place before Listen, as a connection can come in as soon as
    // it starts the accept thread.
    m_impl->model = m_impl->ownModel.get();
    m_impl->ownBootLoader = std::make_unique<SimBootLoader>();
    m_impl->bootLoader = m_impl->ownBootLoader.get();
    // A failure does not throw; Listening() then returns false, and Restart can try again.
    m_impl->Listen();
}

// The model, and the boot loader if one is given, stay the caller's and must outlive the server. A
// null boot loader gets one of the server's own.
SimServer::SimServer(const SimServerOptions& options, BoardModel& model, SimBootLoader* bootLoader)
    : m_impl(std::make_unique<Impl>()) {
    m_impl->options = options;
    m_impl->model = &model;
    if (bootLoader == nullptr) {
        m_impl->ownBootLoader = std::make_unique<SimBootLoader>();
        bootLoader = m_impl->ownBootLoader.get();
    }
    m_impl->bootLoader = bootLoader;
    m_impl->Listen();
}

SimServer::~SimServer() {
    // Set first, so threads in a Pause or between two frames leave by themselves.
    m_impl->stopping = true;
    m_impl->cond.notify_all();
    // Joined before DropAll and Reap: afterwards no connection can be added behind DropAll's copy,
    // and no thread member is still being assigned while Reap reads it.
    m_impl->CloseListener();
    if (m_impl->keeperFd >= 0) {
        ::close(m_impl->keeperFd);
    }
    // Must come before Reap(true), whose joins would otherwise wait for peers to close.
    m_impl->DropAll();
    m_impl->Reap(true);
}

BoardModel& SimServer::Model() {
    return *m_impl->model;
}
SimBootLoader& SimServer::BootLoader() {
    return *m_impl->bootLoader;
}

bool SimServer::Listening() const {
    return m_impl->listening;
}
std::uint16_t SimServer::Port() const {
    return m_impl->port;
}
const std::string& SimServer::Address() const {
    return m_impl->options.address;
}

void SimServer::StopListening() {
    // Connections already accepted go on. Nothing reaps them until the server listens again or is
    // destroyed.
    m_impl->CloseListener();
}

bool SimServer::Restart() {
    // Comes back on the same port as before, which the keeper has held meanwhile.
    return m_impl->Listen();
}

void SimServer::DropConnections() {
    m_impl->DropAll();
}

std::size_t SimServer::ConnectionCount() const {
    std::lock_guard lock(m_impl->mutex);
    // Ended connections can stay in the list until the next Reap, so they are left out by their
    // `done` flag.
    return static_cast<std::size_t>(std::count_if(m_impl->connections.begin(),
                                                  m_impl->connections.end(),
                                                  [](const auto& c) { return !c->done; }));
}

std::uint64_t SimServer::AcceptedCount() const {
    std::lock_guard lock(m_impl->mutex);
    return m_impl->accepted;
}

// Returns true as soon as `count` connections are open at once, and false at the deadline. One
// that opened and ended before the call does not count.
bool SimServer::WaitForConnections(std::size_t count, std::chrono::milliseconds deadline) {
    std::unique_lock lock(m_impl->mutex);
    return m_impl->cond.wait_for(lock, deadline, [&] {
        return static_cast<std::size_t>(
                   std::count_if(m_impl->connections.begin(), m_impl->connections.end(),
                                 [](const auto& c) { return !c->done; })) >= count;
    });
}

bool SimServer::WaitForAccepted(std::uint64_t count, std::chrono::milliseconds deadline) {
    std::unique_lock lock(m_impl->mutex);
    // Counts every connection ever accepted, so it also catches one that has ended already.
    return m_impl->cond.wait_for(lock, deadline, [&] { return m_impl->accepted >= count; });
}

bool SimServer::SendRaw(std::uint64_t connection, const std::vector<std::uint8_t>& bytes) {
    std::shared_ptr<Connection> target;
    {
        std::lock_guard lock(m_impl->mutex);
        for (const auto& c : m_impl->connections) {
            if (c->id == connection && !c->done) {
                target = c;
            }
        }
    }
    // The shared pointer keeps the connection alive after the mutex is released; if it closed
    // meanwhile, Send returns false. Faults do not apply to these bytes.
    return target && target->Send(bytes);
}

std::uint64_t SimServer::Cuts() const {
    std::lock_guard lock(m_impl->mutex);
    return m_impl->cuts;
}

ConnectionMarks SimServer::Marks() const {
    // One lock for the whole snapshot, so the accepted count and the list belong to the same
    // moment.
    std::lock_guard lock(m_impl->mutex);
    ConnectionMarks marks;
    marks.accepted = m_impl->accepted;
    for (const auto& c : m_impl->connections) {
        marks.open.push_back({c->id, c->requests, c->stepEnds.load()});
    }
    return marks;
}

bool SimServer::SendRawToAll(const std::vector<std::uint8_t>& bytes) {
    std::vector<std::shared_ptr<Connection>> open;
    {
        std::lock_guard lock(m_impl->mutex);
        open = m_impl->connections;
    }
    // True if at least one connection took the bytes, even if others refused.
    bool any = false;
    for (const auto& c : open) {
        if (!c->done && c->Send(bytes)) {
            any = true;
        }
    }
    return any;
}

std::vector<ReceivedFrame> SimServer::Frames() const {
    std::lock_guard lock(m_impl->mutex);
    // A copy, so the caller can go through it while new frames arrive.
    return std::vector<ReceivedFrame>(m_impl->frames.begin(), m_impl->frames.end());
}

std::vector<ReceivedFrame> SimServer::FramesOfType(std::uint32_t type) const {
    std::lock_guard lock(m_impl->mutex);
    std::vector<ReceivedFrame> out;
    std::copy_if(m_impl->frames.begin(), m_impl->frames.end(), std::back_inserter(out),
                 [type](const ReceivedFrame& f) { return f.type == type; });
    return out;
}

std::vector<ReceivedFrame> SimServer::FramesOfConnection(std::uint64_t connection) const {
    std::lock_guard lock(m_impl->mutex);
    std::vector<ReceivedFrame> out;
    std::copy_if(m_impl->frames.begin(), m_impl->frames.end(), std::back_inserter(out),
                 [connection](const ReceivedFrame& f) { return f.connection == connection; });
    return out;
}

std::size_t SimServer::FrameCount() const {
    std::lock_guard lock(m_impl->mutex);
    return m_impl->frames.size();
}

void SimServer::ClearFrames() {
    std::lock_guard lock(m_impl->mutex);
    m_impl->frames.clear();
}

void SimServer::SetFrameLimit(std::size_t maxKept) {
    std::lock_guard lock(m_impl->mutex);
    m_impl->frameLimit = maxKept;
    // Trims at once, oldest first, rather than waiting for the next frame. Later frames are
    // trimmed in Serve.
    while (maxKept != 0 && m_impl->frames.size() > maxKept) {
        m_impl->frames.pop_front();
    }
}

// Looks through the frames already kept before it waits, so a frame from before the call can
// match; ClearFrames first if only new ones are wanted. `match` runs with the mutex held and must
// not call the server. Nothing is returned at the deadline or when the server stops.
std::optional<ReceivedFrame>
SimServer::WaitForFrame(const std::function<bool(const ReceivedFrame&)>& match,
                        std::chrono::milliseconds deadline) {
    std::unique_lock lock(m_impl->mutex);
    std::optional<ReceivedFrame> found;
    m_impl->cond.wait_for(lock, deadline, [&] {
        const auto it = std::find_if(m_impl->frames.begin(), m_impl->frames.end(), match);
        if (it != m_impl->frames.end()) {
            found = *it;
        }
        return found.has_value() || m_impl->stopping;
    });
    return found;
}

std::optional<ReceivedFrame> SimServer::WaitForFrameOfType(std::uint32_t type,
                                                           std::chrono::milliseconds deadline) {
    return WaitForFrame([type](const ReceivedFrame& f) { return f.type == type; }, deadline);
}

bool SimServer::WaitForFrameCount(std::size_t count, std::chrono::milliseconds deadline) {
    std::unique_lock lock(m_impl->mutex);
    // Counts the frames kept at the moment, so with a limit of 10 a wait for 11 runs to its
    // deadline.
    return m_impl->cond.wait_for(lock, deadline, [&] { return m_impl->frames.size() >= count; });
}

std::uint64_t SimServer::ProtocolErrors() const {
    std::lock_guard lock(m_impl->mutex);
    return m_impl->protocolErrors;
}

std::uint64_t SimServer::IncompleteFrames() const {
    std::lock_guard lock(m_impl->mutex);
    return m_impl->incompleteFrames;
}

std::uint64_t SimServer::RepliesSent(ReplyKind kind) const {
    std::lock_guard lock(m_impl->mutex);
    // By the kind requested, see SendReply.
    return m_impl->replies[KindIndex(kind)];
}

void SimServer::QueueFault(ReplyKind kind, const ReplyFault& fault) {
    std::lock_guard lock(m_impl->mutex);
    // Each queued fault serves one reply of its kind, in the order queued, on whichever connection
    // asks next.
    m_impl->queued[KindIndex(kind)].push_back(fault);
}

void SimServer::QueueBootFault(const ReplyFault& fault) {
    std::lock_guard lock(m_impl->mutex);
    m_impl->bootQueued.push_back(fault);
}

void SimServer::SetStandingFault(ReplyKind kind, const ReplyFault& fault) {
    std::lock_guard lock(m_impl->mutex);
    // Replaces an earlier standing fault and applies to each reply of the kind until cleared,
    // except where a queued one or WithholdReplies comes first.
    m_impl->standing[KindIndex(kind)] = fault;
}

void SimServer::ClearStandingFault(ReplyKind kind) {
    std::lock_guard lock(m_impl->mutex);
    m_impl->standing[KindIndex(kind)].reset();
}

void SimServer::DelayReplies(std::chrono::milliseconds delay) {
    std::lock_guard lock(m_impl->mutex);
    // 0 turns it off. Replies with a queued or standing fault of their own do not get this delay
    // as well.
    m_impl->delayAll = delay;
}

void SimServer::WithholdReplies(bool withhold) {
    std::lock_guard lock(m_impl->mutex);
    m_impl->withholdAll = withhold;
}

// An n of 0 disarms. Calling it again restarts the count on every connection, also with the same
// n, since the arm number changes.
void SimServer::CloseAfterFrames(std::size_t n, bool everyConnection) {
    std::lock_guard lock(m_impl->mutex);
    m_impl->closeAfter = n;
    m_impl->closeEvery = everyConnection;
    ++m_impl->closeArm;
}

void SimServer::SetFaultChooser(FaultChooser chooser) {
    std::lock_guard lock(m_impl->mutex);
    m_impl->chooser = std::move(chooser);
}

void SimServer::ClearFaults() {
    // A reply that has already picked its fault still carries it out; only later picks see the
    // cleared state.
    std::lock_guard lock(m_impl->mutex);
    for (auto& q : m_impl->queued) {
        q.clear();
    }
    for (auto& s : m_impl->standing) {
        s.reset();
    }
    m_impl->bootQueued.clear();
    m_impl->chooser = nullptr;
    m_impl->withholdAll = false;
    m_impl->delayAll = std::chrono::milliseconds{0};
    m_impl->closeAfter = 0;
    m_impl->closeEvery = false;
    // Makes counts begun under the old setting void, so a later arming starts from zero.
    ++m_impl->closeArm;
}

void SimServer::SetCapture(std::shared_ptr<SimCapture> capture) {
    std::lock_guard lock(m_impl->mutex);
    // Applies to connections accepted from now on; the open ones keep the capture they began with,
    // so each flow stays whole in one file.
    m_impl->capture = std::move(capture);
}

void SimServer::SetLog(LogSink sink, bool verbose) {
    // Sink and flag change together under the lock. An empty sink turns logging off, but a call
    // already under way may still use the old one.
    std::lock_guard lock(m_impl->mutex);
    m_impl->log = std::move(sink);
    m_impl->verbose = verbose;
}

} // namespace sim
