// tarvexctl as a pipeline runs it: flashing twenty boards at once against flashing one, and
// watch keeping its interval.

#include "bench/ChildProcess.h"
#include "bench/Figures.h"
#include "bench/HexImage.h"
#include "bench/Stats.h"

#include "sim/SimServer.h"

#include <benchmark/benchmark.h>

#include <deque>
#include <cstdio>
#include <fstream>
#include <unistd.h>

namespace bench {
namespace {

constexpr std::size_t FLEET_BOARDS = 20;
constexpr std::size_t FLASH_LINES = 1000;
constexpr int WATCH_INTERVAL_MS = 10;
constexpr std::chrono::seconds WATCH_SPAN{10};
constexpr std::chrono::milliseconds LINE_WAIT{2000};

// Flashes `boards` with tarvexctl, all at once; the seconds it took, or a negative number when
// it failed.
double FlashSeconds(std::deque<sim::SimServer>& boards, const HexImage& image) {
    // The process id in the name keeps benchmark processes that run at the same time from sharing
    // a list.
    const std::string list = "/tmp/tarvex-bench-boards-" + std::to_string(::getpid());
    {
        // The inner scope closes the stream, and so flushes the list to disk, before tarvexctl is
        // started to read it.
        std::ofstream out(list);
        for (const sim::SimServer& b : boards) {
            out << sim::LOOPBACK_ADDRESS << ":" << b.Port() << "\n";
        }
    }
    const auto t0 = Clock::now();
    ChildProcess ctl({TARVEXCTL_PROGRAM, "--boards", list, "flash", image.Path(), "--quiet"});
    const int status = ctl.Wait();
    const double seconds = Seconds(Clock::now() - t0);
    std::remove(list.c_str());
    return status == 0 ? seconds : -1.0;
}

void FleetFlash(benchmark::State& state) {
    const HexImage image = HexImage::OfLines(FLASH_LINES);
    std::deque<sim::SimServer> one(1);
    std::deque<sim::SimServer> fleet(FLEET_BOARDS);
    for (auto _ : state) {
        const double single = FlashSeconds(one, image);
        const double twenty = FlashSeconds(fleet, image);
        // Zero is refused along with the failure value, which also keeps it from becoming the
        // divisor of the fleet ratio in the table.
        if (single <= 0 || twenty <= 0) {
            state.SkipWithError("a flash failed");
            return;
        }
        state.counters[C_ONE_BOARD_S] = single;
        state.counters[C_FLEET_S] = twenty;
    }
}

void WatchPace(benchmark::State& state) {
    sim::SimServer board;
    for (auto _ : state) {
        ChildProcess ctl({TARVEXCTL_PROGRAM, "--tcp",
                          std::string(sim::LOOPBACK_ADDRESS) + ":" + std::to_string(board.Port()),
                          "watch", "--interval", std::to_string(WATCH_INTERVAL_MS)});
        // The span starts only after the first record, so the program's start-up time does not
        // count against its pace. That record is why the count below begins at 1.
        if (!ctl.NextLine(LINE_WAIT)) {
            state.SkipWithError("watch wrote nothing");
            return;
        }
        const auto end = Clock::now() + WATCH_SPAN;
        double records = 1;
        // Only records that arrived within the span count.
        while (ctl.NextLine(LINE_WAIT) && Clock::now() < end) {
            ++records;
        }
        state.counters[C_RECORDS] = records;
        // A span of 10000 ms at an interval of 10 ms gives 1000 expected records. The watch is not
        // waited for: if it still runs, the destructor of ctl ends it when the loop body is left.
        state.counters[C_EXPECTED] =
            static_cast<double>(
                std::chrono::duration_cast<std::chrono::milliseconds>(WATCH_SPAN).count()) /
            WATCH_INTERVAL_MS;
    }
}

} // namespace

// One iteration is enough, as each one does a complete measurement and would overwrite the
// counters of the one before.
BENCHMARK(FleetFlash)->Name(RUN_FLEET_FLASH)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(WatchPace)->Name(RUN_WATCH)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace bench
