#pragma once
// The simulator's side of the soak: random faults drawn from its whole fault API -- reply
// faults of every kind (delays, withheld and closed replies, stray bytes and frames in front,
// wrong magic, zero-size and oversize frames, replies of the other kind, split replies), stalls
// of every reply, closes after n frames, dropped connections, a board that stops listening,
// unsolicited late and foreign frames, the simulator's own fault menu, boot loader faults, and
// on the USB side unplug/replug, a silent device, broken reply reports and a failing hid_init.
// Some faults last a while and end by themselves (Expire); ClearAll ends every fault at once.
//
// It also remembers which faults may legitimately cost the panel something, so a check does
// not blame the panel for them: a connection cut before the board read a frame (a blink-once
// code sent exactly once is then gone), and a reply withheld for good (the link then waits
// until the board drops its connection, the loader until the operator reconnects).

#include "sim/SimHid.h"
#include "sim/SimServer.h"
#include "tests/soak/Tally.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <vector>

namespace soak {

class FaultInjector {
public:
    FaultInjector(sim::SimServer& server, sim::SimHid& hid, Tally& tally, std::uint64_t seed);
    ~FaultInjector();
    FaultInjector(const FaultInjector&) = delete;
    FaultInjector& operator=(const FaultInjector&) = delete;

    // One fault, drawn with `rng`.
    void InjectOne(std::mt19937_64& rng);
    // Ends the faults whose time is up.
    void Expire();
    // Ends every fault now: from here on the board behaves.
    void ClearAll();
    // Starts a new stretch of faults. A reply split into pieces goes out in several sends, and
    // bytes sent to the connection meanwhile land inside it: a frame no panel can tell from a
    // good one. So a stretch either splits replies or sends unsolicited bytes, never both.
    void NewStretch(std::mt19937_64& rng);

    // The current loader's line count, for boot faults aimed at its lines.
    void SetLoaderLines(std::size_t lines) { m_loaderLines = lines; }

    // The board drops every connection now (a checkpoint's last resort for a link left
    // waiting); counted as a cut.
    void DropConnections();

    // Grows whenever a fault may have cut a connection before the board read a frame.
    std::uint64_t Cuts() const { return m_cuts; }
    // A close-after-frames fault is armed: it may cut at any moment until ClearAll.
    bool CutArmed() const { return m_cutArmed; }
    // Since the last ClearAll, a fault may have left the TCP link (or the loader) waiting for a
    // reply that never comes.
    bool LinkMayWait() const { return m_linkMayWait; }
    bool LoaderMayWait() const { return m_loaderMayWait; }

private:
    struct Timed {
        std::chrono::steady_clock::time_point end;
        std::function<void()> undo;
    };
    // What the simulator's own fault menu needs on its threads.
    struct Menu {
        std::mutex mutex;
        std::mt19937_64 rng;
        Tally* tally = nullptr;
    };

    void QueueReplyFault(std::mt19937_64& rng);
    void StandingFault(std::mt19937_64& rng);
    void StreamFault(std::mt19937_64& rng);
    void RawFault(std::mt19937_64& rng);
    void BootFault(std::mt19937_64& rng);
    void UsbFault(std::mt19937_64& rng);
    void MenuFault(std::mt19937_64& rng);
    void For(std::mt19937_64& rng, int minMs, int maxMs, std::function<void()> undo);
    void Count(const std::string& kind);
    void Cut() { ++m_cuts; }
    // The connection of the TCP link: the newest one that asked for a status or sent outputs.
    std::optional<std::uint64_t> LinkConnection();
    void ResumeListening();

    sim::SimServer& m_server;
    sim::SimHid& m_hid;
    Tally& m_tally;
    std::shared_ptr<Menu> m_menu;
    std::vector<Timed> m_timed;
    std::size_t m_loaderLines = 0;
    std::uint64_t m_cuts = 0;
    bool m_cutArmed = false;
    bool m_linkMayWait = false;
    bool m_loaderMayWait = false;
    bool m_unsolicited = false; // this stretch sends unsolicited bytes, and splits nothing
    bool m_listening = true;
    bool m_plugged = true;
};

} // namespace soak
