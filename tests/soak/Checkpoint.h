#pragma once
// A checkpoint of the soak: the faults stop, the operator does what an operator would to get
// going again (reconnect a link left waiting for a withheld reply, connect a link that sends
// when there is none), makes a few moves without faults, and then every invariant is checked:
// the board holds what the link wants and the link what the operator set; the board holds a
// record "Set" sent and "Set"/"Get"/"Identification"/calibration work; a transfer completes
// with an identical image; every frame the panel sent is well formed; every output block a link
// built after a click carries the click's code (ClickHistory); the simulator listens where it
// did; no link, loader or HID handle is left behind; the live view shows the board, and the
// status line a USB link without its device.

#include "platform/ui/ScriptedModalHost.h"
#include "sim/SimHid.h"
#include "sim/SimServer.h"
#include "tests/soak/Expectations.h"
#include "tests/soak/FaultInjector.h"
#include "tests/soak/ImageWatch.h"
#include "tests/soak/Operator.h"
#include "tests/soak/SoakWindow.h"
#include "tests/soak/Tally.h"

#include <chrono>
#include <functional>
#include <random>

class CIOBoard;

namespace soak {

class Checkpoint {
public:
    struct Parts {
        SoakWindow& dlg;
        Operator& op;
        sim::SimServer& server;
        sim::SimHid& hid;
        FaultInjector& faults;
        ImageWatch& images;
        Expectations& expect;
        Tally& tally;
        ScriptedModalHost& host;
        std::uint16_t port;
    };
    explicit Checkpoint(Parts parts);

    void Run(std::mt19937_64& rng);

private:
    // Lets the window run until `condition` holds or `deadline` passes.
    bool WaitPumping(const std::function<bool()>& condition, std::chrono::milliseconds deadline);
    void CheckListening();
    void EnsureWorkingLink(std::mt19937_64& rng, bool linkMayWait);
    // Replaces the link with a new one that sends, and checks that it starts from the board.
    void ConnectFresh(bool tcp);
    bool LinkProgresses();
    bool OutputsMatch();
    void CheckOutputs();
    void CheckConfiguration(std::mt19937_64& rng);
    void CheckCalibrations();
    void CheckTransfer(std::mt19937_64& rng);
    void CheckWire();
    void CheckHidRequests();
    void CheckNoOrphans();
    void CheckClickHistory();
    void CheckLiveView(std::mt19937_64& rng);
    void CheckClosedStatus();
    // The DO buttons against the board's on/off state `bits` and the link's wanted codes.
    void CheckOutputControls(std::uint16_t bits);
    static std::uint16_t ImageOutputBits(CIOBoard& board, bool lock = true);
    void ClearRecords();

    Parts m_;
};

} // namespace soak
