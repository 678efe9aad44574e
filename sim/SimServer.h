#pragma once
// The simulated board's TCP personality: listens on a loopback port, serves the board protocol
// and the boot loader on the same port to several connections at once (one thread each),
// records every frame it receives, and lets tests script faults into its replies.
//
// What it answers:
//   MSG_STATUS_REQUEST, MSG_SET_OUTPUTS (the output block applied first) -> one MSG_STATUS
//   MSG_GET_CONFIG -> MSG_GET_CONFIG with the stored record; MSG_IDENTIFY -> MSG_IDENTIFY with
//   the 52 identification bytes; MSG_CALIBRATE, MSG_SET_CONFIG -> no reply; MSG_RESET -> every
//   connection is dropped and the model reboots its I/O; MSG_BOOT -> SimBootLoader::Handle.
//   Any other type is read whole and dropped. A header with a wrong magic, or one announcing
//   more than FRAME_SIZE_LIMIT bytes, breaks the stream: it is recorded, counted as a protocol
//   error, and the connection is closed.
// The listening address and port never change because of a stored configuration.

#include "sim/BoardModel.h"
#include "sim/Wire.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace sim {

class SimBootLoader;
class SimCapture;

// A magic that is not FRAME_MAGIC, for faults.
inline constexpr std::uint32_t WRONG_MAGIC = 0x11223457;
inline constexpr const char* LOOPBACK_ADDRESS = "127.0.0.1";

// A frame as it arrived: `bytes` holds the header and the whole payload.
struct ReceivedFrame {
    std::uint64_t connection = 0; // 1 for the first connection accepted, 2 for the next, ...
    std::uint64_t sequence = 0;   // 1 for the first frame received by the server, 2 for the next
    std::uint32_t magic = 0;
    std::uint32_t type = 0;
    std::uint32_t size = 0;
    std::vector<std::uint8_t> bytes;
    Clock::time_point when{};
    // For a status request or an output block (the frames a status answers): its place among
    // them on its connection, 1 for the first; 0 for every other frame.
    std::uint64_t request = 0;
};

// One connection at one moment, for telling which frames a peer can have built after it. A
// peer that sends one request per step and starts a step only after the last one ended can
// have built at most `stepEnds` + 1 requests by then: each step after the first needs the end
// of one before it, and a step ends only on something the board sent -- a frame header (every
// place the magic occurs in the bytes sent is counted), or the bytes of something that is no
// frame (stray bytes, a wrong magic, a frame cut short; counted twice, for a quiet end and for
// a header spanning its edge). A connection's end ends no step that the board records.
struct ConnectionMark {
    std::uint64_t connection = 0;
    std::uint64_t requests = 0; // status requests and output blocks received so far
    std::uint64_t stepEnds = 0; // steps the bytes sent so far can have ended, at most
};

struct ConnectionMarks {
    std::uint64_t accepted = 0;       // connections accepted so far: later ones are not marked
    std::vector<ConnectionMark> open; // every connection not yet reaped, closed ones too
};

// The replies a fault can be aimed at.
enum class ReplyKind { Status, Config, Identify };

