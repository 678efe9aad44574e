// The click history on hand-made logs: which blocks of a TCP link it takes for a click's, and
// what it excuses. One output, one connection unless said; the board answered every request
// up to each click (requests and step ends alike), as a link between two steps finds it.

#include "tests/soak/ClickHistory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using soak::ClickHistory;

constexpr std::uint8_t OFF = 1;
constexpr std::uint8_t ON = 2;
constexpr std::uint8_t ONCE_2S = 105;
constexpr std::uint8_t KEEP = 255;

// The board after `requests` requests on each connection in `open`, all answered.
ClickHistory::Moment At(std::uint64_t requests, std::vector<std::uint64_t> open = {1},
                        std::uint64_t cuts = 0) {
    ClickHistory::Moment m;
    m.tcp.accepted = open.empty() ? 0 : open.back();
    for (const std::uint64_t c : open) {
        m.tcp.open.push_back({c, requests, requests});
    }
    m.cuts = cuts;
    return m;
}

// A set-outputs frame as logged: header 56 34 22 11, type 3, size 24; A1 10, codes, A5 04, PWM.
sim::ReceivedFrame Block(std::uint64_t connection, std::uint64_t request, std::uint8_t code) {
    sim::ReceivedFrame f;
    f.connection = connection;
    f.request = request;
    f.sequence = request;
    f.magic = 0x11223456;
    f.type = 3;
    f.size = 24;
    f.bytes = {0x56, 0x34, 0x22, 0x11, 3, 0, 0, 0, 24, 0, 0, 0, 0xA1, 0x10};
    f.bytes.push_back(code);
    f.bytes.resize(12 + 2 + 16, OFF);
    f.bytes.insert(f.bytes.end(), {0xA5, 0x04, 0, 0, 0, 0});
    return f;
}

std::uint64_t Lost(ClickHistory& history, const std::vector<sim::ReceivedFrame>& frames,
                   const ClickHistory::Moment& now) {
    soak::Tally tally;
    ClickHistory::Range range;
    range.tcp = true;
    history.Check(range, frames, {}, now, tally);
    return tally.CommandsLost();
}

TEST(SoakClickHistory, ASingleBlinkGoesOutOnce) {
    ClickHistory history;
    history.Clicked(0, ON, At(5), At(5));
    history.Clicked(0, ONCE_2S, At(10), At(10));
    EXPECT_EQ(Lost(history,
                   {Block(1, 6, ON), Block(1, 7, ON), Block(1, 8, ON), Block(1, 9, ON),
                    Block(1, 10, ON), Block(1, 11, ONCE_2S), Block(1, 12, KEEP)},
                   At(12)),
              0u);
}

TEST(SoakClickHistory, ASingleBlinkSentTwiceIsLostEvenWhenTheFirstWasBuiltAtTheClick) {
    // Request 11 may have been built just before the click or just after it: only the click
    // can have stored 105, so it is the single blink, and request 12 sends it again.
    ClickHistory history;
    history.Clicked(0, ON, At(5), At(5));
    history.Clicked(0, ONCE_2S, At(10), At(10));
    EXPECT_EQ(Lost(history,
                   {Block(1, 6, ON), Block(1, 7, ON), Block(1, 8, ON), Block(1, 9, ON),
                    Block(1, 10, ON), Block(1, 11, ONCE_2S), Block(1, 12, ONCE_2S)},
                   At(12)),
              1u);
}

TEST(SoakClickHistory, ACutExcusesNoSingleBlinkMissingOnTheConnectionOfTheClick) {
    // The board read request 12 on the connection the link had at the click: had the link
    // sent 105 before it, the board would have read that too, whatever was cut later.
    ClickHistory history;
    history.Clicked(0, ONCE_2S, At(10), At(10));
    EXPECT_EQ(Lost(history, {Block(1, 12, KEEP)}, At(12, {1}, 1)), 1u);
}

TEST(SoakClickHistory, ACutExcusesASingleBlinkMissingBeforeANewerConnection) {
    // Connection 1 was cut after the click: the single blink may have gone with it.
    ClickHistory history;
    history.Clicked(0, ONCE_2S, At(10), At(10));
    EXPECT_EQ(Lost(history, {Block(2, 2, KEEP)}, At(2, {2}, 1)), 0u);
}

TEST(SoakClickHistory, ASingleBlinkInTheLastBlockOfItsConnectionMayGoOutOnceMore) {
    // A step whose frame got no answer ends its connection; the link sends the single blink
    // again first thing on the next one. Anywhere else a second send is a fault.
    struct Row {
        const char* name;
        std::vector<sim::ReceivedFrame> frames;
        std::uint64_t lost;
    };
    const std::vector<Row> rows = {
        {"once more, first on the next connection",
         {Block(1, 12, ONCE_2S), Block(2, 2, ONCE_2S), Block(2, 3, KEEP)},
         0},
        {"a block of its connection followed it",
         {Block(1, 12, ONCE_2S), Block(1, 13, KEEP), Block(2, 2, ONCE_2S)},
         1},
        {"not first on the next connection",
         {Block(1, 12, ONCE_2S), Block(2, 2, KEEP), Block(2, 3, ONCE_2S)},
         1},
        {"a third time", {Block(1, 12, ONCE_2S), Block(2, 2, ONCE_2S), Block(3, 2, ONCE_2S)}, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ClickHistory history;
        history.Clicked(0, ONCE_2S, At(10), At(10));
        EXPECT_EQ(Lost(history, row.frames, At(3, {3}, 1)), row.lost);
    }
}

} // namespace
