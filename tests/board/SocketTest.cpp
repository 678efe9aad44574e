// The socket layer over real loopback connections: connect semantics, the bounded receive and
// drain, sends that never raise SIGPIPE, shutdown ending a blocked receive, the start-up hook.

#include "platform/net/Socket.h"
#include "tests/board/LoopbackPeer.h"
#include "tests/board/TestBytes.h"
#include "tests/support/Wait.h"

#include <gtest/gtest.h>

#include <future>
#include <numeric>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using boardtest::ConnectTo;
using boardtest::LoopbackListener;
using Pair = boardtest::SocketPair;
using boardtest::Bytes;
using testsupport::TimeOf;
using testsupport::WaitUntil;

// A stop request must end a wait within about 50 ms; this leaves room for a loaded machine.
constexpr auto STOP_REACTION = 100ms;
// Catches a hang without asserting a speed.
constexpr auto HANG = 1000ms;
// The socket layer's bound on one frame, stated here rather than taken from the code under test.
constexpr auto ONE_FRAME = 1000ms;

// Fills n bytes counting up from 1, wrapping from 255 to 0 if n is larger. In the 12 and 36 byte
// buffers used here every byte differs from its neighbours and from the zeros a receive buffer
// starts with, so a lost, repeated, misplaced or never written byte shows up in the comparison.
// Sequence(0) is empty.
Bytes Sequence(std::size_t n) {
    Bytes b(n);
    std::iota(b.begin(), b.end(), std::uint8_t{1});
    return b;
}

// Polls without waiting. A deferred future would report deferred here and never ready, so the
// tests start their calls with std::launch::async.
template <class T> bool Ready(const std::future<T>& f) {
    return f.wait_for(0s) == std::future_status::ready;
}

// ---- Start-up ------------------------------------------------------------------------------

TEST(SocketStartup, SucceedsUnlessATestMakesItFail) {
    EXPECT_TRUE(net::SocketStartup());
    net::SetSocketStartupFailsForTest(true);
    // An EXPECT, not an ASSERT: a failure here must not leave the test before the next line
    // switches the forced failure off again, or later tests in the same process would start with
    // it still on.
    EXPECT_FALSE(net::SocketStartup());
    net::SetSocketStartupFailsForTest(false);
    EXPECT_TRUE(net::SocketStartup());
}

// ---- Connect -------------------------------------------------------------------------------

TEST(SocketConnect, ToAListeningPortConnects) {
    Pair pair;
    EXPECT_GE(pair.peer, 0);
}

TEST(SocketConnect, NothingListeningFailsWellWithinTheWait) {
    const boardtest::ClosedPort closed;
    const std::uint16_t port = closed.Port();
    const net::SocketHandle s = net::CreateTcpSocket();
    std::atomic<bool> stop{false};
    // Starts as the opposite of the expected result, so the check below passes only if the call
    // really ran and returned false.
    bool connected = true;
    const auto took = TimeOf([&] { connected = ConnectTo(s, port, net::CONNECT_WAIT, stop); });
    net::CloseSocket(s);
    EXPECT_FALSE(connected);
    EXPECT_LT(took, net::CONNECT_WAIT);
}

TEST(SocketConnect, AddressThatIsNotDottedIPv4FailsAtOnce) {
    for (const char* address : {"", "localhost", "1.2.3", "256.0.0.1", "127.0.0.1 ", "::1"}) {
        const net::SocketHandle s = net::CreateTcpSocket();
        ASSERT_TRUE(net::SetNonBlocking(s, true));
        EXPECT_EQ(net::StartConnect(s, address, 5000), net::ConnectStart::Failed) << address;
        net::CloseSocket(s);
    }
}

// A blank address control reads 0.0.0.0. That names no peer: Linux would take it for this
// machine (a local simulator could then take a flash meant for a board); Winsock refuses it.
TEST(SocketConnect, TheAnyAddressIsRefusedAndReachesNothingHere) {
    LoopbackListener listener;
    const net::SocketHandle s = net::CreateTcpSocket();
    ASSERT_TRUE(net::SetNonBlocking(s, true));
    EXPECT_EQ(net::StartConnect(s, "0.0.0.0", listener.Port()), net::ConnectStart::Failed);
    // The Failed result alone would not show that no connection attempt left the socket, so the
    // listener is watched for a while too. A negative result means nobody arrived.
    const int accepted = listener.Accept(200ms);
    EXPECT_LT(accepted, 0) << "0.0.0.0 reached the listener on 127.0.0.1";
    if (accepted >= 0) {
        ::close(accepted);
    }
    net::CloseSocket(s);
}

