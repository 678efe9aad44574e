#pragma once
// One link's DO clicks, checked against the output blocks the board logged. A link sends only
// its current codes, so every block it built after a click and before a newer click on that
// output carries the click's code; over TCP a blink-once code goes out in one block, and the
// blocks after it carry 255. A click overtaken by the next before any block went out is no
// loss.
//
// Which blocks the link built after a click is told exactly, without clocks: before a click
// the board's log shows what the link had sent, and after it what the board had sent the link
// (sim::ConnectionMark): a TCP link builds at most one request more than the steps the board's
// bytes could have ended, and a USB link has at most one report built and not yet written.

#include "sim/SimHid.h"
#include "sim/SimServer.h"
#include "tests/soak/Tally.h"

#include <array>
#include <cstdint>
#include <vector>

namespace soak {

class ClickHistory {
public:
    // What the board had seen of the link, and the faults that may cut a frame on its way.
    struct Moment {
        sim::ConnectionMarks tcp;
        std::uint64_t usbTaken = 0;  // USB requests taken so far
        bool cutArmed = false;       // a close-after-frames fault may cut at any moment
        std::uint64_t cuts = 0;      // faults that may have cut a connection
        std::uint64_t boardCuts = 0; // connections the board ended itself
    };
    static Moment Take(sim::SimServer& server, sim::SimHid& hid, bool cutArmed, std::uint64_t cuts);

    // A click on output `index` that stored `code`, with the moments before its handler ran
    // and after it returned.
    void Clicked(std::size_t index, std::uint8_t code, const Moment& before, const Moment& after);

    // The link's blocks among those logged: over TCP the set-outputs frames of connections
    // after `firstConnection` and up to `lastConnection`, over USB the write requests up to
    // `lastRequest`.
    struct Range {
        bool tcp = false;
        std::uint64_t firstConnection = 0;
        std::uint64_t lastConnection = UINT64_MAX;
        std::uint64_t lastRequest = UINT64_MAX;
    };
    // Checks the link's blocks logged since the last check. Every connection of the link
    // before its newest must be over by now (all its frames logged). Keeps each output's last
    // click for the next check.
    void Check(const Range& range, const std::vector<sim::ReceivedFrame>& frames,
               const std::vector<sim::SimHidRequest>& requests, const Moment& now, Tally& tally);

private:
    struct Click {
        std::uint8_t code = 0;
        Moment before;
        Moment after;
        bool sent = false; // a block that may be from after the click carried its code
        bool kept = false; // a block surely from after it carried 255 (blink once, TCP)
        bool lost = false; // reported lost (once)
        // The block that carried its single blink (TCP), and whether a later block of that
        // connection followed it: a step whose frame got no answer is the last of its
        // connection, and the link sends its single blink again on the next one.
        std::uint64_t sentOn = 0;
        std::uint64_t sentPlace = 0;
        bool sentFollowed = false;
        bool resent = false;
    };
    // One output block as the board logged it, in the order the link built them.
    struct Block {
        std::uint64_t connection = 0; // 0 over USB
        std::uint64_t place = 0;      // request on its connection; the request over USB
        std::uint64_t sequence = 0;   // the board's frame number (TCP)
        std::array<std::uint8_t, 16> codes{};
    };

    bool SurelyAfter(bool tcp, const Block& block, const Click& click) const;
    bool SurelyBefore(bool tcp, const Block& block, const Click& click) const;
    void CheckBlock(bool tcp, std::size_t index, const Block& block, const Moment& now,
                    Tally& tally);

    std::array<std::vector<Click>, 16> m_clicks;
    // Per output, the first click whose single blink no block was taken for yet (TCP).
    std::array<std::size_t, 16> m_unsent{};
    // The newest connection whose blocks each output has seen (TCP).
    std::array<std::uint64_t, 16> m_seenConnection{};
    bool m_overRun = false; // a block logged before a click it was built after (reported once)
};

} // namespace soak
