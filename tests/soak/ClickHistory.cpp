#include "tests/soak/ClickHistory.h"

#include "tests/soak/Codes.h"

#include <algorithm>
#include <string>

namespace soak {

namespace {

// A set-outputs frame: the 12-byte header of type 3 and size 24, then A1 10 and the codes.
constexpr std::uint32_t SET_OUTPUTS = 3;
constexpr std::size_t SET_OUTPUTS_FRAME = 36;
constexpr std::size_t FRAME_CODES_AT = 14;
// A USB write request: report id, 0x82, length, then A1 10 and the codes.
constexpr std::size_t USB_REQUEST = 65;
constexpr std::size_t USB_COMMAND_AT = 1;
constexpr std::uint8_t USB_WRITE = 0x82;
constexpr std::size_t USB_CODES_AT = 5;
constexpr std::size_t OUTPUTS = 16;

const sim::ConnectionMark* Find(const sim::ConnectionMarks& marks, std::uint64_t connection) {
    const auto found = std::find_if(
        marks.open.begin(), marks.open.end(),
        [connection](const sim::ConnectionMark& m) { return m.connection == connection; });
    return found != marks.open.end() ? &*found : nullptr;
}

} // namespace

ClickHistory::Moment ClickHistory::Take(sim::SimServer& server, sim::SimHid& hid, bool cutArmed,
                                        std::uint64_t cuts) {
    Moment moment;
    moment.tcp = server.Marks();
    moment.usbTaken = hid.RequestsTaken();
    moment.cutArmed = cutArmed;
    moment.cuts = cuts;
    moment.boardCuts = server.Cuts();
    return moment;
}

void ClickHistory::Clicked(std::size_t index, std::uint8_t code, const Moment& before,
                           const Moment& after) {
    m_clicks[index].push_back({code, before, after});
}

bool ClickHistory::SurelyAfter(bool tcp, const Block& block, const Click& click) const {
    // The link may have built one block more than the board's bytes let it end steps (TCP),
    // or than the board had taken (USB), before the click had returned.
    if (!tcp) {
        return block.place > click.after.usbTaken + 1;
    }
    if (const sim::ConnectionMark* mark = Find(click.after.tcp, block.connection)) {
        return block.place > mark->stepEnds + 1;
    }
    // A connection not accepted yet had been sent nothing; one over by then proves nothing.
    return block.connection > click.after.tcp.accepted && block.place > 1;
}

bool ClickHistory::SurelyBefore(bool tcp, const Block& block, const Click& click) const {
    // Logged before the click's handler ran.
    if (!tcp) {
        return block.place <= click.before.usbTaken;
    }
    if (const sim::ConnectionMark* mark = Find(click.before.tcp, block.connection)) {
        return block.place <= mark->requests;
    }
    // A connection over and gone by then had all its frames logged.
    return block.connection <= click.before.tcp.accepted;
}

void ClickHistory::CheckBlock(bool tcp, std::size_t index, const Block& block, const Moment& now,
                              Tally& tally) {
    std::vector<Click>& clicks = m_clicks[index];
    const std::size_t n = clicks.size();
    // The block was built after click `after` and before click `before` (n: no newer one).
    std::ptrdiff_t after = -1;
    std::size_t before = n;
    for (std::size_t k = 0; k < n; ++k) {
        if (SurelyAfter(tcp, block, clicks[k])) {
            after = static_cast<std::ptrdiff_t>(k);
        }
        if (before == n && SurelyBefore(tcp, block, clicks[k])) {
            before = k;
        }
    }
    const std::string via = tcp ? " over TCP" : " over USB";
    const std::string which = "DO " + std::to_string(index + 1) + via;
    const std::string frame = tcp ? "frame " + std::to_string(block.sequence) + " (request " +
                                        std::to_string(block.place) + " of connection " +
                                        std::to_string(block.connection) + ")"
                                  : "USB request " + std::to_string(block.place);
    if (after >= 0 && static_cast<std::size_t>(after) >= before) {
        if (m_overRun) {
            return;
        }
        m_overRun = true;
        tally.Fail(which + ": " + frame +
                   " was logged before a click it was built after: the link sent more requests "
                   "than the board's replies let it");
        return;
    }
    const std::uint8_t code = block.codes[index];
    const bool firstOfConnection = block.connection > m_seenConnection[index];
    m_seenConnection[index] = std::max(m_seenConnection[index], block.connection);
    for (Click& click : clicks) {
        if (click.sentOn == block.connection && click.sentPlace != block.place) {
            click.sentFollowed = true;
        }
    }
    const auto lose = [&](Click& click, const std::string& what) {
        if (!click.lost) {
            click.lost = true;
            tally.CommandLost(which + ": clicked " + std::to_string(click.code) + ", " + frame +
                              what);
        }
    };
    // A blink-once code over TCP goes out once: in a block of any click it may follow.
    for (std::size_t k = after < 0 ? 0 : static_cast<std::size_t>(after); k < before; ++k) {
        if (tcp && IsOneShot(clicks[k].code) && code == clicks[k].code) {
            clicks[k].sent = true;
        }
    }
    if (tcp && IsOneShot(code) && after >= 0) {
        // Each click's single blink goes out in one block at most, before the blocks with 255
        // after it, and in the order of the clicks: this block is the one of the earliest click
        // it may follow whose blink has not gone out yet; with none left it sends one again.
        std::size_t k = std::max(m_unsent[index], static_cast<std::size_t>(after));
        while (k < before && (clicks[k].code != code || clicks[k].kept)) {
            ++k;
        }
        tally.Count(Group::Check, "a single blink goes out in one block");
        if (k < before) {
            m_unsent[index] = k + 1;
            clicks[k].sentOn = block.connection;
            clicks[k].sentPlace = block.place;
            return;
        }
        std::size_t last = static_cast<std::size_t>(after);
        for (std::size_t j = last; j < before; ++j) {
            if (clicks[j].code == code) {
                last = j;
            }
        }
        Click& sent = clicks[last];
        if (sent.code == code && sent.sentOn != 0 && !sent.sentFollowed && !sent.resent &&
            firstOfConnection && block.connection > sent.sentOn) {
            // Its block was the last of its connection, perhaps a step with no answer: the
            // link cannot know the board took it and sends it once more, first thing on the
            // next connection.
            tally.Count(Group::Tolerated, "single blink sent again after a step with no answer");
            sent.resent = true;
            sent.sentOn = block.connection;
            sent.sentPlace = block.place;
            sent.sentFollowed = false;
            return;
        }
        lose(clicks[last], clicks[last].code == code
                               ? " sends the single blink again"
                               : ", built after the click and before a newer one, carries " +
                                     std::to_string(code));
        return;
    }
    if (after < 0) {
        return; // it may be from before the first click this link's history holds
    }
    const auto first = static_cast<std::size_t>(after);
    if (before != first + 1) {
        return; // it may be from after a newer click too
    }
    Click& click = clicks[first];
    tally.Count(Group::Check, "blocks built after a click carry its code");
    if (!tcp || !IsOneShot(click.code)) {
        if (code != click.code) {
            lose(click,
                 ", built after the click and before a newer one, carries " + std::to_string(code));
        }
        return;
    }
    if (code != CODE_KEEP) {
        lose(click,
             ", built after the click and before a newer one, carries " + std::to_string(code));
        return;
    }
    if (!click.sent && !click.kept) {
        // A connection the board had accepted by the click's return is the link's own from
        // then on: the single blink went out on it before this block, so the board read it
        // before this block. Only a connection made later may follow one cut with it.
        const bool newerConnection = Find(click.after.tcp, block.connection) == nullptr;
        const bool exposed = newerConnection && (click.before.cutArmed || click.after.cutArmed ||
                                                 click.before.cuts != now.cuts ||
                                                 click.before.boardCuts != now.boardCuts);
        if (exposed) {
            tally.Count(Group::Tolerated, "blink-once frame not logged, a connection was cut");
        } else {
            lose(click, " carries 255, and no frame the board logged carried the single blink");
        }
    }
    click.kept = true;
}

void ClickHistory::Check(const Range& range, const std::vector<sim::ReceivedFrame>& frames,
                         const std::vector<sim::SimHidRequest>& requests, const Moment& now,
                         Tally& tally) {
    const bool tcp = range.tcp;
    std::vector<Block> blocks;
    if (tcp) {
        for (const sim::ReceivedFrame& f : frames) {
            if (f.type == SET_OUTPUTS && f.connection > range.firstConnection &&
                f.connection <= range.lastConnection && f.request != 0 &&
                f.bytes.size() == SET_OUTPUTS_FRAME) {
                Block block{f.connection, f.request, f.sequence, {}};
                std::copy_n(f.bytes.begin() + FRAME_CODES_AT, OUTPUTS, block.codes.begin());
                blocks.push_back(block);
            }
        }
        // The board reads an old connection's last frames after a newer one's first ones.
        std::sort(blocks.begin(), blocks.end(), [](const Block& x, const Block& y) {
            return x.connection != y.connection ? x.connection < y.connection : x.place < y.place;
        });
    } else {
        for (const sim::SimHidRequest& r : requests) {
            if (r.ordinal <= range.lastRequest && r.bytes.size() == USB_REQUEST &&
                r.bytes[USB_COMMAND_AT] == USB_WRITE) {
                Block block{0, r.ordinal, 0, {}};
                std::copy_n(r.bytes.begin() + USB_CODES_AT, OUTPUTS, block.codes.begin());
                blocks.push_back(block);
            }
        }
    }
    for (std::size_t i = 0; i < OUTPUTS; ++i) {
        if (m_clicks[i].empty()) {
            continue;
        }
        for (const Block& block : blocks) {
            CheckBlock(tcp, i, block, now, tally);
        }
        // The click kept has had its single blink already or not.
        const bool lastSent = m_unsent[i] >= m_clicks[i].size();
        m_clicks[i].erase(m_clicks[i].begin(), m_clicks[i].end() - 1);
        m_unsent[i] = lastSent ? 1 : 0;
    }
}

} // namespace soak
