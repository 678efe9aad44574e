// Reading frames from a raw loopback stream: the header found again after stray bytes, the
// quiet stream after skipped bytes, closes and stalls, one deadline for a whole frame, the
// bound on a reply that never begins, payloads kept and drained.

#include "board/FrameReader.h"
#include "board/Frame.h"
#include "tests/board/LoopbackPeer.h"
#include "tests/board/TestBytes.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <thread>

namespace {

using namespace std::chrono_literals;
using boardtest::Bytes;
using boardtest::Concat;
using boardtest::Repeat;
using Pair = boardtest::SocketPair;

constexpr auto HANG = 1000ms;
// The wire's own values, stated here rather than taken from the code under test.
constexpr std::uint32_t MAGIC_WORD = 0x11223456;
constexpr std::uint32_t STATUS_TYPE = 2;
constexpr std::size_t SIZE_LIMIT = 65536;
// How long a frame may take from its first byte to its last.
constexpr auto ONE_FRAME = 1000ms;

Bytes HeaderBytes(std::uint32_t magic, std::uint32_t type, std::uint32_t size) {
    Bytes b(12);
    PutU32LE(b.data(), magic);
    PutU32LE(b.data() + 4, type);
    PutU32LE(b.data() + 8, size);
    return b;
}

const Bytes GOOD = HeaderBytes(MAGIC_WORD, STATUS_TYPE, 3);
const Bytes AFTER = {0xA4, 0x01, 0x07}; // what follows the good header
const Bytes MAGIC = {0x56, 0x34, 0x22, 0x11};

// The board link's reader: status, configuration and identification frames, a 3 s bound.
constexpr std::uint32_t LINK_TYPES[] = {2, 13, 14};
constexpr auto LINK_REPLY_BOUND = 3000ms;
const FrameRules LINK_RULES{LINK_REPLY_BOUND, LINK_TYPES};

FrameHeaderResult ReadHeader(const Pair& pair, std::uint8_t* header,
                             const FrameRules& rules = LINK_RULES) {
    net::Deadline frameEnd{};
    return ReceiveFrameHeader(pair.client, header, rules, frameEnd);
}

// Twelve stray bytes with the magic at `offset` and stray bytes around it.
Bytes StrayWithMagicAt(std::size_t offset) {
    Bytes stray = Repeat(0xE1, 12);
    std::copy(MAGIC.begin(), MAGIC.end(), stray.begin() + static_cast<long>(offset));
    return stray;
}

struct HeaderCase {
    const char* name;
    Bytes stream;
    bool closeAfter;
    FrameHeaderResult expected;
};

TEST(ReceiveFrameHeader, FindsTheNextHeaderOrEndsTheWait) {
    const Bytes magicStart = {0x56, 0x34, 0x22};
    std::vector<HeaderCase> cases = {
        {"a header", Concat({GOOD, AFTER}), false, FrameHeaderResult::Header},
        {"twelve stray bytes first", Concat({Repeat(0xE1, 12), GOOD, AFTER}), false,
         FrameHeaderResult::Header},
        {"five stray bytes first", Concat({Repeat(0xE1, 5), GOOD, AFTER}), false,
         FrameHeaderResult::Header},
        {"twenty-five stray bytes first", Concat({Repeat(0xE1, 25), GOOD, AFTER}), false,
         FrameHeaderResult::Header},
        {"stray bytes with a start of the magic in them",
         Concat({Repeat(0xE1, 4), magicStart, Repeat(0xE1, 6), GOOD, AFTER}), false,
         FrameHeaderResult::Header},
        {"stray bytes ending in a start of the magic", Concat({Repeat(0xE1, 9), magicStart, GOOD}),
         false, FrameHeaderResult::Header},
        {"a wrong-magic header first", Concat({HeaderBytes(0x11223457, 2, 0), GOOD, AFTER}), false,
         FrameHeaderResult::Header},
        {"a wrong-magic frame, then nothing", Concat({HeaderBytes(0x11223457, 2, 5), Repeat(1, 5)}),
         false, FrameHeaderResult::Quiet},
        {"nothing, then the close", {}, true, FrameHeaderResult::Closed},
        {"a header's worth of stray bytes, then the close", Repeat(0xE1, 14), true,
         FrameHeaderResult::Closed},
        // Fewer than a header's bytes cannot be told from a header cut short.
        {"seven stray bytes, then the close", Repeat(0xE1, 7), true, FrameHeaderResult::Failed},
        {"part of a header, then the close", Bytes(GOOD.begin(), GOOD.begin() + 7), true,
         FrameHeaderResult::Failed},
        {"part of a header, then nothing", Bytes(GOOD.begin(), GOOD.begin() + 7), false,
         FrameHeaderResult::Failed},
        // A start of the magic kept from skipped bytes is a frame begun: it must complete.
        {"stray bytes ending in a start of the magic, then nothing",
         Concat({Repeat(0xE1, 9), magicStart}), false, FrameHeaderResult::Failed},
        {"a wrong-magic header, then a start of the magic",
         Concat({HeaderBytes(0x11223457, 2, 0), MAGIC}), false, FrameHeaderResult::Failed},
        // The magic among stray bytes, followed by stray bytes: no type the reader acts on.
        {"stray bytes with the whole magic in them, then nothing",
         Concat({Repeat(0xE1, 3), MAGIC, Repeat(0xE1, 9)}), false, FrameHeaderResult::Quiet},
        // Found by sliding, a status type with a size above the limit is no header either.
        {"stray bytes holding a status header above the size limit",
         Concat({{0xE1}, HeaderBytes(MAGIC_WORD, STATUS_TYPE, 0x00010001), GOOD, AFTER}), false,
         FrameHeaderResult::Header},
    };
    for (std::size_t offset = 1; offset <= 8; ++offset) {
        cases.push_back({"twelve stray bytes holding the magic",
                         Concat({StrayWithMagicAt(offset), GOOD, AFTER}), false,
                         FrameHeaderResult::Header});
    }
    for (const HeaderCase& c : cases) {
        SCOPED_TRACE(c.name);
        SCOPED_TRACE(testing::PrintToString(c.stream));
        Pair pair;
        pair.PeerSends(c.stream);
        if (c.closeAfter) {
            pair.ClosePeer();
        }
        std::uint8_t header[FRAME_HEADER_SIZE] = {};
        FrameHeaderResult result = FrameHeaderResult::Failed;
        const auto took = testsupport::TimeOf([&] { result = ReadHeader(pair, header); });
        EXPECT_EQ(result, c.expected);
        EXPECT_LT(took, ONE_FRAME + HANG);
        if (c.expected == FrameHeaderResult::Header) {
            EXPECT_EQ(Bytes(header, header + FRAME_HEADER_SIZE), GOOD);
            // The stream is in step: what follows the header is next.
            Bytes next(AFTER.size());
            if (c.stream.size() >= AFTER.size() &&
                Bytes(c.stream.end() - static_cast<long>(AFTER.size()), c.stream.end()) == AFTER) {
                ASSERT_EQ(net::ReceiveExactly(pair.client, next.data(), next.size(), true),
                          net::RecvResult::Complete);
                EXPECT_EQ(next, AFTER);
            }
        }
    }
}

TEST(ReceiveFrameHeader, HeaderSplitAcrossSendsIsJoined) {
    Pair pair;
    const Bytes stream = Concat({Repeat(0xE1, 3), GOOD});
    std::uint8_t header[FRAME_HEADER_SIZE] = {};
    FrameHeaderResult result = FrameHeaderResult::Failed;
    std::thread reader([&] { result = ReadHeader(pair, header); });
    pair.PeerSendsInPieces(stream, {2, 3, 1, 5, 4});
    reader.join();
    EXPECT_EQ(result, FrameHeaderResult::Header);
    EXPECT_EQ(Bytes(header, header + FRAME_HEADER_SIZE), GOOD);
}

TEST(ReceiveFrameHeader, ShutdownEndsTheWaitForAHeader) {
    Pair pair;
    std::uint8_t header[FRAME_HEADER_SIZE] = {};
    FrameHeaderResult result = FrameHeaderResult::Failed;
    std::atomic<bool> done{false};
    std::thread reader([&] {
        result = ReadHeader(pair, header);
        done = true;
    });
    EXPECT_FALSE(testsupport::WaitUntil([&] { return done.load(); }, 50ms));
    net::ShutdownSocket(pair.client);
    EXPECT_TRUE(testsupport::WaitUntil([&] { return done.load(); }, HANG));
    reader.join();
    EXPECT_EQ(result, FrameHeaderResult::Closed);
}

// A frame has one deadline from its first byte: a header or payload that trickles in, each
// piece well within a second of the one before, still fails once a second has passed since
// the first byte.
struct TrickleCase {
    const char* name;
    Bytes stream;
    bool withPayload; // read the payload of the header too
};

TEST(ReceiveFrameHeader, OneDeadlineForTheWholeFrame) {
    constexpr auto PIECE_PAUSE = 300ms; // under a frame's bound, so a bound per wait never ends
    const Bytes payload = Repeat(0xA4, 10);
    const std::vector<TrickleCase> cases = {
        {"a header a byte at a time", GOOD, false},
        {"stray bytes, then a header a byte at a time", Concat({Repeat(0xE1, 5), GOOD}), false},
        {"a header at once, then its payload a byte at a time",
         Concat({HeaderBytes(MAGIC_WORD, STATUS_TYPE, 10), payload}), true},
    };
    for (const TrickleCase& c : cases) {
        SCOPED_TRACE(c.name);
        Pair pair;
        std::atomic<bool> stop{false};
        std::thread peer([&] {
            const std::size_t first = c.withPayload ? std::size_t{12} : 1;
            pair.PeerSends(Bytes(c.stream.begin(), c.stream.begin() + static_cast<long>(first)));
            for (std::size_t at = first; at < c.stream.size() && !stop; ++at) {
                testsupport::WaitUntil([&] { return stop.load(); }, PIECE_PAUSE);
                pair.PeerSends({c.stream[at]});
            }
        });
        std::uint8_t header[FRAME_HEADER_SIZE] = {};
        std::array<std::uint8_t, 16> buffer{};
        bool ok = true;
        const auto took = testsupport::TimeOf([&] {
            net::Deadline frameEnd{};
            const FrameHeaderResult r =
                ReceiveFrameHeader(pair.client, header, LINK_RULES, frameEnd);
            ok = r == FrameHeaderResult::Header &&
                 (!c.withPayload ||
                  ReceiveFramePayload(pair.client, 10, buffer.data(), buffer.size(), frameEnd));
        });
        stop = true;
        peer.join();
        EXPECT_FALSE(ok);
        EXPECT_GE(took, ONE_FRAME - 50ms);
        EXPECT_LT(took, ONE_FRAME + HANG);
    }
}

// A reply whose first byte does not come within the bound: the board has stopped answering.
TEST(ReceiveFrameHeader, NoFirstByteWithinTheReplyBound) {
    constexpr std::uint32_t BOOT_TYPE[] = {0x11552233};
    const FrameRules shortBound{200ms, BOOT_TYPE};
    Pair pair;
    std::uint8_t header[FRAME_HEADER_SIZE] = {};
    FrameHeaderResult result = FrameHeaderResult::Header;
    const auto took = testsupport::TimeOf([&] { result = ReadHeader(pair, header, shortBound); });
    EXPECT_EQ(result, FrameHeaderResult::NoReply);
    EXPECT_GE(took, 200ms);
    EXPECT_LT(took, 200ms + HANG);

    // A reply that begins late, but within the bound, is read.
    std::thread peer([&] {
        testsupport::WaitUntil([] { return false; }, 100ms);
        pair.PeerSends(GOOD);
    });
    EXPECT_EQ(ReadHeader(pair, header, shortBound), FrameHeaderResult::Header);
    peer.join();
    EXPECT_EQ(Bytes(header, header + FRAME_HEADER_SIZE), GOOD);
}

struct PayloadCase {
    const char* name;
    std::uint32_t size;
    std::size_t sent; // bytes of the payload the peer sends
    bool ok;
};

TEST(ReceiveFramePayload, KeepsWhatFitsAndDrainsTheRest) {
    constexpr std::size_t CAPACITY = 16;
    const std::vector<PayloadCase> cases = {
        {"smaller than the buffer", 5, 5, true},
        {"the buffer's size", 16, 16, true},
        {"larger than the buffer", 700, 700, true},
        {"at the size limit", static_cast<std::uint32_t>(SIZE_LIMIT), SIZE_LIMIT, true},
        {"above the size limit", static_cast<std::uint32_t>(SIZE_LIMIT + 1), 0, false},
        {"shorter than announced", 40, 30, false},
    };
    for (const PayloadCase& c : cases) {
        SCOPED_TRACE(c.name);
        Pair pair;
        Bytes payload(c.sent);
        for (std::size_t i = 0; i < payload.size(); ++i) {
            payload[i] = static_cast<std::uint8_t>(i * 7 + 1);
        }
        const Bytes marker = GOOD;
        std::thread peer([&] {
            pair.PeerSends(Concat({payload, c.sent == c.size ? marker : Bytes{}}));
        });
        std::array<std::uint8_t, CAPACITY + 1> buffer{};
        const auto frameEnd = std::chrono::steady_clock::now() + ONE_FRAME;
        EXPECT_EQ(ReceiveFramePayload(pair.client, c.size, buffer.data(), CAPACITY, frameEnd),
                  c.ok);
        peer.join();
        EXPECT_EQ(buffer[CAPACITY], 0) << "nothing past the capacity";
        if (!c.ok) {
            continue;
        }
        const std::size_t kept = std::min<std::size_t>(c.size, CAPACITY);
        EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + static_cast<long>(kept)),
                  Bytes(payload.begin(), payload.begin() + static_cast<long>(kept)));
        std::uint8_t header[FRAME_HEADER_SIZE] = {};
        ASSERT_EQ(ReadHeader(pair, header), FrameHeaderResult::Header);
        EXPECT_EQ(Bytes(header, header + FRAME_HEADER_SIZE), marker);
    }
}

TEST(ReceiveFramePayload, AboveTheLimitReadsNothing) {
    Pair pair;
    pair.PeerSends(GOOD);
    std::uint8_t buffer[4] = {};
    EXPECT_FALSE(ReceiveFramePayload(pair.client, 0xFFFFFFFFu, buffer, sizeof buffer,
                                     std::chrono::steady_clock::now() + ONE_FRAME));
    EXPECT_EQ(boardtest::QueuedBytes(pair.client), static_cast<int>(GOOD.size()));
}

} // namespace
