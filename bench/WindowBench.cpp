// Cost of one tick of the window's refresh timer with a connected TCP link: the CPU time of
// OnTimer (the live view and the loader line) and of the repaint it causes. Two runs: offscreen
// with the simulator's demo movement, and on an X server (Xvfb, when scripts/bench has one)
// with every value the live view shows changing at every tick.

#include "bench/Figures.h"
#include "bench/PanelDlg.h"
#include "bench/Stats.h"
#include "bench/XDisplay.h"
#include "sim/SimServer.h"
#include "tests/support/Wait.h"
#include "ui/TarvexResources.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <ctime>
#include <functional>
#include <thread>

namespace bench {
namespace {

constexpr std::size_t TICKS = 400;
// Time the link gets to carry the board's news to the window before a tick.
constexpr std::chrono::milliseconds CARRY{3};
constexpr std::chrono::milliseconds DATA_DEADLINE{3000};
constexpr std::size_t FRAMES_KEPT = 16;
constexpr double PERCENT_50 = 0.50;
constexpr double PERCENT_99 = 0.99;
constexpr double MILLI = 1e3;
constexpr double NANO_PER_MILLI = 1e6;

// Every value changing: all inputs, DIP bits and output states flip between two patterns,
// every analog value takes a new value (within the bars' range, so every bar moves too).
constexpr std::uint32_t INPUTS_ODD = 0xAAAAAA;
constexpr std::uint32_t INPUTS_EVEN = 0x555555;
constexpr std::uint8_t DIP_ODD = 0xA5;
constexpr std::uint8_t DIP_EVEN = 0x5A;
constexpr std::uint8_t OUTPUT_ON = 2;
constexpr std::uint8_t OUTPUT_OFF = 1;
constexpr std::uint16_t ANALOG_SPAN = 10000;
constexpr std::uint16_t ANALOG_STRIDE = 997;
constexpr std::uint16_t ANALOG_TICK_STEP = 131;

// CPU time of the window's thread: a tick's cost, whatever else the machine runs meanwhile.
double ThreadCpuMilliseconds() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * MILLI + static_cast<double>(t.tv_nsec) / NANO_PER_MILLI;
}

void Pump() {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// One tick as the benchmark counts it: the handler, then the repaint it asked for.
struct TickCost {
    double cpu = 0;     // both, on the window's thread
    double handler = 0; // OnTimer alone
    double wall = 0;    // both on the clock, waits for the CPU included
};

// A function of its own, so that a profiler can count this and nothing else of the run
// (valgrind --tool=callgrind --toggle-collect='*TickAndRepaint*').
[[gnu::noinline]] TickCost TickAndRepaint(PanelDlg& dlg) {
    const double cpu0 = ThreadCpuMilliseconds();
    const auto start = Clock::now();
    dlg.Tick();
    const double cpuTicked = ThreadCpuMilliseconds();
    Pump(); // the repaint the tick asked for
    const auto painted = Clock::now();
    return {ThreadCpuMilliseconds() - cpu0, cpuTicked - cpu0, Seconds(painted - start) * MILLI};
}

// Makes the board's news before tick i.
using Change = std::function<void(sim::BoardModel& model, std::size_t tick)>;

void DemoStep(sim::BoardModel& model, std::size_t /*tick*/) {
    // The inputs walk one place, every analog value moves.
    model.AdvanceTime(sim::MOVE_STEP);
}

void EveryValue(sim::BoardModel& model, std::size_t tick) {
    const bool odd = (tick % 2) != 0;
    model.SetInputBits(odd ? INPUTS_ODD : INPUTS_EVEN);
    model.SetDip(odd ? DIP_ODD : DIP_EVEN);
    sim::AnalogValues analog{};
    for (std::size_t i = 0; i < analog.size(); ++i) {
        analog[i] = static_cast<std::uint16_t>((tick * ANALOG_TICK_STEP + i * ANALOG_STRIDE) %
                                               (ANALOG_SPAN + 1));
    }
    model.SetAnalogValues(analog);
    sim::OutputCommands commands{};
    for (std::size_t i = 0; i < commands.size(); ++i) {
        commands[i] = ((i + tick) % 2) != 0 ? OUTPUT_ON : OUTPUT_OFF;
    }
    model.SetReportedCommands(commands);
}

// Ticks the window TICKS times, each after `change`; with `monitor` the window watches only,
// so the output icons follow the board's output states.
void MeasureTicks(benchmark::State& state, const Change& change, bool monitor) {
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
        sim::BoardModel& model = server.Model();
        model.UseManualClock(true);
        PanelDlg dlg;
        if (!dlg.Create() || !dlg.ConnectToLoopback(server.Port(), monitor)) {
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
        for (auto _ : state) {
            for (std::size_t i = 0; i < TICKS; ++i) {
                change(model, i);
                std::this_thread::sleep_for(CARRY);
                Pump();
                const TickCost cost = TickAndRepaint(dlg);
                ticks.push_back(cost.cpu);
                handler.push_back(cost.handler);
                wall.push_back(cost.wall);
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

void WindowTick(benchmark::State& state) {
    MeasureTicks(state, DemoStep, false);
}

void WindowTickEveryValue(benchmark::State& state) {
    const UseXDisplay x;
    MeasureTicks(state, EveryValue, true);
    state.counters[C_ON_X] = x.OnX() ? 1.0 : 0.0;
}

} // namespace

BENCHMARK(WindowTick)->Name(RUN_WINDOW_TICK)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(WindowTickEveryValue)
    ->Name(RUN_WINDOW_TICK_EVERY_VALUE)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

} // namespace bench