TEST(SocketConnect, PendingAttemptGivesUpAtItsTimeout) {
    boardtest::StalledListener stalled;
    const net::SocketHandle s = net::CreateTcpSocket();
    ASSERT_TRUE(net::SetNonBlocking(s, true));
    ASSERT_EQ(net::StartConnect(s, boardtest::LOOPBACK, stalled.Port()),
              net::ConnectStart::InProgress);
    std::atomic<bool> stop{false};
    constexpr auto timeout = 150ms;
    bool connected = true;
    const auto took = TimeOf([&] { connected = net::WaitConnected(s, timeout, stop); });
    net::CloseSocket(s);
    EXPECT_FALSE(connected);
    // Both ends matter: at least 150 ms shows that the wait did not give up early, and less than
    // 1150 ms shows that it did not hang.
    EXPECT_GE(took, timeout);
    EXPECT_LT(took, timeout + HANG);
}

TEST(SocketConnect, StopRequestEndsAPendingWait) {
    boardtest::StalledListener stalled;
    const net::SocketHandle s = net::CreateTcpSocket();
    ASSERT_TRUE(net::SetNonBlocking(s, true));
    ASSERT_EQ(net::StartConnect(s, boardtest::LOOPBACK, stalled.Port()),
              net::ConnectStart::InProgress);
    std::atomic<bool> stop{false};
    // The lambda holds references to s and stop, so both must outlive the thread. The future is
    // declared after them and its destructor waits for the thread, which keeps that true even if
    // the test leaves early.
    auto wait = std::async(std::launch::async,
                           [&] { return net::WaitConnected(s, net::CONNECT_WAIT, stop); });
    // Still waiting a while later: the attempt is really pending.
    EXPECT_FALSE(WaitUntil([&] { return Ready(wait); }, STOP_REACTION));
    stop.store(true);
    EXPECT_TRUE(WaitUntil([&] { return Ready(wait); }, STOP_REACTION));
    // get() also waits for the call to finish. Only then may the socket be closed: a handle closed
    // under a running wait could be reused for another descriptor.
    EXPECT_FALSE(wait.get());
    net::CloseSocket(s);
}

TEST(SocketConnect, StopSetBeforehandEndsTheWaitAtOnce) {
    boardtest::StalledListener stalled;
    const net::SocketHandle s = net::CreateTcpSocket();
    ASSERT_TRUE(net::SetNonBlocking(s, true));
    ASSERT_EQ(net::StartConnect(s, boardtest::LOOPBACK, stalled.Port()),
              net::ConnectStart::InProgress);
    std::atomic<bool> stop{true};
    bool connected = true;
    EXPECT_LT(TimeOf([&] { connected = net::WaitConnected(s, net::CONNECT_WAIT, stop); }),
              STOP_REACTION);
    EXPECT_FALSE(connected);
    net::CloseSocket(s);
}

TEST(SocketConnect, SocketShutDownWhileConnectingIsNotConnected) {
    boardtest::StalledListener stalled;
    const net::SocketHandle s = net::CreateTcpSocket();
    ASSERT_TRUE(net::SetNonBlocking(s, true));
    ASSERT_EQ(net::StartConnect(s, boardtest::LOOPBACK, stalled.Port()),
              net::ConnectStart::InProgress);
    net::ShutdownSocket(s);
    std::atomic<bool> stop{false};
    // Only the result is checked, not the time: false is right whether the wait notices the
    // shutdown or runs out its 200 ms.
    EXPECT_FALSE(net::WaitConnected(s, 200ms, stop));
    net::CloseSocket(s);
}

// ---- Send ----------------------------------------------------------------------------------

TEST(SocketSend, WholeBufferArrives) {
    Pair pair;
    const Bytes frame = Sequence(36);
    ASSERT_EQ(net::SendBytes(pair.client, frame.data(), frame.size()), 36);
    Bytes got(36);
    // TCP may hand over the 36 bytes in several parts. MSG_WAITALL keeps recv waiting for all of
    // them, where a plain recv could return a short count and fail the test for no reason.
    ASSERT_EQ(::recv(pair.peer, got.data(), got.size(), MSG_WAITALL), 36);
    EXPECT_EQ(got, frame);
}

// SIGPIPE ends the process by default, so reaching a negative return value is itself the proof
// that no signal was raised. WaitUntil repeats the send until that happens.
TEST(SocketSend, PeerThatClosedFailsTheSendWithoutSigpipe) {
    Pair pair;
    pair.ClosePeer();
    const Bytes frame = Sequence(12);
    // The first send may still be taken before the peer's reset comes back; a later one fails.
    EXPECT_TRUE(WaitUntil([&] { return net::SendBytes(pair.client, frame.data(), 12) < 0; }));
}

