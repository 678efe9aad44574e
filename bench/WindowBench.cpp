// Cost of one tick of the window's refresh timer with a connected TCP link: the CPU time of
// OnTimer (the live view and the loader line) and of the repaint it causes, offscreen.

#include "bench/Figures.h"
#include "bench/PanelDlg.h"
#include "bench/Stats.h"
#include "sim/SimServer.h"
#include "tests/support/Wait.h"
#include "ui/TarvexResources.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <ctime>
#include <thread>

namespace bench {
namespace {

// Every tick has news: before it the simulator takes one step of its demo movement (the inputs
// walk one place, every analog value moves) and the link gets time to carry it, as with a
// board whose analog inputs never hold still.
constexpr std::size_t TICKS = 400;
constexpr std::chrono::milliseconds CARRY{3};
constexpr std::chrono::milliseconds DATA_DEADLINE{3000};
constexpr std::size_t FRAMES_KEPT = 16;
constexpr double PERCENT_50 = 0.50;
constexpr double PERCENT_99 = 0.99;
constexpr double MILLI = 1e3;
constexpr double NANO_PER_MILLI = 1e6;

// CPU time of the window's thread: a tick's cost, whatever else the machine runs meanwhile.
double ThreadCpuMilliseconds() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * MILLI + static_cast<double>(t.tv_nsec) / NANO_PER_MILLI;
}

void Pump() {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void WindowTick(benchmark::State& state) {
    static int argc = 1;
    static char name[] = "tarvex_bench";
    static char* argv[] = {name, nullptr};
    AfxWinInit(argc, argv);
    RegisterTarvexResources();
    std::vector<double> ticks;
    std::vector<double> handler; // OnTimer alone
    std::vector<double> wall; // the tick and its repaint on the clock, waits for the CPU included
    {
        sim::SimServer server;
        server.SetFrameLimit(FRAMES_KEPT);
        PanelDlg dlg;
        if (!dlg.Create() || !dlg.ConnectToLoopback(server.Port())) {
            state.SkipWithError("the window did not connect to the simulator");
            AfxWinTerm();
            return;
        }
        if (!testsupport::WaitUntil([&] { return dlg.HasData(); }, DATA_DEADLINE)) {
            state.SkipWithError("no data reached the window");
            AfxWinTerm();
            return;
        }
        // The ticks come from here alone; the window's own timer would add unmeasured ones.
        dlg.KillTimer(REFRESH_TIMER_ID);
        dlg.Tick(); // the first data's full push is not a normal tick
        Pump();
        sim::BoardModel& model = server.Model();
        model.UseManualClock(true);
        for (auto _ : state) {
            for (std::size_t i = 0; i < TICKS; ++i) {
                model.AdvanceTime(sim::MOVE_STEP);
                std::this_thread::sleep_for(CARRY);
                Pump();
                const double cpu0 = ThreadCpuMilliseconds();
                const auto start = Clock::now();
                dlg.Tick();
                const double cpuTicked = ThreadCpuMilliseconds();
                Pump(); // the repaint the tick asked for
                const auto painted = Clock::now();
                ticks.push_back(ThreadCpuMilliseconds() - cpu0);
                handler.push_back(cpuTicked - cpu0);
                wall.push_back(Seconds(painted - start) * MILLI);
            }
        }
        dlg.DestroyWindow();
        Pump();
    }
    AfxWinTerm();
    state.counters[C_P50] = Percentile(ticks, PERCENT_50);
    state.counters[C_P99] = Percentile(ticks, PERCENT_99);
    state.counters[C_SAMPLES] = static_cast<double>(ticks.size());
    state.counters[C_HANDLER_P50] = Percentile(handler, PERCENT_50);
    state.counters[C_WALL_P50] = Percentile(wall, PERCENT_50);
}

} // namespace

BENCHMARK(WindowTick)->Name(RUN_WINDOW_TICK)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace bench
