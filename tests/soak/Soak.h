#pragma once
// One soak run: the simulator on a loopback port (TCP, and USB through the fake hidapi), the
// real window beside it, and for the run's length random operator actions while the simulator
// injects random faults, with a checkpoint every few seconds and one at the end. Everything
// random is drawn from one seed.

#include "platform/ui/ScriptedModalHost.h"
#include "sim/SimHid.h"
#include "sim/SimServer.h"
#include "tests/soak/Checkpoint.h"
#include "tests/soak/Expectations.h"
#include "tests/soak/FaultInjector.h"
#include "tests/soak/ImageWatch.h"
#include "tests/soak/Memory.h"
#include "tests/soak/Operator.h"
#include "tests/soak/Settings.h"
#include "tests/soak/SoakWindow.h"
#include "tests/soak/Tally.h"
#include "tests/support/FakeHidapi.h"

#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace soak {

// Removes a scratch folder of the run when the run ends.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::filesystem::path& Path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

class Soak {
public:
    explicit Soak(const RunSettings& settings);
    ~Soak();
    Soak(const Soak&) = delete;
    Soak& operator=(const Soak&) = delete;

    // False when the window or the simulator could not be set up.
    bool Ready() const { return m_ready; }
    void Run();

    const Tally& Results() const { return m_tally; }
    // For the fixed cases, which script the operator themselves.
    Operator& Op() { return *m_operator; }
    SoakWindow& Window() { return *m_dlg; }
    sim::SimServer& Server() { return *m_server; }
    // The figures of the run, for the log.
    std::string Report() const;

private:
    void CheckBoardRanges();
    void CheckMemory();
    void CloseWindow();

    RunSettings m_settings;
    // Declared first, so it outlives everything that reports to it (simulator threads too).
    Tally m_tally;
    ScratchDir m_dir;
    std::mt19937_64 m_rng;
    std::unique_ptr<sim::SimServer> m_server;
    std::unique_ptr<sim::SimHid> m_hid;
    std::unique_ptr<fakehid::ScopedInstall> m_installed;
    std::unique_ptr<ImageWatch> m_images;
    std::unique_ptr<FaultInjector> m_faults;
    ScriptedModalHost m_host;
    ScopedModalHost m_scopedHost{m_host};
    Expectations m_expect;
    // The window goes before the simulator: its links and loader are released first.
    std::unique_ptr<SoakWindow> m_dlg;
    std::unique_ptr<Operator> m_operator;
    std::unique_ptr<Checkpoint> m_checkpoint;
    bool m_ready = false;
    std::uint64_t m_steps = 0;
    double m_seconds = 0;
    MemoryUse m_warm{};
    MemoryUse m_end{};
    std::vector<std::size_t> m_heapAtCheckpoints;
};

} // namespace soak