TEST(SocketSend, PeerThatTakesNothingHoldsTheSenderAtMostTheBound) {
    Pair pair;
    const Bytes flood(64 * 1024 * 1024, 0xAB); // far more than both socket buffers hold
    long sent = 0;
    const auto took =
        TimeOf([&] { sent = net::SendBytes(pair.client, flood.data(), flood.size()); });
    // The size is cast to long so that the comparison is signed. Compared as unsigned, a negative
    // error result would turn into a huge number and look like more than the whole buffer.
    EXPECT_LT(sent, static_cast<long>(flood.size()));
    EXPECT_GE(took, ONE_FRAME);
    EXPECT_LT(took, ONE_FRAME + HANG);
}

TEST(SocketSend, StopRequestEndsASendThatWaitsForRoom) {
    Pair pair;
    const Bytes flood(64 * 1024 * 1024, 0xAB);
    std::atomic<bool> stop{false};
    auto send = std::async(std::launch::async, [&] {
        return net::SendBytes(pair.client, flood.data(), flood.size(), &stop);
    });
    // Still running after 100 ms means that the socket buffers are full and the sender waits for
    // room. The stop must then end it within another 100 ms, about 200 ms in total and far below
    // the 1000 ms bound, so the bound cannot be what ended it.
    EXPECT_FALSE(WaitUntil([&] { return Ready(send); }, STOP_REACTION));
    stop.store(true);
    EXPECT_TRUE(WaitUntil([&] { return Ready(send); }, STOP_REACTION));
    EXPECT_LT(send.get(), static_cast<long>(flood.size()));
}

// ---- Receive -------------------------------------------------------------------------------

struct SplitCase {
    const char* name;
    // Sizes of the consecutive sends. They must add up to the 12 bytes asked for, as 5 + 5 + 2
    // does.
    std::vector<std::size_t> pieces;
    // True tells the receive that earlier bytes of the frame have already been read. The time
    // bound then runs from the call instead of from the first byte, and a close is a failure even
    // if no byte arrives.
    bool begun;
};

TEST(SocketReceive, ShortReceivesAreJoinedIntoTheWholeBuffer) {
    const std::vector<SplitCase> cases = {
        {"whole", {12}, false},
        {"one then eleven", {1, 11}, false},
        {"three pieces", {5, 5, 2}, false},
        {"eleven then one", {11, 1}, false},
        {"byte by byte", std::vector<std::size_t>(12, 1), false},
        {"begun, two pieces", {6, 6}, true},
    };
    for (const SplitCase& c : cases) {
        SCOPED_TRACE(c.name);
        Pair pair;
        const Bytes sent = Sequence(12);
        Bytes got(12);
        // The receive starts in its own thread before the peer sends, so it can meet the pieces
        // one at a time. The buffer belongs to that thread until get() returns; comparing it
        // earlier would be a data race.
        auto receive = std::async(std::launch::async, [&] {
            return net::ReceiveExactly(pair.client, got.data(), got.size(), c.begun);
        });
        pair.PeerSendsInPieces(sent, c.pieces);
        EXPECT_EQ(receive.get(), net::RecvResult::Complete);
        EXPECT_EQ(got, sent);
    }
}

TEST(SocketReceive, NothingAskedIsCompleteAtOnce) {
    Pair pair;
    std::uint8_t unused = 0;
    // The peer sends nothing, so a call that touched the socket for zero bytes could block here
    // without end.
    EXPECT_EQ(net::ReceiveExactly(pair.client, &unused, 0, false), net::RecvResult::Complete);
    EXPECT_EQ(net::ReceiveExactly(pair.client, &unused, 0, true), net::RecvResult::Complete);
}

struct CloseCase {
    const char* name;
    bool begun;
    std::size_t bytesBeforeClose;
    net::RecvResult expected;
};

TEST(SocketReceive, CloseIsTheEndOnlyBeforeAFrameBegins) {
    const std::vector<CloseCase> cases = {
        {"close before anything", false, 0, net::RecvResult::ClosedAtStart},
        {"close inside the bytes", false, 5, net::RecvResult::Failed},
        {"close before the rest of a begun frame", true, 0, net::RecvResult::Failed},
        {"close inside the rest of a begun frame", true, 5, net::RecvResult::Failed},
    };
    for (const CloseCase& c : cases) {
        SCOPED_TRACE(c.name);
        Pair pair;
        // The bytes go out before the close, and TCP delivers them before the end of the stream.
        // With 5 sent, the receive gets 5 of its 12 and then meets the end, which is Failed; with
        // 0 sent, the begun flag alone decides between ClosedAtStart and Failed.
        pair.PeerSends(Sequence(c.bytesBeforeClose));
        pair.ClosePeer();
        Bytes got(12);
        EXPECT_EQ(net::ReceiveExactly(pair.client, got.data(), got.size(), c.begun), c.expected);
    }
}

