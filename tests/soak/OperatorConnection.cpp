// The operator's connection actions: the link options, Connect over USB or TCP, Reset.

#include "tests/soak/Operator.h"

#include "board/IOBoardTCP.h"
#include "board/IOBoardUSB.h"
#include "tests/soak/OperatorControls.h"
#include "tests/support/FakeHidapi.h"

#include <chrono>

namespace soak {

namespace {

using namespace std::chrono_literals;

// "Reset" gives the board this long to take its request before it releases the link.
constexpr std::chrono::milliseconds RESET_WAIT{50};

// The buttons a TCP connect enables and a USB connect disables.
constexpr std::array<int, 10> TCP_COMMAND_IDS = {
    IDC_CAL_MIN,   IDC_CAL_CEN, IDC_CAL_CEN_A, IDC_CAL_MAX, IDC_CAL_SAVE,
    IDC_CAL_RESET, IDC_SET,     IDC_GET,       IDC_RESET,   IDC_IDENTIFICATION};

} // namespace

// Sets the address and port and reads both back. False means the controls show something else, and
// Connect and LoaderOn then stop before their click, so nothing dials an address other than the
// simulator's.
bool Operator::PointAtSimulator() {
    m_.dlg.m_ipConnect.SetAddress(LOOPBACK[0], LOOPBACK[1], LOOPBACK[2], LOOPBACK[3]);
    const std::string port = std::to_string(m_.server.Port());
    Type(IDC_PORT, port);
    std::array<std::uint8_t, 4> field{};
    // Read back through the control rather than assumed, since these are the values the next
    // connect uses.
    m_.dlg.m_ipConnect.GetAddress(field[0], field[1], field[2], field[3]);
    m_.tally.Count(Group::Check, "connection controls read the simulator before a connect");
    if (field != LOOPBACK || m_.dlg.GetDlgItemText(IDC_PORT) != port) {
        m_.tally.Fail("the connection controls do not read 127.0.0.1:" + port +
                      " after setting them; nothing is connected");
        return false;
    }
    return true;
}

// The three choices are equally likely: one third for monitoring, and the remaining two thirds
// split evenly between USB and TCP.
void Operator::ChangeOption(std::mt19937_64& rng) {
    // Link and monitoring choices take effect at the next connect only.
    const int id = Pick(rng, 0, 2) == 0   ? IDC_ONLY_MONITORING
                   : Pick(rng, 0, 1) == 0 ? IDC_LINK_USB
                                          : IDC_LINK_TCP;
    // Comparing the pointer across the click shows whether the link object was replaced or
    // removed.
    CIOBoard* before = m_.dlg.m_pBoard;
    TimedClick(id, "handler: option change", HANDLER_BOUND);
    m_.tally.Count(Group::Action, "link or monitoring option changed");
    if (m_.dlg.m_pBoard != before) {
        m_.tally.Fail("an option change replaced the link");
    }
}

// Releases an existing link, or makes one: TCP or USB with equal chance, monitoring only about one
// time in four.
void Operator::ToggleConnection(std::mt19937_64& rng) {
    if (m_.dlg.m_pBoard != nullptr) {
        Disconnect();
    } else {
        Connect(Pick(rng, 0, 1) == 1, Pick(rng, 0, 3) == 0);
    }
}

// Makes a link of the given kind, releasing any present one first. Returns false only when the
// connection controls could not be set; a link that came out wrong is reported by CheckLinkMade
// and still returns true.
bool Operator::Connect(bool tcp, bool monitoring) {
    if (m_.dlg.m_pBoard != nullptr) {
        Disconnect();
    }
    TimedClick(tcp ? IDC_LINK_TCP : IDC_LINK_USB, "handler: option change", HANDLER_BOUND);
    // A click toggles the box, so it is clicked only when it differs from the wanted state.
    if (Checked(IDC_ONLY_MONITORING) != monitoring) {
        TimedClick(IDC_ONLY_MONITORING, "handler: option change", HANDLER_BOUND);
    }
    if (!PointAtSimulator()) {
        return false;
    }
    LinkExpectation link;
    link.exists = true;
    link.tcp = tcp;
    link.monitoring = monitoring;
    // Both counters are read before the click, so they mark where this link's traffic begins. With
    // 4 connections accepted so far, the link's own start at number 5.
    link.acceptedBefore = m_.server.AcceptedCount();
    link.hidRequestsBefore = m_.hid.RequestCount();
    TimedClick(IDC_CONNECT, tcp ? "handler: connect TCP" : "handler: connect USB", HANDLER_BOUND);
    m_.tally.Count(Group::Action, std::string(tcp ? "connect TCP" : "connect USB") +
                                      (monitoring ? ", only monitoring" : ""));
    // Stored after the click but before the checks, so the release of this link is checked even if
    // CheckLinkMade reports a failure.
    m_.expect.link = link;
    CheckLinkMade(tcp, monitoring);
    return true;
}

// Compares the new link with what was asked for: its kind, its monitoring flag, the checked
// button, the TCP target and the state of the command buttons.
void Operator::CheckLinkMade(bool tcp, bool monitoring) {
    CIOBoard* board = m_.dlg.m_pBoard;
    m_.tally.Count(Group::Check, "connect made the chosen link");
    if (board == nullptr || board->GetLinkType() != (tcp ? 1 : 0) ||
        board->m_bMonitorOnly != monitoring || !Checked(IDC_CONNECT)) {
        m_.tally.Fail(std::string("\"Connect\" did not make a ") + (tcp ? "TCP" : "USB") +
                      (monitoring ? " monitoring" : "") + " link");
        // Without the right link the later comparisons would only repeat the same failure, and the
        // board pointer may be null.
        return;
    }
    if (tcp) {
        const auto* link = dynamic_cast<const CIOBoardTCP*>(board);
        if (link == nullptr || link->m_strAddress != LOOPBACK_TEXT ||
            link->m_nPort != static_cast<std::int32_t>(m_.server.Port())) {
            m_.tally.Fail("the TCP link dials " + (link ? link->m_strAddress : "?") + ":" +
                          std::to_string(link ? link->m_nPort : 0) + ", not the simulator");
        }
    }
    for (const int id : TCP_COMMAND_IDS) {
        // Each of these buttons must be enabled exactly when the link is TCP, so a button left
        // enabled by an earlier TCP link shows up after a USB connect.
        if (Enabled(id) != tcp) {
            m_.tally.Fail("button " + std::to_string(id) + " is " +
                          (Enabled(id) ? "enabled" : "disabled") + " after a " +
                          (tcp ? "TCP" : "USB") + " connect");
        }
    }
}

// Looks through the traffic of a monitoring link for anything that would change outputs. It needs
// the link's expectation, so ForgetLink calls it before clearing that.
void Operator::CheckMonitoringSentNothing() {
    const LinkExpectation& link = m_.expect.link;
    if (!link.exists || !link.monitoring) {
        return;
    }
    m_.tally.Count(Group::Check, "monitoring link sent no outputs");
    if (link.tcp) {
        // The range leaves out first and includes last: with 4 accepted before the connect and 6
        // now, frames of connections 5 and 6 are examined, which also covers reconnects.
        const std::uint64_t first = link.acceptedBefore;
        const std::uint64_t last = m_.server.AcceptedCount();
        const auto found = m_.server.WaitForFrame(
            [first, last](const sim::ReceivedFrame& f) {
                return f.type == MSG_SET_OUTPUTS && f.connection > first && f.connection <= last;
            },
            0ms);
        if (found) {
            m_.tally.Fail("a monitoring TCP link sent outputs (connection " +
                          std::to_string(found->connection) + ")");
        }
        return;
    }
    const std::vector<sim::SimHidRequest> requests = m_.hid.Requests();
    // Starts after the requests that earlier links made; those may rightly have set outputs.
    for (std::size_t i = link.hidRequestsBefore; i < requests.size(); ++i) {
        // The length is tested first, so a request too short to hold a command byte is skipped
        // instead of read past its end.
        if (requests[i].bytes.size() > HID_REQUEST_CMD_OFFSET &&
            requests[i].bytes[HID_REQUEST_CMD_OFFSET] != HID_CMD_READ) {
            m_.tally.Fail("a monitoring USB link sent a request other than a read request");
            return;
        }
    }
}

// Gathers the simulator's, the HID side's and the fault source's progress in one place, so the
// start and end of a click or link are measured alike.
ClickHistory::Moment Operator::Moment() {
    return ClickHistory::Take(m_.server, m_.hid, m_.faults.CutArmed(), m_.faults.Cuts());
}

// To be called once the window has dropped its link. It checks a monitoring link at once, hands a
// normal link's clicks over for a later check, then clears the expectation and verifies that the
// link is gone.
void Operator::ForgetLink() {
    CheckMonitoringSentNothing();
    LinkExpectation& old = m_.expect.link;
    // Taken now because old refers to the expectation itself, which is cleared before the USB
    // check below.
    const bool usb = old.exists && !old.tcp;
    if (old.exists && !old.monitoring) {
        // Its frames are checked at the next checkpoint, once the board has read them all: the
        // link is gone, so whatever it sent came before now.
        const ClickHistory::Moment end = Moment();
        ClickHistory::Range range;
        range.tcp = old.tcp;
        range.firstConnection = old.acceptedBefore;
        range.lastConnection = end.tcp.accepted;
        range.lastRequest = end.usbTaken;
        // The clicks are moved out rather than copied; old is not read again before it is
        // replaced.
        m_.expect.retired.push_back({range, std::move(old.clicks)});
    }
    m_.expect.link = LinkExpectation{};
    m_.tally.Count(Group::Check, "link released");
    if (m_.dlg.m_pBoard != nullptr) {
        m_.tally.Fail("the link is still there after it was released");
    }
    if (usb) {
        const fakehid::Counters counters = fakehid::GetCounters();
        // Each hid_init must be matched by an hid_exit, and no device handle may stay open once
        // the link is released.
        if (fakehid::OpenHandles() != 0 || counters.init != counters.exit) {
            m_.tally.Fail("a released USB link left " + std::to_string(fakehid::OpenHandles()) +
                          " HID handles open (hid_init " + std::to_string(counters.init) +
                          ", hid_exit " + std::to_string(counters.exit) + ")");
        }
    }
}

// Does nothing without a link, since a click on "Connect" would then make one.
void Operator::Disconnect() {
    if (m_.dlg.m_pBoard == nullptr) {
        return;
    }
    // Read before the click, because the click deletes the object behind the pointer.
    const bool tcp = m_.dlg.m_pBoard->GetLinkType() == 1;
    TimedClick(IDC_CONNECT,
               tcp ? "delete: TCP link (Connect off)" : "delete: USB link (Connect off)",
               DELETE_BOUND);
    m_.tally.Count(Group::Action, "disconnect");
    ForgetLink();
}

// Over TCP, "Reset" also releases the link, so it ends like a disconnect. With any other state the
// link must come through unchanged.
void Operator::ClickReset() {
    if (!Enabled(IDC_RESET)) {
        return;
    }
    CIOBoard* board = m_.dlg.m_pBoard;
    const bool tcp = board != nullptr && board->GetLinkType() == 1;
    // The duration is kept because it is judged twice: as a handler time, and below as a deletion
    // time.
    const auto took = Click(IDC_RESET);
    m_.tally.Time("handler: Reset", took, HANDLER_BOUND);
    m_.tally.Count(Group::Action, "Reset");
    if (!tcp) {
        if (m_.dlg.m_pBoard != board) {
            m_.tally.Fail("\"Reset\" without a TCP link changed the link");
        }
        return;
    }
    // The deliberate wait is taken off first: a click of 130 ms counts as 80 ms of deletion.
    m_.tally.Time("delete: TCP link (Reset, after its wait)", took - RESET_WAIT, DELETE_BOUND);
    if (Checked(IDC_CONNECT)) {
        m_.tally.Fail("\"Connect\" still checked after \"Reset\"");
    }
    // Also reports a link that "Reset" failed to release.
    ForgetLink();
}

} // namespace soak
