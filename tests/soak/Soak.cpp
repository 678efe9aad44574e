#include "tests/soak/Soak.h"

#include "tests/soak/Codes.h"

#include <QTest>
#include <QWidget>

#include <cstdlib>
#include <iomanip>
#include <sstream>

namespace soak {

namespace {

using namespace std::chrono_literals;

// The simulator listens on a port below the ephemeral range, so that no other connection can
// take it while the board is "off the network" and it can always listen there again.
constexpr int PORT_LOW = 20000;
constexpr int PORT_HIGH = 32000;
constexpr int PORT_ATTEMPTS = 50;
// Frames the simulator keeps between two checkpoints (for the wire checks).
constexpr std::size_t FRAMES_KEPT = 100000;

// Between checkpoints; the first one ends the warm-up.
constexpr std::chrono::milliseconds CHECKPOINT_MIN{3000};
constexpr std::chrono::milliseconds CHECKPOINT_MAX{7000};
constexpr std::chrono::milliseconds WARM_UP_MIN{3000};
constexpr std::chrono::milliseconds WARM_UP_MAX{10000};
constexpr int WARM_UP_SHARE = 6; // of the run
// A fault comes with this share of the operator's actions.
constexpr double FAULT_SHARE = 0.6;
// The operator's pause between two actions.
constexpr int THINK_MAX_MS = 20;

constexpr double MEBIBYTE = 1024.0 * 1024.0;

} // namespace

ScratchDir::ScratchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tarvex-soak-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) {
        m_path = pattern;
    }
}

ScratchDir::~ScratchDir() {
    std::error_code ignored;
    if (!m_path.empty()) {
        std::filesystem::remove_all(m_path, ignored);
    }
}

Soak::Soak(const RunSettings& settings) : m_settings(settings), m_rng(settings.seed) {
    if (m_dir.Path().empty()) {
        m_tally.Fail("soak set-up: no scratch folder");
        return;
    }
    // Soak runs side by side with one seed (the self-checks) would draw the same ports, and a
    // board of one that is off the network for a while would find the other's listening on
    // its port when it comes back: each run shifts the draws by an amount of its own. The
    // seed's draws stay as they were, so a seed replays the same storm.
    const int shift = static_cast<int>(std::random_device{}() % (PORT_HIGH - PORT_LOW));
    for (int attempt = 0; attempt < PORT_ATTEMPTS && !m_server; ++attempt) {
        sim::SimServerOptions options;
        const int drawn = std::uniform_int_distribution<int>(PORT_LOW, PORT_HIGH - 1)(m_rng);
        options.port = static_cast<std::uint16_t>(PORT_LOW + (drawn - PORT_LOW + shift) %
                                                                 (PORT_HIGH - PORT_LOW));
        auto server = std::make_unique<sim::SimServer>(options);
        if (server->Listening()) {
            m_server = std::move(server);
        }
    }
    if (!m_server) {
        m_tally.Fail("soak set-up: the simulator found no free port on 127.0.0.1");
        return;
    }
    m_server->SetFrameLimit(FRAMES_KEPT);
    m_hid = std::make_unique<sim::SimHid>(m_server->Model());
    m_installed = std::make_unique<fakehid::ScopedInstall>(*m_hid);
    m_images =
        std::make_unique<ImageWatch>(m_server->BootLoader(), m_tally, m_dir.Path() / "flashed.bin");
    m_faults = std::make_unique<FaultInjector>(*m_server, *m_hid, m_tally, settings.seed);
    m_expect.configs.push_back(m_server->Model().Config());

    m_dlg = std::make_unique<SoakWindow>(m_tally, settings.plant);
    if (!m_dlg->Create()) {
        m_tally.Fail("soak set-up: the window could not be created");
        return;
    }
    QWidget* window = m_dlg->GetSafeHwnd();
    window->activateWindow();
    if (!QTest::qWaitForWindowActive(window)) {
        m_tally.Fail("soak set-up: the window did not become active");
        return;
    }
    m_operator = std::make_unique<Operator>(
        Operator::Parts{*m_dlg, m_host, *m_server, *m_hid, *m_faults, *m_images, m_expect, m_tally,
                        m_dir.Path(), settings.seed, settings.sabotage, settings.plant});
    m_checkpoint = std::make_unique<Checkpoint>(
        Checkpoint::Parts{*m_dlg, *m_operator, *m_server, *m_hid, *m_faults, *m_images, m_expect,
                          m_tally, m_host, m_server->Port()});
    m_ready = true;
}

Soak::~Soak() {
    m_checkpoint.reset();
    m_operator.reset();
    if (m_dlg && !m_dlg->IsDialogEnded()) {
        m_dlg->DestroyWindow();
    }
    m_dlg.reset();
}

void Soak::Run() {
    if (!m_ready) {
        return;
    }
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    const auto end = start + m_settings.duration;
    const auto between = [this](std::chrono::milliseconds low, std::chrono::milliseconds high) {
        return std::chrono::milliseconds(
            std::uniform_int_distribution<long long>(low.count(), high.count())(m_rng));
    };
    const auto warmUp = std::clamp(
        std::chrono::duration_cast<std::chrono::milliseconds>(m_settings.duration / WARM_UP_SHARE),
        WARM_UP_MIN, WARM_UP_MAX);
    auto nextCheckpoint = start + warmUp;
    bool warm = false;
    std::bernoulli_distribution fault(FAULT_SHARE);
    std::uniform_int_distribution<int> think(0, THINK_MAX_MS);
    m_faults->NewStretch(m_rng);

    while (Clock::now() < end && m_tally.FailureCount() == 0) {
        if (Clock::now() >= nextCheckpoint) {
            m_checkpoint->Run(m_rng);
            m_heapAtCheckpoints.push_back(MeasureMemory().heapBytes);
            if (!warm) {
                m_warm = MeasureMemory();
                warm = true;
            }
            nextCheckpoint = Clock::now() + between(CHECKPOINT_MIN, CHECKPOINT_MAX);
            m_faults->NewStretch(m_rng);
            continue;
        }
        m_faults->Expire();
        if (fault(m_rng)) {
            m_faults->InjectOne(m_rng);
        }
        m_operator->RandomAction(m_rng);
        m_operator->PumpFor(std::chrono::milliseconds(think(m_rng)));
        CheckBoardRanges();
        ++m_steps;
    }
    if (m_tally.FailureCount() == 0) {
        m_checkpoint->Run(m_rng);
    }
    m_seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (warm && m_tally.FailureCount() == 0) {
        CheckMemory();
    }
    CloseWindow();
}