// How one reply goes wrong. Steps, in order: wait `delay`; then `withhold` (send nothing) or
// `closeInstead` (close the connection, send nothing); then send `before` in a send of its
// own; then build the reply -- `otherKind` (a config request answered with an identification
// reply and vice versa; a status reply is then sent as a MSG_GET_CONFIG reply), `type`
// override, `padTo` (payload padded with `padByte` up to that size, size field to match; use it
// for frames above PAYLOAD_MAX and above FRAME_SIZE_LIMIT), `cutTo` (payload cut to that many
// bytes, size field to match; 0 cuts nothing), `zeroSize` (a lone header of size 0), `wrongMagic`
// (header carries WRONG_MAGIC); then send it whole, or in pieces of `splitChunk` bytes with
// `splitPause` between them. Waits end early when the server stops. A wrong-magic reply still
// carries its payload, which a reader then meets as headers; for a lone wrong-magic header in front
// of a good reply use `before = MakeHeader(WRONG_MAGIC, MSG_STATUS, 0)`. `lateBy`: a slow board
// that answers in order -- the reply is built at once, from the state when the request came, and
// sent that much later, after `delay`; the connection's later replies wait behind it.
struct ReplyFault {
    std::chrono::milliseconds delay{0};
    std::chrono::milliseconds lateBy{0};
    bool withhold = false;
    bool closeInstead = false;
    std::vector<std::uint8_t> before;
    bool otherKind = false;
    std::optional<std::uint32_t> type;
    std::size_t padTo = 0;
    std::uint8_t padByte = 0;
    std::size_t cutTo = 0;
    bool zeroSize = false;
    bool wrongMagic = false;
    std::size_t splitChunk = 0;
    std::chrono::milliseconds splitPause{0};
};

// Frame builders for `ReplyFault::before`, SendRaw and tests.
std::vector<std::uint8_t> MakeHeader(std::uint32_t magic, std::uint32_t type, std::uint32_t size);
std::vector<std::uint8_t> MakeFrame(std::uint32_t type, const std::vector<std::uint8_t>& payload);
// `count` bytes that do not begin with the magic's first byte.
std::vector<std::uint8_t> StrayBytes(std::size_t count);

// A bounded, reproducible fault drawn from `rng`, for soak tests (short delays, splits, stray
// bytes, wrong-magic and zero-size frames in front, oversize padding under FRAME_SIZE_LIMIT,
// now and then a close). Never withholds a reply for good.
ReplyFault RandomFault(std::mt19937_64& rng, ReplyKind kind);

struct SimServerOptions {
    std::string address = LOOPBACK_ADDRESS;
    std::uint16_t port = 0; // 0: an ephemeral port; Port() tells which
};

class SimServer {
public:
    // Called for a reply that has no queued or standing fault; returns the fault to apply, if
    // any. `index` counts the replies of all kinds the server has built so far. Runs on the
    // connection threads, possibly on two at once: a chooser with state (a seeded RNG) locks it.
    using FaultChooser =
        std::function<std::optional<ReplyFault>(ReplyKind kind, std::uint64_t index)>;
    using LogSink = std::function<void(const std::string& line)>;

    // Owns its own model and boot loader; starts listening at once.
    SimServer();
    explicit SimServer(const SimServerOptions& options);
    // Serves a model (and boot loader) owned by the caller, e.g. shared with a SimHid. A null
    // boot loader: the server owns one.
    SimServer(const SimServerOptions& options, BoardModel& model,
              SimBootLoader* bootLoader = nullptr);
    // Stops listening, closes every connection, joins every thread. Never waits on a peer.
    ~SimServer();
    SimServer(const SimServer&) = delete;
    SimServer& operator=(const SimServer&) = delete;

    BoardModel& Model();
    SimBootLoader& BootLoader();

    // ---- Listening and connections ---------------------------------------------------------

    bool Listening() const;
    std::uint16_t Port() const; // the bound port; 0 when listening never succeeded
    const std::string& Address() const;
    // New connections are refused; open ones stay. The port stays bound to the server (never
    // listening) until it is destroyed, so no one else takes it meanwhile.
    void StopListening();
    // Listens again on the same address and port. False when that fails.
    bool Restart();
    // Closes every open connection now.
    void DropConnections();
    std::size_t ConnectionCount() const; // open now
    std::uint64_t AcceptedCount() const; // accepted since construction
    bool WaitForConnections(std::size_t count, std::chrono::milliseconds deadline);
    bool WaitForAccepted(std::uint64_t count, std::chrono::milliseconds deadline);
    // Sends raw bytes on one open connection / on all of them; false if none took them whole.
    bool SendRaw(std::uint64_t connection, const std::vector<std::uint8_t>& bytes);
    bool SendRawToAll(const std::vector<std::uint8_t>& bytes);
    // What each connection has received and sent up to now (see ConnectionMark).
    ConnectionMarks Marks() const;
    // Connections the server ended itself (a drop, a reset, a close fault, a broken stream, the
    // stop): frames still on their way in them are lost. A peer's close does not count.
    std::uint64_t Cuts() const;

