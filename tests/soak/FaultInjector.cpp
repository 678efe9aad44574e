/*
 * Draws faults at random by weight and arms them in the simulated board, the simulated USB device
 * and the fake hidapi. Some are queued for a single use; others change a state at once and leave
 * an undo in m_timed, which Expire runs when its time is up and ClearAll runs early. m_plugged and
 * m_listening keep a lasting outage from being started twice. m_unsolicited divides the run into
 * stretches with raw bytes and stretches with split replies. Faults that may cut a connection or
 * hold up a reply also leave a note (Cut(), m_cutArmed, the MayWait flags), set apart from the
 * tally's counts.
 */
#include "tests/soak/FaultInjector.h"

#include "board/Frame.h"
#include "sim/SimBootLoader.h"
#include "tests/support/FakeHidapi.h"

#include <array>
#include <string>
#include <thread>

namespace soak {

namespace {

using namespace std::chrono_literals;

// How often each family of faults is drawn.
constexpr int WEIGHT_REPLY = 35;
// The weights are relative, not percentages. They add up to 86, so a standing fault comes up about
// 5 times in 86 draws.
constexpr int WEIGHT_STANDING = 5;
constexpr int WEIGHT_STREAM = 12;
constexpr int WEIGHT_RAW = 15;
constexpr int WEIGHT_BOOT = 6;
constexpr int WEIGHT_USB = 10;
constexpr int WEIGHT_MENU = 3;

// Bounds of the faults: long enough to hurt, short enough that a soak keeps moving.
constexpr int DELAY_MAX_MS = 40;
constexpr int LATE_MIN_MS = 110; // past a request service's 100 ms wait
constexpr int LATE_MAX_MS = 200;
constexpr int STRAY_MAX = 40;
constexpr std::uint32_t SOME_TYPE_MAX = 20; // types 0..20: known and unknown ones
// Foreign types start well above SOME_TYPE_MAX, so a draw from 100..200 cannot give one of the
// types 0..20.
constexpr std::uint32_t FOREIGN_TYPE_MIN = 100;
constexpr std::uint32_t FOREIGN_TYPE_MAX = 200;
constexpr int FOREIGN_PAYLOAD_MAX = 60;
constexpr int OVERSIZE_MAX = 2000;
constexpr int ABOVE_LIMIT_MAX = 64;
constexpr int SPLIT_CHUNK_MAX = 12;
constexpr int SPLIT_PAUSE_MAX_MS = 3;
constexpr int TRUNCATED_MIN = 20;
constexpr int TRUNCATED_MAX = 100;
constexpr int CLOSE_AFTER_MAX = 40;
constexpr int STALL_MAX_MS = 80;
constexpr int BOOT_PAYLOAD_MAX = 300;
constexpr int BOOT_COUNT_MAX = 3;
constexpr int MENU_ONE_IN = 3; // while the simulator's menu runs, one reply in this many

std::string KindName(sim::ReplyKind kind) {
    switch (kind) {
    case sim::ReplyKind::Status:
        return "status";
    case sim::ReplyKind::Config:
        return "configuration";
    case sim::ReplyKind::Identify:
        return "identification";
    }
    // The switch has no default, so a compiler can warn when a new kind is not handled. This
    // return serves a value outside the enumerators.
    return "?";
}

// Gives the message type a genuine reply of this kind carries, so that a made-up duplicate looks
// like the real thing.
std::uint32_t TypeOf(sim::ReplyKind kind) {
    switch (kind) {
    case sim::ReplyKind::Status:
        return MSG_STATUS;
    case sim::ReplyKind::Config:
        return MSG_GET_CONFIG;
    case sim::ReplyKind::Identify:
        return MSG_IDENTIFY;
    }
    return MSG_STATUS;
}

// Both ends are included: Pick(rng, 0, 15) has 16 outcomes. low must not be above high, or the
// distribution's behaviour is undefined.
int Pick(std::mt19937_64& rng, int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(rng);
}

std::uint32_t PickType(std::mt19937_64& rng, std::uint32_t low, std::uint32_t high) {
    return std::uniform_int_distribution<std::uint32_t>(low, high)(rng);
}

// Returns an index from 0 to N - 1, each with its weight's share of the sum: {3, 1, 1} gives 0
// three times in five. The callers use the index as a case label or an enumerator, so the order of
// the weights matters.
template <std::size_t N> int PickWeighted(std::mt19937_64& rng, const std::array<int, N>& weights) {
    std::discrete_distribution<int> d(weights.begin(), weights.end());
    return d(rng);
}

} // namespace

FaultInjector::FaultInjector(sim::SimServer& server, sim::SimHid& hid, Tally& tally,
                             std::uint64_t seed)
    : m_server(server), m_hid(hid), m_tally(tally), m_menu(std::make_shared<Menu>()) {
    // The menu draws on the simulator's threads, so it has a generator of its own: the
    // operator's draws stay the same whatever the threads do.
    m_menu->rng.seed(seed ^ 0x5EEDF00DULL);
    // The fault chooser reaches the tally through the menu and not through the injector. It counts
    // from the simulator's threads, so the tally must outlive the chooser and bear calls from
    // several threads.
    m_menu->tally = &tally;
}

// The undos capture this and use the server and the USB device by reference, so both, and the
// tally, must still exist when the injector goes.
FaultInjector::~FaultInjector() {
    ClearAll();
}

void FaultInjector::Count(const std::string& kind) {
    m_tally.Count(Group::Fault, kind);
}

// No timer runs the undo: it waits for the next Expire after its end, or for ClearAll, so a fault
// lasts at least the time drawn unless ClearAll ends it. The undos restore the plain state, not
// the one before, so of two overlapping stalls the one that runs out first ends both.
void FaultInjector::For(std::mt19937_64& rng, int minMs, int maxMs, std::function<void()> undo) {
    m_timed.push_back(
        {std::chrono::steady_clock::now() + std::chrono::milliseconds(Pick(rng, minMs, maxMs)),
         std::move(undo)});
}

void FaultInjector::InjectOne(std::mt19937_64& rng) {
    // The order here must match the case labels below, because the index drawn selects the case.
    static constexpr std::array<int, 7> weights = {WEIGHT_REPLY, WEIGHT_STANDING, WEIGHT_STREAM,
                                                   WEIGHT_RAW,   WEIGHT_BOOT,     WEIGHT_USB,
                                                   WEIGHT_MENU};
    switch (PickWeighted(rng, weights)) {
    case 0:
        QueueReplyFault(rng);
        break;
    case 1:
        StandingFault(rng);
        break;
    case 2:
        StreamFault(rng);
        break;
    case 3:
        if (m_unsolicited) {
            RawFault(rng);
        } else {
            // Raw bytes are kept out of a stretch with split replies. The draw goes to the reply
            // faults instead, which then get 50 of the 86 shares.
            QueueReplyFault(rng);
        }
        break;
    case 4:
        BootFault(rng);
        break;
    case 5:
        UsbFault(rng);
        break;
    default:
        MenuFault(rng);
        break;
    }
}

void FaultInjector::QueueReplyFault(std::mt19937_64& rng) {
    // The index drawn, 0 to 2, is cast to ReplyKind as it stands, so these weights must follow the
    // order of the enumerators.
    static constexpr std::array<int, 3> kindWeights = {3, 1, 1};
    const auto kind = static_cast<sim::ReplyKind>(PickWeighted(rng, kindWeights));
    const bool request = kind != sim::ReplyKind::Status;
    sim::ReplyFault fault;
    std::string name;
    switch (Pick(rng, 0, 15)) {
    case 0:
        fault.delay = std::chrono::milliseconds(Pick(rng, 1, DELAY_MAX_MS));
        name = "reply delayed";
        break;
    case 1:
        // A status that comes late is only slow; a request's reply that comes late misses
        // its wait.
        fault.delay = std::chrono::milliseconds(Pick(rng, LATE_MIN_MS, LATE_MAX_MS));
        name = "reply late";
        break;
    case 2:
        fault.withhold = true;
        name = "reply withheld";
        // Only a withheld status is noted as something the link may wait on. The other kinds
        // answer a request, which has a bounded wait of its own.
        if (!request) {
            m_linkMayWait = true;
        }
        break;
    case 3:
        // There is no Cut() here: a close in place of a reply is the board ending the connection
        // itself, which the click history takes from boardCuts and not from the faults' own count.
        fault.closeInstead = true;
        name = "connection closed instead of a reply";
        break;
    case 4:
        fault.before = sim::StrayBytes(static_cast<std::size_t>(Pick(rng, 1, STRAY_MAX)));
        name = "stray bytes before a reply";
        break;
    case 5:
        fault.before = sim::MakeHeader(sim::WRONG_MAGIC, MSG_STATUS, 0);
        name = "wrong-magic header before a reply";
        break;
    case 6:
        fault.before = sim::MakeHeader(FRAME_MAGIC, PickType(rng, 0, SOME_TYPE_MAX), 0);
        name = "zero-size frame before a reply";
        break;
    case 7:
        fault.before = sim::MakeFrame(
            Pick(rng, 0, 1) == 0 ? PickType(rng, FOREIGN_TYPE_MIN, FOREIGN_TYPE_MAX) : MSG_BOOT,
            std::vector<std::uint8_t>(static_cast<std::size_t>(Pick(rng, 1, FOREIGN_PAYLOAD_MAX))));
        name = "foreign frame before a reply";
        break;
    case 8:
        fault.otherKind = true;
        name = "reply of the other kind";
        break;
    case 9:
        fault.type = PickType(rng, FOREIGN_TYPE_MIN, FOREIGN_TYPE_MAX);
        name = "reply of a foreign type";
        break;
    case 10:
        // Starting at PAYLOAD_MAX + 1 makes the reply at least one byte too long. PAYLOAD_MAX must
        // stay below OVERSIZE_MAX for the range to be valid.
        fault.padTo = static_cast<std::size_t>(Pick(rng, PAYLOAD_MAX + 1, OVERSIZE_MAX));
        fault.padByte = static_cast<std::uint8_t>(Pick(rng, 0, 0xFF));
        name = "oversize reply";
        break;
    case 11:
        fault.padTo = FRAME_SIZE_LIMIT + static_cast<std::size_t>(Pick(rng, 1, ABOVE_LIMIT_MAX));
        name = "reply above the frame size limit";
        break;
    case 12:
        fault.zeroSize = true;
        name = "zero-size reply";
        break;
    case 13:
        fault.wrongMagic = true;
        name = "wrong-magic reply";
        break;
    case 14:
        // Split replies belong to the stretches without raw bytes. In the other stretches this
        // case is one more delay, so a short delay then has 2 of the 16 outcomes.
        if (m_unsolicited) {
            fault.delay = std::chrono::milliseconds(Pick(rng, 1, DELAY_MAX_MS));
            name = "reply delayed";
        } else {
            fault.splitChunk = static_cast<std::size_t>(Pick(rng, 1, SPLIT_CHUNK_MAX));
            fault.splitPause = std::chrono::milliseconds(Pick(rng, 0, SPLIT_PAUSE_MAX_MS));
            name = "split reply";
        }
        break;
    default: {
        // A copy of an earlier reply of the same kind, arriving late in front of this one.
        std::vector<std::uint8_t> payload;
        // The payload is read from the model now, while the fault is being queued, so by the time
        // it goes out it can be older than the reply it precedes.
        if (kind == sim::ReplyKind::Status) {
            payload = m_server.Model().StatusRun();
        } else if (kind == sim::ReplyKind::Config) {
            const sim::ConfigRecord record = m_server.Model().Config();
            payload.assign(record.begin(), record.end());
        } else {
            const sim::Identification id = m_server.Model().IdentificationBytes();
            payload.assign(id.begin(), id.end());
        }
        fault.before = sim::MakeFrame(TypeOf(kind), payload);
        name = "late duplicate before a reply";
        break;
    }
    }
    m_server.QueueFault(kind, fault);
    Count(name + " (" + KindName(kind) + ")");
}

// Arms one fault for all replies of a kind and leaves it on for 50 to 400 ms or a little longer,
// where QueueReplyFault queues a single one. The undo captures the kind by value because the local
// is gone by the time it runs.
void FaultInjector::StandingFault(std::mt19937_64& rng) {
    static constexpr std::array<int, 3> kindWeights = {3, 1, 1};
    const auto kind = static_cast<sim::ReplyKind>(PickWeighted(rng, kindWeights));
    sim::ReplyFault fault;
    std::string name;
    switch (Pick(rng, 0, 4)) {
    case 0:
        fault.delay = std::chrono::milliseconds(Pick(rng, 1, DELAY_MAX_MS));
        name = "standing: every reply delayed";
        break;
    case 1:
        if (m_unsolicited) {
            fault.delay = std::chrono::milliseconds(Pick(rng, 1, DELAY_MAX_MS));
            name = "standing: every reply delayed";
        } else {
            fault.splitChunk = static_cast<std::size_t>(Pick(rng, 1, SPLIT_CHUNK_MAX));
            name = "standing: every reply split";
        }
        break;
    case 2:
        fault.before = sim::StrayBytes(static_cast<std::size_t>(Pick(rng, 1, STRAY_MAX)));
        name = "standing: stray bytes before every reply";
        break;
    case 3:
        fault.padTo = static_cast<std::size_t>(Pick(rng, PAYLOAD_MAX + 1, OVERSIZE_MAX));
        name = "standing: every reply oversize";
        break;
    default:
        fault.closeInstead = true;
        name = "standing: every reply closes the connection";
        break;
    }
    m_server.SetStandingFault(kind, fault);
    For(rng, 50, 400, [this, kind] { m_server.ClearStandingFault(kind); });
    Count(name + " (" + KindName(kind) + ")");
}

// These faults hit the server as a whole, whatever the kind of reply. The ones that break
// connections call Cut() as well.
void FaultInjector::StreamFault(std::mt19937_64& rng) {
    switch (Pick(rng, 0, 5)) {
    case 0:
        m_server.DelayReplies(std::chrono::milliseconds(Pick(rng, 5, STALL_MAX_MS)));
        For(rng, 100, 800, [this] { m_server.DelayReplies(0ms); });
        Count("every reply stalled for a while");
        break;
    case 1:
        m_server.WithholdReplies(true);
        m_linkMayWait = true;
        For(rng, 30, 300, [this] { m_server.WithholdReplies(false); });
        Count("every reply withheld for a while");
        break;
    case 2: {
        // One draw in three closes every connection after n frames, and that needs an undo. The
        // other two arm a single close, which has no undo here and stays armed until it is used or
        // ClearAll clears it.
        const bool every = Pick(rng, 0, 2) == 0;
        m_server.CloseAfterFrames(static_cast<std::size_t>(Pick(rng, 1, CLOSE_AFTER_MAX)), every);
        Cut();
        // The close comes at some later frame, at a moment not known here, so the cut is noted on
        // arming and this flag says that one may still come. The undo below does not lower it;
        // ClearAll does.
        m_cutArmed = true;
        if (every) {
            For(rng, 100, 500, [this] { m_server.CloseAfterFrames(0, true); });
        }
        Count(every ? "every connection closed after n frames"
                    : "a connection closed after n frames");
        break;
    }
    case 3:
        m_server.DropConnections();
        Cut();
        Count("connections dropped");
        break;
    case 4:
        // While the board is already off the network the draw does nothing and is not counted.
        if (m_listening) {
            // Listening stops before the connections are dropped. The other way round, the link
            // could connect again in between and keep a connection through the outage.
            m_server.StopListening();
            m_server.DropConnections();
            m_listening = false;
            Cut();
            For(rng, 100, 1000, [this] { ResumeListening(); });
            Count("board off the network for a while");
        }
        break;
    default:
        // Connections already open are left alone, so there is no Cut() here: only a link that has
        // to connect anew feels this fault.
        if (m_listening) {
            m_server.StopListening();
            m_listening = false;
            For(rng, 100, 1000, [this] { ResumeListening(); });
            Count("board refuses new connections for a while");
        }
        break;
    }
}

// Drops the connections on demand, without a draw and without a count in the tally, but still
// notes the cut.
void FaultInjector::DropConnections() {
    m_server.DropConnections();
    Cut();
}

// Can be called more than once: the undo of an outage and ClearAll both come here, and the later
// call returns at once if the first succeeded.
void FaultInjector::ResumeListening() {
    if (m_listening) {
        return;
    }
    // The port lies outside the ephemeral range, so nothing else takes it meanwhile; a retry
    // covers the listener of the stop still closing.
    for (int attempt = 0; attempt < 100 && !m_server.Restart(); ++attempt) {
        // With up to 100 attempts and a pause of 1 ms after each failed one, the caller can be
        // held for about 100 ms, plus the time the attempts take.
        std::this_thread::sleep_for(1ms);
    }
    // The server's own state decides, not the loop's count. After a failure the flag stays false,
    // so a later call tries again and StreamFault starts no new outage meanwhile.
    m_listening = m_server.Listening();
    if (!m_listening) {
        m_tally.Fail("soak set-up: the simulator could not listen again on its port");
    }
}

// Finds the link's connection from the frames the board has kept: the highest connection number
// that carried a status request or a set-outputs frame. It is empty if there is none. A new
// connection that has sent neither yet is not seen, and the one returned may already be closed, so
// the caller must check that its send worked.
std::optional<std::uint64_t> FaultInjector::LinkConnection() {
    std::optional<std::uint64_t> newest;
    // One pass over the frames kept, without copying them.
    m_server.WaitForFrame(
        [&newest](const sim::ReceivedFrame& f) {
            if (f.type == MSG_STATUS_REQUEST || f.type == MSG_SET_OUTPUTS) {
                newest = newest ? std::max(*newest, f.connection) : f.connection;
            }
            // Returning false for each frame makes the search go through all of them, and the zero
            // timeout keeps it from waiting for more.
            return false;
        },
        0ms);
    return newest;
}

void FaultInjector::RawFault(std::mt19937_64& rng) {
    // Whole frames go to the link's connection only: a frame the loader takes for its reply
    // makes the board answer one request twice, and the protocol cannot tell the answers apart.
    // Bytes that are no frame, and headers that break the stream, go to every connection.
    std::vector<std::uint8_t> bytes;
    std::string name;
    // Sending to the link alone is the default; the three cases whose bytes are no whole frame for
    // it to skip, or break the stream, clear this.
    bool toLink = true;
    switch (Pick(rng, 0, 9)) {
    case 0:
        bytes = sim::StrayBytes(static_cast<std::size_t>(Pick(rng, 1, STRAY_MAX)));
        name = "stray bytes";
        toLink = false;
        break;
    case 1:
        bytes = sim::MakeHeader(sim::WRONG_MAGIC, MSG_STATUS, 0);
        name = "stray wrong-magic header";
        toLink = false;
        break;
    case 2:
        bytes = sim::MakeHeader(FRAME_MAGIC, MSG_STATUS,
                                FRAME_SIZE_LIMIT + static_cast<std::uint32_t>(Pick(rng, 1, 1000)));
        name = "stray header above the frame size limit";
        toLink = false;
        // Noted before the bytes go out, so a connection that ends because of this header cannot
        // end ahead of the note. The note stays even if no connection takes the bytes.
        Cut();
        break;
    case 3:
        bytes = sim::MakeHeader(FRAME_MAGIC, PickType(rng, 0, SOME_TYPE_MAX), 0);
        name = "stray zero-size frame";
        break;
    case 4:
        bytes = sim::MakeFrame(
            PickType(rng, FOREIGN_TYPE_MIN, FOREIGN_TYPE_MAX),
            std::vector<std::uint8_t>(static_cast<std::size_t>(Pick(rng, 1, FOREIGN_PAYLOAD_MAX))));
        name = "stray foreign frame";
        break;
    case 5:
        bytes = sim::MakeFrame(
            PickType(rng, FOREIGN_TYPE_MIN, FOREIGN_TYPE_MAX),
            std::vector<std::uint8_t>(
                static_cast<std::size_t>(Pick(rng, PAYLOAD_MAX + 1, OVERSIZE_MAX)), 0xA5));
        name = "stray oversize frame";
        break;
    case 6:
        bytes = sim::MakeFrame(MSG_STATUS, m_server.Model().StatusRun());
        name = "late status";
        break;
    case 7: {
        const sim::ConfigRecord record = m_server.Model().Config();
        // The braces build the payload vector from the iterator range, that is, from the whole
        // record.
        bytes = sim::MakeFrame(MSG_GET_CONFIG, {record.begin(), record.end()});
        name = "late configuration reply";
        break;
    }
    case 8: {
        const sim::Identification id = m_server.Model().IdentificationBytes();
        bytes = sim::MakeFrame(MSG_IDENTIFY, {id.begin(), id.end()});
        name = "late identification reply";
        break;
    }
    default: {
        // A frame begun and never finished: the link must give up on it within its bound.
        const int size = Pick(rng, TRUNCATED_MIN, TRUNCATED_MAX);
        bytes = sim::MakeHeader(FRAME_MAGIC, PickType(rng, FOREIGN_TYPE_MIN, FOREIGN_TYPE_MAX),
                                static_cast<std::uint32_t>(size));
        // At most size - 1 payload bytes follow, so at least one is missing: with size 20 the
        // header promises 20 bytes and 0 to 19 zero bytes come after it.
        bytes.resize(bytes.size() + static_cast<std::size_t>(Pick(rng, 0, size - 1)));
        name = "truncated frame";
        // Its payload may swallow the reply the link waits for.
        m_linkMayWait = true;
        Cut();
        break;
    }
    }
    // A fault that reached no connection returns before Count, so the tally holds only raw faults
    // that were sent.
    if (toLink) {
        const std::optional<std::uint64_t> link = LinkConnection();
        if (!link || !m_server.SendRaw(*link, bytes)) {
            return; // no link connection open now: nothing injected
        }
    } else if (!m_server.SendRawToAll(bytes)) {
        return;
    }
    Count(name);
}

// Draws two things apart from each other: the request the fault applies to (at) and what the board
// does there. m_loaderLines bounds the line indexes.
void FaultInjector::BootFault(std::mt19937_64& rng) {
    const auto lines = static_cast<std::int32_t>(m_loaderLines);
    std::int32_t at = sim::EVERY_REQUEST;
    // One draw in four aims at the erase, two at a line and one at every request. Without lines
    // the two middle cases leave this value as it is, so every request is then hit three times in
    // four.
    switch (Pick(rng, 0, 3)) {
    case 0:
        at = sim::BOOT_ERASE_INDEX;
        break;
    case 1:
    case 2:
        if (lines > 0) {
            at = Pick(rng, 0, lines - 1);
        }
        break;
    default:
        break;
    }
    sim::BootFault fault;
    std::string name;
    switch (Pick(rng, 0, 9)) {
    case 0:
        fault = sim::BootFault::Answer(sim::BOOT_ERASE_INDEX);
        name = "boot: answers -1 (start again)";
        break;
    case 1:
        // With 10 lines the answer is 9. The fallback to 0 keeps a file without lines from giving
        // -1.
        fault = sim::BootFault::Answer(lines > 0 ? lines - 1 : 0);
        name = "boot: answers the last index early";
        break;
    case 2:
        // With 10 lines the range is 0 to 20, so the answer can lie well past the last line.
        // std::max keeps the range at 0 to 2 when there are no lines.
        fault = sim::BootFault::Answer(Pick(rng, 0, std::max(lines, 1) * 2));
        name = "boot: answers another index";
        break;
    case 3:
        fault = sim::BootFault::Of(sim::BootFaultKind::DropConnection);
        name = "boot: line not taken, connection dropped";
        break;
    case 4:
        fault = sim::BootFault::Of(sim::BootFaultKind::Withhold);
        name = "boot: reply withheld";
        m_loaderMayWait = true;
        break;
    case 5:
        fault = sim::BootFault::Of(sim::BootFaultKind::ZeroSize);
        name = "boot: zero-size reply";
        break;
    case 6:
        fault = sim::BootFault::Of(sim::BootFaultKind::ForeignType);
        name = "boot: reply of a foreign type";
        break;
    case 7:
        fault = sim::BootFault::Of(sim::BootFaultKind::WrongMagic);
        name = "boot: wrong-magic reply";
        break;
    case 8:
        // The lengths 0 to 3 here and 5 to 300 in the next case leave out 4, the one length that
        // is neither too short nor too long.
        fault = sim::BootFault::PayloadOf(static_cast<std::uint32_t>(Pick(rng, 0, 3)));
        name = "boot: reply payload too short";
        break;
    default:
        fault =
            sim::BootFault::PayloadOf(static_cast<std::uint32_t>(Pick(rng, 5, BOOT_PAYLOAD_MAX)));
        name = "boot: reply payload too long";
        break;
    }
    m_server.BootLoader().AddFault(at, fault,
                                   static_cast<std::size_t>(Pick(rng, 1, BOOT_COUNT_MAX)));
    Count(name);
}

void FaultInjector::UsbFault(std::mt19937_64& rng) {
    switch (Pick(rng, 0, 5)) {
    case 0:
        // A second unplug while the device is out would add a second undo, and the earlier one
        // would plug it back in too soon.
        if (m_plugged) {
            m_hid.Unplug();
            m_plugged = false;
            For(rng, 20, 800, [this] {
                m_hid.Replug();
                m_plugged = true;
            });
            Count("USB: unplugged for a while");
        }
        break;
    case 1:
        m_hid.SetSilent(true);
        For(rng, 20, 500, [this] { m_hid.SetSilent(false); });
        Count("USB: silent for a while");
        break;
    case 2: {
        auto first = static_cast<std::uint8_t>(Pick(rng, 0, 0xFF));
        // A draw equal to SIM_HID_READ would be the right byte and so no fault; 0 takes its place,
        // which needs SIM_HID_READ to be something else.
        if (first == sim::SIM_HID_READ) {
            first = 0;
        }
        m_hid.SetFirstByte(first);
        For(rng, 20, 300, [this] { m_hid.SetFirstByte(std::nullopt); });
        Count("USB: replies with a wrong first byte for a while");
        break;
    }
    case 3:
        m_hid.SetLengthByte(
            static_cast<std::uint8_t>(Pick(rng, static_cast<int>(sim::SIM_HID_RUN_MAX) + 1, 0xFF)));
        For(rng, 20, 300, [this] { m_hid.SetLengthByte(std::nullopt); });
        Count("USB: replies with a length byte above 62 for a while");
        break;
    case 4:
        // The link does not look at hid_init's result; a later open decides.
        fakehid::SetInitFails(true);
        For(rng, 20, 500, [] { fakehid::SetInitFails(false); });
        Count("USB: hid_init fails for a while");
        break;
    default:
        // This shares the length byte override with case 3, so the later of the two replaces the
        // value and the first undo to run removes it.
        m_hid.SetLengthByte(static_cast<std::uint8_t>(Pick(rng, 0, 20)));
        For(rng, 20, 300, [this] { m_hid.SetLengthByte(std::nullopt); });
        Count("USB: replies with a short length byte for a while");
        break;
    }
}

// Installs a chooser that the simulator calls for its replies on its own threads. It captures the
// shared Menu and a copy of the stretch flag instead of this, so it never reads the injector's
// members. The copy holds until the chooser is removed, even if NewStretch changes the flag
// meanwhile.
void FaultInjector::MenuFault(std::mt19937_64& rng) {
    std::shared_ptr<Menu> menu = m_menu;
    const bool unsolicited = m_unsolicited;
    m_server.SetFaultChooser(
        [menu, unsolicited](sim::ReplyKind kind, std::uint64_t) -> std::optional<sim::ReplyFault> {
            // Several threads may choose at once, and the generator must not be drawn from by two
            // of them at the same time.
            const std::lock_guard<std::mutex> lock(menu->mutex);
            if (std::uniform_int_distribution<int>(1, MENU_ONE_IN)(menu->rng) != 1) {
                return std::nullopt;
            }
            const sim::ReplyFault fault = sim::RandomFault(menu->rng, kind);
            // A split drawn in a stretch with raw bytes is dropped and not drawn again, so
            // somewhat fewer than one reply in three gets a fault there.
            if (unsolicited && fault.splitChunk != 0) {
                return std::nullopt; // no split replies in this stretch
            }
            menu->tally->Count(Group::Fault, "simulator's own fault menu (" + KindName(kind) + ")");
            return fault;
        });
    For(rng, 200, 1000, [this] { m_server.SetFaultChooser({}); });
    Count("simulator's fault menu switched on for a while");
}

// Tosses a coin for the kind of stretch that RawFault, the split replies and the menu go by.
// Faults armed before are not undone here, so raw bytes and split replies stay apart only if the
// old ones were cleared first.
void FaultInjector::NewStretch(std::mt19937_64& rng) {
    m_unsolicited = Pick(rng, 0, 1) == 1;
    Count(m_unsolicited ? "stretch of faults with unsolicited bytes"
                        : "stretch of faults with split replies");
}

// Runs the undos that are due, in the order they were added and not by their end times. It has to
// be called regularly, because nothing else ends a timed fault short of ClearAll.
void FaultInjector::Expire() {
    const auto now = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < m_timed.size();) {
        if (m_timed[i].end <= now) {
            // The undo is moved out and its entry erased before the call, so the call does not
            // depend on an element of a list that may change. The index stays put after an erase:
            // if entry 1 of three is removed, the former entry 2 is now at 1 and is looked at
            // next.
            const std::function<void()> undo = std::move(m_timed[i].undo);
            m_timed.erase(m_timed.begin() + static_cast<std::ptrdiff_t>(i));
            undo();
        } else {
            ++i;
        }
    }
}

void FaultInjector::ClearAll() {
    for (Timed& timed : m_timed) {
        // Undos run here whether due or not. The loop walks the list itself, so an undo must not
        // add a timed fault.
        timed.undo();
    }
    m_timed.clear();
    // The undos cover only the timed faults; the queued replies, a single armed close and the boot
    // faults have none and are cleared here.
    m_server.ClearFaults();
    m_server.BootLoader().ClearFaults();
    // Usually the undo has done this already. The call matters when an earlier attempt to listen
    // again failed.
    ResumeListening();
    m_hid.ClearFaults();
    // The hid_init failure is kept in the fake hidapi and not in m_hid, so it is reset by a call
    // of its own.
    fakehid::SetInitFails(false);
    m_plugged = true;
    // The flags are lowered last. Lowered before the faults were cleared, they could deny a cut or
    // a withheld reply that was still to come.
    m_cutArmed = false;
    m_linkMayWait = false;
    m_loaderMayWait = false;
}

} // namespace soak
