#pragma once
// The operator of the soak: random actions on the real window's widgets -- DO clicks in every
// mode (Blink once too), PWM scrolls (arrows, pages, drags, ends), connect and disconnect over
// USB and TCP with and without "Only monitoring", Reset, Set (also with a rejected entry), Get,
// Identification, calibration, Load and the loader's Connect. Every action that reaches a
// handler is timed, and what it should have left in the window and in the link is checked
// right after it. Connections and loaders always dial the simulator on 127.0.0.1: the address
// control and the port edit are set first, and nothing is clicked unless they read so.
// One file per concern: Operator.cpp (the hands, the boxes, the choice of action),
// OperatorOutputs.cpp, OperatorConnection.cpp, OperatorCommands.cpp, OperatorLoader.cpp.

#include "platform/ui/ScriptedModalHost.h"
#include "sim/SimHid.h"
#include "sim/SimServer.h"
#include "tests/soak/Expectations.h"
#include "tests/soak/FaultInjector.h"
#include "tests/soak/ImageWatch.h"
#include "tests/soak/SoakWindow.h"
#include "tests/soak/Tally.h"

#include <QPoint>

#include <chrono>
#include <filesystem>
#include <optional>
#include <random>
#include <string>

class QWidget;

namespace soak {

class Operator {
public:
    struct Parts {
        SoakWindow& dlg;
        ScriptedModalHost& host;
        sim::SimServer& server;
        sim::SimHid& hid;
        FaultInjector& faults;
        ImageWatch& images;
        Expectations& expect;
        Tally& tally;
        std::filesystem::path dir; // where the HEX files go
        std::uint64_t seed;
        Sabotage sabotage;
        Plant plant;
    };
    explicit Operator(Parts parts);
    ~Operator();
    Operator(const Operator&) = delete;
    Operator& operator=(const Operator&) = delete;

    void RandomAction(std::mt19937_64& rng);

    // Single actions, also used by the checkpoints and the fixed cases.
    void ClickDo(std::mt19937_64& rng);
    void ClickDo(std::uint32_t index);
    // A click on any control, timed as a handler of `kind`.
    void TimedClick(int id, const std::string& kind, std::chrono::milliseconds bound);
    // How long the operator looks at a box (the timer ticks meanwhile).
    void SetReadingTime(int minMs, int maxMs);
    void Scroll(std::mt19937_64& rng);
    // Presses a PWM bar's right arrow and holds it while whatever box it opens is read; one
    // box at most per press, and no scroll under it.
    void HoldOnBar(int channel);
    void ChooseMode(int mode);
    // Both return false (with a failure) when the connection controls did not read the
    // simulator's address, in which case nothing was clicked.
    bool Connect(bool tcp, bool monitoring);
    bool LoaderOn(std::mt19937_64& rng);
    void Disconnect();
    void LoaderOff();
    // "Set" with random valid entries; returns the record it sent (or would have sent).
    // Returns the record the form held when "Set" was clicked (FormRecord).
    sim::ConfigRecord Set(std::mt19937_64& rng);
    // Changes every field of the "Settings" group away from `from` (valid entries only), so
    // that a "Get" which fills only some of them shows.
    void ChangeEverySetting(const sim::ConfigRecord& from);
    // "Get"; true when the form changed.
    bool Get();
    // The record the "Settings" group describes, built from what its controls show by the
    // record's own layout, never by the window's encoder.
    sim::ConfigRecord FormRecord();
    // "Identification"; true when the box with the board's texts came.
    bool Identification();
    // A calibration button for a random channel; the entry the board should log when the
    // link is TCP.
    std::optional<sim::CalibrationEntry> Calibrate(std::mt19937_64& rng);
    // Picks a HEX file of the pool in the file dialog.
    void LoadImage(std::mt19937_64& rng);

    // Lets the window run (timer ticks, the links' data) for this long.
    void PumpFor(std::chrono::milliseconds span);
    // One tick of the window's timer with everything queued before it.
    void Tick();

    int CurrentMode() const;
    // What the board had seen of the links, for the click history.
    ClickHistory::Moment Moment();
    // Replaces an edit's text as typing would.
    void Type(int id, const std::string& text);

private:
    QWidget* W(int id) const;
    // A real click where the control takes it; returns how long the handler took.
    std::chrono::steady_clock::duration Click(int id);
    bool Checked(int id) const;
    bool Enabled(int id) const;
    bool PointAtSimulator();
    void CheckLinkMade(bool tcp, bool monitoring);
    void CheckMonitoringSentNothing();
    void ForgetLink();

    void ScrollOnce(std::mt19937_64& rng, int channel);
    void ToggleBlinkOnce();
    void ChangeOption(std::mt19937_64& rng);
    void ToggleConnection(std::mt19937_64& rng);
    void ClickReset();
    void SetRejected(std::mt19937_64& rng);
    void Load(std::mt19937_64& rng);
    void ToggleLoader(std::mt19937_64& rng);
    // A HEX file of the pool: a new one while the pool is not full, else one of those made.
    std::size_t PoolImage(std::mt19937_64& rng);
    std::string ExpectedIdentification() const;

    // While a box or the file dialog is open the operator reads it and the window's timer
    // goes on ticking, as under a real modal loop; that time is the operator's, not the
    // handler's.
    void WhileBoxOpen();

    // The bar and point a held press is on (for a press that outlives a box, planted).
    QWidget* m_pHeldBar = nullptr;
    QPoint m_heldAt;

    Parts m_;
    std::mt19937_64 m_readingRng;
    std::chrono::steady_clock::duration m_readingTime{};
    int m_readingMinMs = 0;
    int m_readingMaxMs;
};

} // namespace soak