TEST(SocketReceive, RestOfABegunFrameMustComeWithinTheBound) {
    for (const bool begun : {false, true}) {
        SCOPED_TRACE(begun ? "begun" : "first byte arrives, then nothing");
        Pair pair;
        // A begun frame gets nothing at all, so its bound runs from the call. Otherwise 3 of the
        // 12 bytes arrive, and the first of them starts the bound; without it the receive could
        // wait for ever.
        pair.PeerSends(Sequence(begun ? 0 : 3));
        Bytes got(12);
        net::RecvResult result = net::RecvResult::Complete;
        const auto took = TimeOf(
            [&] { result = net::ReceiveExactly(pair.client, got.data(), got.size(), begun); });
        EXPECT_EQ(result, net::RecvResult::Failed);
        EXPECT_GE(took, ONE_FRAME);
        EXPECT_LT(took, ONE_FRAME + HANG);
    }
}

TEST(SocketReceive, ShutdownEndsAReceiveBlockedOnASilentPeer) {
    Pair pair;
    Bytes got(12);
    auto receive = std::async(std::launch::async, [&] {
        return net::ReceiveExactly(pair.client, got.data(), got.size(), false);
    });
    // A silent peer: the first byte may take any time.
    EXPECT_FALSE(WaitUntil([&] { return Ready(receive); }, STOP_REACTION));
    // Shutdown, not close: it wakes the blocked receive while the handle stays valid for the other
    // thread. The receive then sees an ordinary end of stream with no byte read, hence
    // ClosedAtStart below.
    net::ShutdownSocket(pair.client);
    EXPECT_TRUE(WaitUntil([&] { return Ready(receive); }, STOP_REACTION));
    EXPECT_EQ(receive.get(), net::RecvResult::ClosedAtStart);
}

TEST(SocketReceive, NonBlockingSocketWithNothingToReadFailsAtOnce) {
    Pair pair;
    // On a blocking socket the same call waits for the first byte without limit. Here the lack of
    // data is reported at once, and that counts as Failed, not as a reason to wait.
    ASSERT_TRUE(net::SetNonBlocking(pair.client, true));
    Bytes got(12);
    net::RecvResult result = net::RecvResult::Complete;
    EXPECT_LT(
        TimeOf([&] { result = net::ReceiveExactly(pair.client, got.data(), got.size(), false); }),
        STOP_REACTION);
    EXPECT_EQ(result, net::RecvResult::Failed);
}

TEST(SocketReceive, WaitReadableSeesDataAndTheQuiet) {
    Pair pair;
    EXPECT_FALSE(net::WaitReadable(pair.client, 20ms));
    pair.PeerSends(Sequence(1));
    EXPECT_TRUE(net::WaitReadable(pair.client, HANG));
}

// ---- Drain ---------------------------------------------------------------------------------

TEST(SocketDrain, DropsExactlyTheAnnouncedBytes) {
    for (const std::size_t size :
         {std::size_t{1}, std::size_t{512}, std::size_t{700}, std::size_t{64 * 1024}}) {
        SCOPED_TRACE(size);
        Pair pair;
        // Sits directly behind the bytes to drop and shares no value with the 0xEE filler.
        // Draining one byte too many would eat the 0x56; one too few would leave 0xEE in front,
        // and the comparison would fail either way.
        const Bytes marker = {0x56, 0x34, 0x22, 0x11};
        Bytes stream(size, 0xEE);
        stream.insert(stream.end(), marker.begin(), marker.end());
        auto drain = std::async(std::launch::async, [&] { return net::Drain(pair.client, size); });
        // Subtracting the half keeps the sum right for odd sizes: 1 is sent as 0 + 1, 700 as 350 +
        // 350, each followed by the 4 marker bytes.
        pair.PeerSendsInPieces(stream, {size / 2, size - size / 2, marker.size()});
        // The drain must be over before the next receive, or two readers would compete for the
        // same stream.
        EXPECT_TRUE(drain.get());
        Bytes after(marker.size());
        EXPECT_EQ(net::ReceiveExactly(pair.client, after.data(), after.size(), false),
                  net::RecvResult::Complete);
        EXPECT_EQ(after, marker);
    }
}

TEST(SocketDrain, FailsWhenTheRestNeverComes) {
    Pair pair;
    pair.PeerSends(Sequence(100));
    bool drained = true;
    // Half of the announced 200 bytes are there and the connection stays open, so only the time
    // bound can end the drain. The test asserts just the upper limit, 2000 ms.
    const auto took = TimeOf([&] { drained = net::Drain(pair.client, 200); });
    EXPECT_FALSE(drained);
    EXPECT_LT(took, ONE_FRAME + HANG);
}

TEST(SocketDrain, FailsWhenThePeerClosesInside) {
    Pair pair;
    pair.PeerSends(Sequence(100));
    pair.ClosePeer();
    // Unlike a receive that meets the close before its first byte, a drain has no harmless end:
    // the 200 bytes were announced, so a close after 100 is a failure.
    EXPECT_FALSE(net::Drain(pair.client, 200));
}

} // namespace