    // ---- What arrived ----------------------------------------------------------------------

    std::vector<ReceivedFrame> Frames() const;
    std::vector<ReceivedFrame> FramesOfType(std::uint32_t type) const;
    std::vector<ReceivedFrame> FramesOfConnection(std::uint64_t connection) const;
    std::size_t FrameCount() const; // frames kept now
    void ClearFrames();
    // Keep at most this many frames, dropping the oldest (0: keep all, the default).
    void SetFrameLimit(std::size_t maxKept);
    // Waits until a recorded frame (searched from the first one kept) satisfies `match`.
    std::optional<ReceivedFrame>
    WaitForFrame(const std::function<bool(const ReceivedFrame&)>& match,
                 std::chrono::milliseconds deadline);
    std::optional<ReceivedFrame> WaitForFrameOfType(std::uint32_t type,
                                                    std::chrono::milliseconds deadline);
    bool WaitForFrameCount(std::size_t count, std::chrono::milliseconds deadline);
    // Headers with a wrong magic or a size above FRAME_SIZE_LIMIT received so far.
    std::uint64_t ProtocolErrors() const;
    // Connections the peer ended inside a frame (part of a header or payload had come); a cut
    // made by the server itself (drop, reset, close fault, stop) does not count.
    std::uint64_t IncompleteFrames() const;
    // Replies sent so far, by kind (a withheld or closed-instead reply does not count).
    std::uint64_t RepliesSent(ReplyKind kind) const;

    // ---- Faults ----------------------------------------------------------------------------

    // For the next reply of `kind` only; several queued faults apply to the following replies
    // in order.
    void QueueFault(ReplyKind kind, const ReplyFault& fault);
    // For the next reply of the boot loader only (after the boot loader's own BootFault, if
    // any, built it), several in order: `delay`, `withhold`, `closeInstead` (the line is taken,
    // then the connection drops before the reply), `before` (stray bytes in front), `lateBy`,
    // `splitChunk` and `splitPause`; the other fields do not apply.
    void QueueBootFault(const ReplyFault& fault);
    // For every reply of `kind` that has no queued fault, until cleared.
    void SetStandingFault(ReplyKind kind, const ReplyFault& fault);
    void ClearStandingFault(ReplyKind kind);
    // Every reply without a queued or standing fault is delayed by `delay` (0 ends it).
    void DelayReplies(std::chrono::milliseconds delay);
    // No replies at all while set (requests are still recorded and applied).
    void WithholdReplies(bool withhold);
    // Close a connection right after it has received its n-th frame from now on (counted per
    // connection; connections accepted later count from their start), without answering it.
    // `everyConnection` false: only the first connection to get there, then the fault is gone;
    // true: every connection, until cleared with n = 0.
    void CloseAfterFrames(std::size_t n, bool everyConnection = false);
    // Consulted for replies without a queued or standing fault (soak tests); empty: none.
    void SetFaultChooser(FaultChooser chooser);
    // Drops every queued and standing fault, the chooser, the withhold and close-after settings.
    void ClearFaults();

    // ---- Log -------------------------------------------------------------------------------

    // One line per connection opened or closed and per command (status requests are not
    // logged, set-outputs only when they change the outputs or PWM; everything with `verbose`).
    void SetLog(LogSink sink, bool verbose = false);

    // ---- Capture ---------------------------------------------------------------------------

    // Connections accepted from now on write every segment they receive and send into
    // `capture` (null: no capture for new connections).
    void SetCapture(std::shared_ptr<SimCapture> capture);

private:
    struct Connection;
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace sim