void Soak::CheckBoardRanges() {
    // The panel only ever gives the board PWM values and start-up values of 0..1023 (the bars'
    // range, the exchange's range check): anything else it holds came through a fault of the
    // panel's.
    const sim::OutputCommands codes = m_server->Model().ReportedCommands();
    m_tally.Count(Group::Check, "board holds output codes the panel sends only");
    for (std::size_t i = 0; i < DIGITAL_OUTPUTS; ++i) {
        if (!IsPanelCode(codes[i])) {
            m_tally.Fail("the board holds code " + std::to_string(codes[i]) + " for DO " +
                         std::to_string(i + 1));
            return;
        }
    }
    const sim::PwmValues pwm = m_server->Model().Pwm();
    const BoardConfig config = BoardConfig::Decode(m_server->Model().Config());
    m_tally.Count(Group::Check, "board holds PWM values of 0..1023 only");
    for (std::size_t c = 0; c < PWM_OUTPUTS; ++c) {
        if (pwm[c] > sim::PWM_MAX || config.pwmInit[c] > sim::PWM_MAX) {
            m_tally.Fail("the board holds PWM" + std::to_string(c + 1) + " " +
                         std::to_string(pwm[c]) + ", start-up value " +
                         std::to_string(config.pwmInit[c]));
            return;
        }
    }
}

void Soak::CheckMemory() {
    m_end = MeasureMemory();
    m_tally.Count(Group::Check, "memory flat (heap in use after warm-up and at the end)");
    if (m_end.heapBytes > m_warm.heapBytes + HEAP_MARGIN) {
        m_tally.Fail("heap in use grew from " + std::to_string(m_warm.heapBytes) + " to " +
                     std::to_string(m_end.heapBytes) + " bytes");
    }
    // Under a sanitizer the resident size holds shadow memory and the quarantine.
    if (!SANITIZED) {
        m_tally.Count(Group::Check, "memory flat (resident size after warm-up and at the end)");
        if (m_end.residentBytes > m_warm.residentBytes + RSS_MARGIN) {
            m_tally.Fail("resident size grew from " + std::to_string(m_warm.residentBytes) +
                         " to " + std::to_string(m_end.residentBytes) + " bytes");
        }
    }
}

void Soak::CloseWindow() {
    // Esc: the window releases its link and its loader and ends.
    QWidget* window = m_dlg->GetSafeHwnd();
    // A transfer still running is stopped: the operator says so when asked.
    m_host.messageBoxAnswers = {IDYES};
    const auto start = std::chrono::steady_clock::now();
    QTest::keyClick(window, Qt::Key_Escape);
    m_host.messageBoxAnswers.clear();
    m_tally.Time("delete: link and loader at window close",
                 std::chrono::steady_clock::now() - start, 2 * DELETE_BOUND);
    m_tally.Count(Group::Action, "window closed");
    m_tally.Count(Group::Check, "window close released link and loader");
    if (!m_dlg->IsDialogEnded() || m_dlg->m_pBoard != nullptr || m_dlg->m_pLoader != nullptr) {
        m_tally.Fail("Esc did not end the window and release its link and loader");
    }
    m_tally.Count(Group::Check, "no HID handle left after the window closed");
    if (fakehid::OpenHandles() != 0) {
        m_tally.Fail(std::to_string(fakehid::OpenHandles()) +
                     " HID handles open after the window closed");
    }
}

std::string Soak::Report() const {
    std::ostringstream out;
    out << std::fixed << std::setprecision(1);
    out << "soak: seed " << m_settings.seed << (m_settings.seedGiven ? "" : " (drawn)") << ", "
        << m_seconds << " s, " << m_steps << " steps"
        << (SANITIZED ? ", sanitizer build (wider bounds)" : "") << "\n";
    out << m_tally.Report();
    const auto [handler, handlerKind] = m_tally.Longest("handler:");
    const auto [deletion, deletionKind] = m_tally.Longest("delete:");
    out << "longest handler: " << std::chrono::duration<double, std::milli>(handler).count()
        << " ms (" << handlerKind << "), bound " << HANDLER_BOUND.count() << " ms\n";
    out << "longest delete: " << std::chrono::duration<double, std::milli>(deletion).count()
        << " ms (" << deletionKind << "), bound " << DELETE_BOUND.count() << " ms\n";
    out << "memory after warm-up: heap " << m_warm.heapBytes / MEBIBYTE << " MiB, resident "
        << m_warm.residentBytes / MEBIBYTE << " MiB; at the end: heap "
        << m_end.heapBytes / MEBIBYTE << " MiB, resident " << m_end.residentBytes / MEBIBYTE
        << " MiB\n";
    out << "heap at each checkpoint (MiB):" << std::setprecision(2);
    for (const std::size_t bytes : m_heapAtCheckpoints) {
        out << ' ' << bytes / MEBIBYTE;
    }
    out << "\n";
    return out.str();
}

} // namespace soak
